#pragma once

#include "control/TransferFn.hpp"

#include <complex>
#include <vector>

namespace kelvor::control {

struct BodeData {
    std::vector<double> magnitude;
    // Radians in (-π, π], not unwrapped.
    std::vector<double> phase;
};

struct ZeroPoleGain {
    std::vector<std::complex<double>> zeros;
    std::vector<std::complex<double>> poles;
    double gain = 1.0;
};

// num(s)/den(s) for lists of equal length; 0 for an all-zero numerator, +∞ at a pole.
std::complex<double> evalRational(const Poly& numerator, const Poly& denominator, std::complex<double> s);
// Value including the delay factor.
std::complex<double> evaluateAt(const TransferFn& g, std::complex<double> s);
double dcGain(const TransferFn& g);

std::vector<std::complex<double>> freqResponse(const TransferFn& g, const std::vector<double>& frequencies,
                                               bool inHz);
BodeData bode(const TransferFn& g, const std::vector<double>& frequencies, bool inHz);

// n points from a to b (n < 2: n points from a).
std::vector<double> linspace(double a, double b, unsigned n);
// n points from 10^a to 10^b, evenly spaced in the exponent.
std::vector<double> logspace(double a, double b, unsigned n);

ZeroPoleGain zeroPoleGain(const TransferFn& g);
// Fills rootsOut with the roots of the list and returns its leading non-zero coefficient (NaN when empty).
double rootsAndGain(const Poly& coefficients, std::vector<std::complex<double>>& rootsOut);

}  // namespace kelvor::control
