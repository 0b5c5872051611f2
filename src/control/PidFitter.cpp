/*
 * Searches for the gains whose closed loop best follows a target step response. The constructor
 * lays out the time window and the target once, which works because the model's lags and delays do
 * not depend on the gains; operator() then turns one gain vector into a cost for nelderMead.
 * fitGains runs the sequence, and its estimate has to come before startVector, which reads the
 * gains left in params_.
 */
#include "control/PidFitter.hpp"

#include <algorithm>
#include <cmath>

#include "base/Logging.hpp"
#include "control/Constants.hpp"
#include "control/DemodulatorFactor.hpp"
#include "control/FrequencyResponse.hpp"
#include "control/Interconnection.hpp"
#include "control/PidStability.hpp"
#include "control/NelderMead.hpp"
#include "control/PidLoopModel.hpp"
#include "control/StateSpace.hpp"

namespace kelvor::control {

namespace {

constexpr double kBandwidthFloor = 1e-15;
// A fit of a lag faster than this multiple of the target follows it as one first-order stage.
constexpr double kFastLagFactor = 2.1;
constexpr double kEstimateLoopGain = 0.6;
constexpr double kEstimateDerivative = 0.03125;
// The target of an integrating plant starts 1 % high.
constexpr double kIntegratorOvershoot = 0.01;
constexpr double kDLimitStart = 1e-4;
// Each degree of phase margin short of the stability rule (and a small reserve above it) costs as much as
// the step response missing its target by 1 throughout: the fit proposes only loops it calls stable.
constexpr double kMarginPenalty = 1.0;
constexpr double kMarginReserve = 0.1;

// The cap matters because a demodulator's order plus the plant's integrator can exceed
// kMaxDemodulatorOrder.
double factorOfOrder(int64_t order) {
    return demodulatorFactor3dB(std::min<int64_t>(order, kMaxDemodulatorOrder));
}

}  // namespace

std::vector<double> selectedGains(const PidParams& params) {
    std::vector<double> gains;
    const double values[] = {params.p, params.i, params.d, params.dLimitTimeConstant};
    // The array runs parallel to kModeBits, so position k must mean the same gain in both: mode 5
    // (P and D) yields {p, d}.
    for (size_t k = 0; k < std::size(kModeBits); ++k) {
        if (params.mode & kModeBits[k]) {
            gains.push_back(values[k]);
        }
    }
    return gains;
}

void setSelectedGains(PidParams& params, const std::vector<double>& gains) {
    double* fields[] = {&params.p, &params.i, &params.d, &params.dLimitTimeConstant};
    size_t next = 0;
    for (size_t k = 0; k < std::size(kModeBits) && next < gains.size(); ++k) {
        if (params.mode & kModeBits[k]) {
            *fields[k] = gains[next++];
        }
    }
}

PidFitter::PidFitter(const DeviceParams& device, const PidParams& params, const std::atomic<bool>& interrupt)
    : device_(device), params_(params), interrupt_(&interrupt) {
    const PidModel model(device_, params_);
    loopDelay_ = model.forwardPath().props.delay + model.feedbackPath().props.delay;
    const DominantLag& dominant = model.dominant();
    double tau = model.tcSum();
    int64_t order = 1;
    if (params_.targetBw != inf && params_.targetBw != 0.0) {
        const double h = demodulatorFactor3dB(dominant.order) / (twoPi * std::max(dominant.tc, kBandwidthFloor));
        QO_LOG(logging::status) << "Target BW: " << params_.targetBw << ", dominant: " << h
                                << ", order: " << dominant.order;
        // A fourth-order lag of 6 kHz bandwidth under a 10 kHz target gives 2.1 * 6 = 12.6 > 10
        // and so one stage; at 4 kHz it is 8.4 and the target keeps all four. A plant integrator
        // adds one more.
        order = dominant.integrators + (kFastLagFactor * h > params_.targetBw ? 1 : dominant.order);
        QO_LOG(logging::status) << "Using PID fit with dominant order " << order << ".";
        tau = factorOfOrder(order) / (twoPi * std::max(params_.targetBw, kBandwidthFloor));
    }
    tStart_ = 2.0 * loopDelay_;
    tStop_ = stepWindowEnd(std::max(model.tcSum(), tau), loopDelay_);
    if (tau > 0.0) {
        // A window of 20 tau asks for 200 samples and is raised to 250; one of 5000 tau asks for
        // 50000 and is held at 20000.
        const double wanted = std::ceil((tStop_ - tStart_) * kSamplesPerTargetLag / tau);
        samples_ = static_cast<uint64_t>(std::clamp(wanted, double(kSamples), double(kMaxSamples)));
    }
    if (tau > 0.0 && 2.0 * loopDelay_ >= loopDelay_) {
        TransferFn filter({1.0}, {tau, 1.0}, TransferFnProps());
        raiseToPower(filter, static_cast<unsigned>(order));
        // Shifting the window back by the loop delay makes the filter's response appear that much
        // later, so target and simulated loop are compared at the same instants.
        target_ = integrateStateSpace(toStateSpace(filter), tStart_ - loopDelay_, tStop_ - loopDelay_, samples_,
                                      0.0, *interrupt_);
        if (dominant.integrators == 1) {
            const double count = static_cast<double>(target_.size());
            // The factor falls linearly from 1.01 at the first sample to 1 + 0.01 / count at the
            // last.
            for (size_t k = 0; k < target_.size(); ++k) {
                target_[k].second *= (count - static_cast<double>(k)) * (kIntegratorOvershoot / count) + 1.0;
            }
        }
    } else {
        const double spacing = (tStop_ - tStart_) / static_cast<double>(samples_ + 1);
        for (uint64_t k = 0; k < samples_; ++k) {
            target_.emplace_back(tStart_ + static_cast<double>(k) * spacing, 1.0);
        }
    }
}

// Leaves the trial gains in params_, which therefore need not hold the best vector after a search;
// fitGains takes that from nelderMead's result.
double PidFitter::operator()(const std::vector<double>& gains) {
    setSelectedGains(params_, gains);
    const PidModel model(device_, params_);
    const TransferFn forward = model.forwardPath();
    const TransferFn back = model.feedbackPath();
    const PidStability stability = judgeStability(forward, back, params_.dutSource);
    if (!stability.loopStable) {
        return inf;
    }
    const TransferFn closed = closeLoop(forward, back, model.tcSum(), params_.targetBw);
    const auto y = integrateStateSpace(toStateSpace(closed), tStart_, tStop_, samples_, 0.0, *interrupt_);
    double sum = 0.0;
    for (size_t k = 0; k < y.size() && k < target_.size(); ++k) {
        sum += std::abs(target_[k].second - y[k].second);
    }
    // With a required margin of 45 and a measured 40 the shortfall is 5.1; from 45.1 upward it is
    // 0 and only the deviation counts.
    const double shortfall = std::max(0.0, stability.requiredMargin + kMarginReserve - stability.phaseMargin);
    return sum / static_cast<double>(y.size()) + kMarginPenalty * shortfall;
}

void PidFitter::initialEstimate() {
    PidParams unit = params_;
    unit.p = 1.0;
    unit.i = 0.0;
    unit.d = 0.0;
    unit.dLimitTimeConstant = 0.0;
    const TransferFn forward = PidModel(device_, unit).forwardPath();
    const double m = bode(forward, {params_.targetBw}, true).magnitude.front();
    const double k = zeroPoleGain(forward).gain;
    if (m == 0.0 || params_.targetBw == 0.0) {
        return;
    }
    // P brings the gain at the target to 0.6 and takes the forward path's sign, so that the
    // feedback stays negative. With m = 3 and a 10 kHz target, P = 0.2, I = 2 * 0.2 * 10000 = 4000
    // and D = 0.2 * 0.03125 / 10000 = 6.25e-7.
    params_.p = kEstimateLoopGain / m * (k < 0.0 ? -1.0 : 1.0);
    if (params_.mode & kModeI) {
        params_.i = 2.0 * params_.p * params_.targetBw;
    }
    if (params_.mode & kModeD) {
        params_.d = params_.p * kEstimateDerivative / params_.targetBw;
    }
}

std::vector<double> PidFitter::startVector() {
    // Near 0 the cost is flat: the model raises a time constant below shortestDLimit to that
    // limit, so steps that stay below it change nothing.
    if ((params_.mode & kModeDLimit) && params_.dLimitTimeConstant == 0.0) {
        params_.dLimitTimeConstant = kDLimitStart;
    }
    return selectedGains(params_);
}

PidParams fitGains(const DeviceParams& device, PidParams params, const std::atomic<bool>& interrupt) {
    PidFitter fitter(device, params, interrupt);
    // A zero derivative-limit time constant does not count here, because startVector supplies its
    // start value.
    const bool zeroSelected = ((params.mode & kModeP) && params.p == 0.0) ||
                              ((params.mode & kModeI) && params.i == 0.0) ||
                              ((params.mode & kModeD) && params.d == 0.0);
    if (params.modelChanged || zeroSelected) {
        fitter.initialEstimate();
        params.modelChanged = false;
    }
    const std::vector<double> x0 = fitter.startVector();
    const std::vector<double> best = nelderMead(fitter, x0, kFitTolerance, {}, kFitIterations);
    setSelectedGains(params, best);
    // The derivative limit acts no faster than the family allows: a fitted time constant below that, even a
    // negative one, is that same loop, and is given as the limit it stands for.
    if (params.mode & kModeDLimit) {
        // With a 14 MHz derivative bandwidth the limit is about 1.14e-8 s, so a fitted -3e-9 is
        // returned as 1.14e-8.
        params.dLimitTimeConstant = std::max(params.dLimitTimeConstant, shortestDLimit(device));
    }
    return params;
}

}  // namespace kelvor::control
