#include "control/PidResponse.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "control/Constants.hpp"
#include "control/DelayedLoop.hpp"
#include "control/FrequencyResponse.hpp"
#include "control/Interconnection.hpp"
#include "control/Margins.hpp"
#include "control/PidLoopModel.hpp"
#include "control/PidStability.hpp"
#include "control/StateSpace.hpp"

namespace kelvor::control {

namespace {

constexpr double kLowestFrequency = 0.01;
constexpr double kDefaultTimeScale = 10.0;
constexpr double kDecadesAbove = 100.0;
constexpr double kDecadesShown = 100000.0;
constexpr double kMaxLag = 60.0;
constexpr double kRangeLimit = 1e15;
constexpr double kLowestRange = 1e-15;
constexpr double kWidening = 1.1;
constexpr double kSamplesPerPeriod = 10000.0;
constexpr int kMaxRateExponent = 7;
// The shown step response takes internal steps of at most a hundredth of the closed loop's time scale, so
// that it agrees with the exact response to 1e-6; a very long user window is held to this many per point.
constexpr double kStepsPerTimeScale = 100.0;
constexpr double kMaxSubsteps = 400.0;
constexpr double kTimePointsPerTimeScale = 4.0;

// A loop slower than a finite target misses it, and so does one more than this many times faster.
constexpr double kTargetExceeded = 1.5;

bool missesTarget(double targetBw, double achievedBw) {
    return targetBw != inf && (targetBw > achievedBw || achievedBw > kTargetExceeded * targetBw);
}

uint64_t substepsFor(const PidResponse& response) {
    const double b = response.achievedBw;
    if (!std::isfinite(b) || b <= 0.0 || response.timeGrid.size() < 2) {
        return 1;
    }
    const double interval = response.timeGrid[1] - response.timeGrid[0];
    const double wanted = std::ceil(interval * twoPi * b * kStepsPerTimeScale);
    return static_cast<uint64_t>(std::clamp(wanted, 1.0, kMaxSubsteps));
}

// A window many time scales of the loop long gets more points than the usual, so that a fast rise in it is
// drawn, not jumped.
unsigned timePointsFor(double bandwidth, double window) {
    if (!std::isfinite(bandwidth) || bandwidth <= 0.0) {
        return kPidTimePoints;
    }
    const double wanted = std::ceil(window * twoPi * bandwidth * kTimePointsPerTimeScale) + 1.0;
    return static_cast<unsigned>(std::clamp(wanted, double(kPidTimePoints), double(kMaxPidTimePoints)));
}

void orderRange(double& lower, double& upper) {
    if (lower > upper) {
        std::swap(lower, upper);
    } else if (lower == upper) {
        upper *= kWidening;
    }
}

}  // namespace

void updateDisplayGrids(const DeviceParams& device, const PidParams& params, double loopDelay, double tcSum,
                        PidResponse& response) {
    double lowerFrequency = 0.0;
    double upperFrequency = 0.0;
    double firstTime = 0.0;
    double lastTime = 0.0;
    if (params.advancedMode == 0.0) {
        const double b = response.achievedBw;
        double timeScale = kDefaultTimeScale;
        if (std::isnan(b) || std::isinf(b) || b == 0.0) {
            upperFrequency = device.maxFrequency;
            lowerFrequency = kLowestFrequency;
        } else {
            upperFrequency = kDecadesAbove * std::min(device.maxFrequency / kDecadesAbove, b);
            lowerFrequency = upperFrequency / kDecadesShown;
            timeScale = 1.0 / (twoPi * b);
        }
        lastTime = stepWindowEnd(std::min(std::max(tcSum, timeScale), kMaxLag), loopDelay);
    } else {
        lowerFrequency = std::max(params.freqStart, kLowestRange);
        upperFrequency = std::min(params.freqStop, kRangeLimit);
        orderRange(lowerFrequency, upperFrequency);
        firstTime = std::max(std::min(params.timeStart, kRangeLimit), 0.0);
        lastTime = std::max(std::min(params.timeStop, kRangeLimit), 0.0);
        orderRange(firstTime, lastTime);
    }
    response.freqGrid = logspace(std::log10(lowerFrequency), std::log10(upperFrequency), kPidFrequencyPoints);
    response.timeGrid = linspace(firstTime, lastTime, timePointsFor(response.achievedBw, lastTime - firstTime));
}

void calculatePidResponse(const DeviceParams& device, const PidParams& params, const std::atomic<bool>& interrupt,
                          PidResponse& response) {
    const PidModel model(device, params);
    const TransferFn forward = model.forwardPath();
    const TransferFn back = model.feedbackPath();
    const double loopDelay = forward.props.delay + back.props.delay;
    const TransferFn forwardPade = absorbDelay(forward);
    const TransferFn closed = closeLoop(forward, back, model.tcSum(), params.targetBw);
    const TransferFn& shown = params.tfClosedLoop != 0 ? closed : forwardPade;
    const PidStability stability = judgeStability(forward, back, params.dutSource);
    // Of the loop with its delays, whichever way the shown function treats them.
    response.achievedBw = delayedClosedLoopBandwidth(forward, back, true);
    // The bandwidth of an unstable loop is no bandwidth it achieves: such a loop misses any target.
    response.targetFail = !stability.loopStable || missesTarget(params.targetBw, response.achievedBw);
    updateDisplayGrids(device, params, loopDelay, model.tcSum(), response);
    response.phaseMargin = stability.phaseMargin;
    response.phaseMarginFreq = stability.phaseMarginFreq;
    response.stable = stability.stable();
    response.frequencyResponse = freqResponse(shown, response.freqGrid, true);
    response.stepResponse = integrateStateSpace(toStateSpace(shown), response.timeGrid.front(),
                                                response.timeGrid.back(), response.timeGrid.size(), 0.0, interrupt,
                                                substepsFor(response));
}

double pidRateFor(const DeviceParams& device, double closedLoopBandwidthHz) {
    if (equalsIgnoringCase(device.deviceType, kKx2PllType)) {
        return device.maxPidRate;
    }
    const double exponent = std::floor(std::log2(device.maxPidRate / (kSamplesPerPeriod * closedLoopBandwidthHz)));
    // Not a number (no bandwidth) takes the fastest rate.
    const int n = std::isnan(exponent) ? 0 : static_cast<int>(std::clamp(exponent, 0.0, double(kMaxRateExponent)));
    return device.maxPidRate / std::pow(2.0, n);
}

}  // namespace kelvor::control
