#include "control/PidStability.hpp"

#include "control/Constants.hpp"
#include "control/Interconnection.hpp"
#include "control/Margins.hpp"
#include "control/PidParams.hpp"

namespace kelvor::control {

namespace {

constexpr double kIntegratorPhaseMargin = 45.0;
constexpr double kPhaseMargin = 60.0;

}  // namespace

bool PidStability::marginReached() const {
    return phaseMargin == inf || phaseMargin >= requiredMargin;
}

PidStability judgeStability(const TransferFn& forward, const TransferFn& feedbackPath, int64_t dutSource) {
    PidStability result;
    const Margins margins = criticalMargins(absorbDelay(forward));
    result.phaseMargin = margins.phaseMargins.front();
    result.phaseMarginFreq = margins.phaseMarginFrequencies.front();
    result.requiredMargin = dutSource == kDutIntegrator ? kIntegratorPhaseMargin : kPhaseMargin;
    result.forwardStable = margins.stable;
    result.loopStable = closedLoopStable(mult(forward, feedbackPath));
    return result;
}

}  // namespace kelvor::control
