#pragma once

#include <vector>

#include "control/TransferFn.hpp"

namespace kelvor::control {

// A continuous open loop L = R·e^(-sT) judged with its delay as it is, not as a Padé factor: a rational
// factor of fixed order follows e^(-jωT) only while ωT stays small, and a loop whose gain stays above 1
// to where ωT is tens of radians is then called stable while it is not.
struct DelayedLoop {
    // L closed by -1 has no pole in the closed right half plane, counted by the argument principle on
    // R's poles and the winding of 1 + L(jω) with the exact delay; false when the count is not proven.
    bool stable = false;
    // Every gain crossover of L (rad/s, rising) and the phase margin there in degrees, (-180, 180].
    std::vector<double> crossoverFrequencies;
    std::vector<double> phaseMargins;
};

// A discrete L, or one without delay, is judged on its poles as it stands.
DelayedLoop judgeDelayedLoop(const TransferFn& l);

// The -3 dB frequency (rad/s, or Hz when inHz) of the continuous closed loop F/(1 + F·B) with both paths'
// delays as they are: the lowest frequency where its gain falls to 10^(-0.15) of its DC gain. NaN for an
// infinite DC gain, +infinity for none or where the gain never falls that far below 10^10 rad/s.
double delayedClosedLoopBandwidth(const TransferFn& forward, const TransferFn& feedbackPath, bool inHz);

}  // namespace kelvor::control
