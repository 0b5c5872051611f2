/*
 * Combines a delayed-loop verdict on the forward path with one on the forward path times the
 * feedback path, and keeps the crossover margin closest to zero beside the limit for the plant
 * kind.
 */
#include "control/PidStability.hpp"

#include <cmath>

#include "control/Constants.hpp"
#include "control/DelayedLoop.hpp"
#include "control/Interconnection.hpp"
#include "control/PidParams.hpp"

namespace kelvor::control {

namespace {

constexpr double kIntegratorPhaseMargin = 45.0;
constexpr double kPhaseMargin = 60.0;

// The feedback path of a loop read round the whole ring: the closed loop is the forward path's.
bool isUnity(const TransferFn& path) {
    return path.props.delay == 0.0 && path.numerator == path.denominator;
}

}  // namespace

bool PidStability::marginReached() const {
    return phaseMargin == inf || phaseMargin >= requiredMargin;
}

PidStability judgeStability(const TransferFn& forward, const TransferFn& feedbackPath, int64_t dutSource) {
    PidStability result;
    const DelayedLoop open = judgeDelayedLoop(forward);
    result.phaseMargin = inf;
    result.phaseMarginFreq = nan;
    for (size_t k = 0; k < open.phaseMargins.size(); ++k) {
        // Magnitudes are compared but the signed margin is kept: of 70, -20 and 50 degrees, -20
        // wins and fails either limit. Without a crossover the infinity set above stands, which
        // marginReached accepts.
        if (std::abs(open.phaseMargins[k]) < std::abs(result.phaseMargin)) {
            result.phaseMargin = open.phaseMargins[k];
            result.phaseMarginFreq = open.crossoverFrequencies[k];
        }
    }
    result.requiredMargin = dutSource == kDutIntegrator ? kIntegratorPhaseMargin : kPhaseMargin;
    result.forwardStable = open.stable;
    result.loopStable = isUnity(feedbackPath) ? open.stable : judgeDelayedLoop(mult(forward, feedbackPath)).stable;
    return result;
}

}  // namespace kelvor::control
