#pragma once

#include <cstdint>
#include <vector>

#include "control/PllLoopModel.hpp"

namespace kelvor::control {

// The phase-locked loop advisor's working record. The module's thread alone writes it; the module copies
// its parameters in and publishes the results out under its settings lock, and runs the search and the
// response on it without that lock.
struct PllAdvisorSettings {
    enum class CalcState : int64_t { Idle = 0, Tune = 1, Response = 2, Publish = 3 };

    double targetBandwidth = 10000.0;
    int64_t order = 1;
    double stableThreshold = 60.0;
    int64_t mode = 0;
    double q = 1000.0;
    double demodBandwidth = 20000.0;
    // Internal gains: see the conversions below.
    double kp = 1.0;
    double ki = 0.0;
    double kd = 0.0;
    double rate = 0.0;
    uint64_t rateExponent = 0;
    double pllBandwidth = 0.0;
    double phaseMargin = 0.0;
    double phaseMarginFrequency = 0.0;
    bool stable = false;
    std::vector<double> grid;
    std::vector<double> responseReal;
    std::vector<double> responseImag;
    CalcState state = CalcState::Idle;
    bool firstExecuteDone = false;
};

// The user's coefficients against the internal gains: Kp = -180·p, Ki = -180·i / 14062500,
// Kd = -180·d·14062500.
constexpr double kCoefficientScale = -180.0;
inline double internalP(double p) { return kCoefficientScale * p; }
inline double internalI(double i) { return kCoefficientScale * i / kPllBaseRate; }
inline double internalD(double d) { return kCoefficientScale * d * kPllBaseRate; }
inline double userP(double kp) { return kp / kCoefficientScale; }
inline double userI(double ki) { return ki / (kCoefficientScale / kPllBaseRate); }
inline double userD(double kd) { return kd / (kCoefficientScale * kPllBaseRate); }

// The rate exponent nearest to a rate in Hz (0 for a rate of 0 or below), within 0 to 7.
uint64_t rateExponentFor(double rate);

}  // namespace kelvor::control
