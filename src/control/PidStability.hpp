#pragma once

#include <cstdint>

#include "control/TransferFn.hpp"

namespace kelvor::control {

// The PID advisor's stability rule for a loop of a model's forward path F and feedback path B: the closed
// loop may have no pole in the right half plane, counted with the delays as they are, and F's most critical
// phase margin, with its delay as it is, must reach what the plant kind needs (45 degrees for the phase
// integrator, 60 for every other plant).
struct PidStability {
    // Degrees, the smallest in magnitude of F's crossovers; +infinity without a gain crossover.
    double phaseMargin = 0.0;
    // rad/s; NaN without a gain crossover.
    double phaseMarginFreq = 0.0;
    double requiredMargin = 0.0;
    // The loop F/(1 + F·B) is stable.
    bool loopStable = false;
    // F closed by -1 is stable.
    bool forwardStable = false;

    bool marginReached() const;
    bool stable() const { return loopStable && forwardStable && marginReached(); }
};

PidStability judgeStability(const TransferFn& forward, const TransferFn& feedbackPath, int64_t dutSource);

}  // namespace kelvor::control
