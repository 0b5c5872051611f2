#pragma once

#include "control/TransferFn.hpp"

#include <complex>
#include <optional>
#include <vector>

namespace kelvor::control {

struct Margins {
    bool stable = true;
    // Gain ratios, not decibels.
    std::vector<double> gainMargins;
    // Degrees in (-180, 180].
    std::vector<double> phaseMargins;
    // rad/s.
    std::vector<double> gainMarginFrequencies;
    std::vector<double> phaseMarginFrequencies;
};

// Every gain and phase margin of the open loop L, with crossovers found as polynomial roots. stable tells
// whether the loop closed by -1 is stable, from its poles (false when they cannot all be found).
Margins allMargins(const TransferFn& l);
// One gain margin (closest to 1 on a log scale) and one phase margin (smallest magnitude); +∞ at NaN
// frequency where there is none.
Margins criticalMargins(const TransferFn& l);
// Whether the open loop L closed by -1 is stable, from the closed loop's poles with L's delay as a Padé
// factor; false when the poles cannot all be found.
bool closedLoopStable(const TransferFn& l);
// The phase margin (degrees, in (-180, 180]) of an open loop's value at a gain crossover.
double phaseMarginAt(std::complex<double> value);
// The positive angular frequencies (rad/s, rising) where the continuous rational part of L has gain 1;
// nothing when the crossover polynomial's roots cannot all be found.
std::optional<std::vector<double>> unitGainFrequencies(const TransferFn& rational);
// The -3 dB frequency of L in rad/s, or Hz when inHz.
double bandwidth(const TransferFn& l, bool inHz);

ComplexPoly conjugate(const ComplexPoly& values);
std::vector<double> realParts(const ComplexPoly& values);
std::vector<double> imagParts(const ComplexPoly& values);

}  // namespace kelvor::control
