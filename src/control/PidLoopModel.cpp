/*
 * Builds a PID loop as a ring of transfer functions and cuts it into a forward and a feedback
 * path. The PidModel constructor fills blocks_ in ring order and collects tcSum_ and dominant_ on
 * the way, from which windows and targets are sized. The plant has to come last, because takeLag
 * resets the integrator count that buildDut may raise. forwardPath and feedbackPath multiply
 * complementary stretches of the ring, and closeLoop joins them with negative feedback.
 */
#include "control/PidLoopModel.hpp"

#include <algorithm>
#include <cmath>

#include "base/Exception.hpp"
#include "control/Constants.hpp"
#include "control/Interconnection.hpp"

namespace kelvor::control {

namespace {

constexpr uint64_t kRingSize = 5;
constexpr const char* kBlockNames[kRingSize] = {"Input", "Demodulator", "PID", "Output", "DUT"};
// The instrument's second-order input and output filters.
constexpr double kFilterDamping = 0.706;
// The resonator's phase-lag plant: 180/π degrees per radian, negated.
constexpr double kResonatorPhaseGain = -57.29577951308232;
constexpr double kPhaseIntegratorGain = 360.0;
constexpr double kFloorCenterFrequency = 1e-6;
// Selection index of the demodulated input that needs no scaling.
constexpr int64_t kUnscaledInput = 3;
// This and kFrequencyInput are compared with the result of pidInputSignalType, whereas
// kUnscaledInput is compared with the raw inputSignal selection.
constexpr int64_t kFilteredInput = 1;
constexpr int64_t kFrequencyInput = 10;
constexpr double kPadeDelayFactor = 100.0;
constexpr double kWindowLags = 20.0;
constexpr double kShortestWindow = 3e-5;

TransferFn block(const Poly& num, const Poly& den, double delay, uint64_t index) {
    return TransferFn(num, den, TransferFnProps(0.0, delay, "", "", kBlockNames[index]));
}

// The gain at 0 Hz is 1. At the given bandwidth the magnitude is 1 / (2 * 0.706), about 0.708, so
// that is practically the -3 dB frequency.
TransferFn secondOrderLowPass(double bandwidth, double delay, uint64_t index) {
    const double w = twoPi * bandwidth;
    return block({w * w}, {1.0, 2.0 * kFilterDamping * w, w * w}, delay, index);
}

}  // namespace

PidModel::PidModel(const DeviceParams& device, const PidParams& params)
    : tfInput_(static_cast<uint64_t>(params.tfInput)), tfOutput_(static_cast<uint64_t>(params.tfOutput)) {
    dominant_ = {1.0 / (twoPi * device.maxFrequency), 1, 0};
    const int64_t inputType = pidInputSignalType(device.deviceType, params.inputSignal);
    buildInput(device, params, inputType);
    buildDemodulator(device, params, inputType);
    buildPid(device, params);
    buildOutput(device, params);
    buildDut(device, params);
}

// Only a strictly slower lag takes over, so of two equal ones the earlier stays.
void PidModel::takeLag(double tc, int64_t order) {
    if (tc > dominant_.tc) {
        dominant_ = {tc, order, 0};
    }
}

void PidModel::buildInput(const DeviceParams& device, const PidParams& params, int64_t inputType) {
    if (inputType == kFilteredInput) {
        blocks_[0] = secondOrderLowPass(device.filteredInputBandwidth, device.filteredInputDelay, 0);
        tcSum_ += 1.0 / (twoPi * device.filteredInputBandwidth);
    } else if (inputType == kFrequencyInput) {
        blocks_[0] = block({1.0}, {1.0}, device.frequencyInputDelay, 0);
    } else if (inputType == 0 && params.inputSignal != kUnscaledInput && params.inputScaling != 0.0) {
        blocks_[0] = block({1.0 / params.inputScaling}, {1.0}, device.inputDelay, 0);
    } else {
        blocks_[0] = block({1.0}, {1.0}, device.inputDelay, 0);
    }
}

void PidModel::buildDemodulator(const DeviceParams& device, const PidParams& params, int64_t inputType) {
    // These inputs bypass the demodulator: it adds no delay, and its time constant enters neither
    // tcSum_ nor dominant_.
    if (inputType == kFilteredInput || inputType == kFrequencyInput) {
        blocks_[1] = block({1.0}, {1.0}, 0.0, 1);
        return;
    }
    const double order = static_cast<double>(params.demodOrder);
    // The n stages together pass 1/√2 of a demodulated signal.
    const double stageGain = params.inputSignal != kUnscaledInput ? std::pow(2.0, -0.5 / order) : 1.0;
    TransferFn stages({stageGain}, {params.demodTimeConstant, 1.0}, TransferFnProps());
    raiseToPower(stages, static_cast<unsigned>(std::max<int64_t>(params.demodOrder, 0)));
    stages.props.name = kBlockNames[1];
    // Set after the power is taken, so the delay counts once and not per stage.
    stages.props.delay = device.demodulatorDelay;
    blocks_[1] = stages;
    tcSum_ += params.demodTimeConstant;
    takeLag(params.demodTimeConstant, params.demodOrder);
}

double shortestDLimit(const DeviceParams& device) {
    return 1.0 / (twoPi * device.maxDerivativeBandwidth);
}

void PidModel::buildPid(const DeviceParams& device, const PidParams& params) {
    const double minimum = shortestDLimit(device);
    // The lower bound keeps the derivative term proper, with numerator and denominator of the same
    // degree. A limit of 0 with a 14 MHz derivative bandwidth becomes about 1.14e-8 s.
    const double w = minimum > params.dLimitTimeConstant ? minimum : params.dLimitTimeConstant;
    if (params.i == 0.0) {
        // Without an integral term the pole at 0 cancels against the numerator's zero at 0; left in, it
        // would be a closed-loop pole at 0 that makes every such loop look unstable.
        blocks_[2] = block({w * params.p + params.d, params.p}, {w, 1.0}, device.pidDelay, 2);
        return;
    }
    // P + I/s + D s/(w s + 1) over the common denominator s (w s + 1), highest power first: s²
    // collects w P + D, and s collects w I + P.
    blocks_[2] = block({w * params.p + params.d, w * params.i + params.p, params.i}, {w, 1.0, 0.0},
                       device.pidDelay, 2);
}

void PidModel::buildOutput(const DeviceParams& device, const PidParams& params) {
    const int64_t outputType = pidOutputSignalType(device.deviceType, params.outputSignal);
    const double harmonic = static_cast<double>(params.harmonic);
    const double oscillatorDelay = device.outputDelay + device.oscillatorOutputDelay;
    switch (outputType) {
        case 0:
        case 4:
            blocks_[3] = block({1.0}, {1.0}, device.outputDelay, 3);
            break;
        case 1:
            blocks_[3] = block({harmonic}, {1.0}, oscillatorDelay, 3);
            break;
        case 2:
            blocks_[3] = block({-harmonic}, {1.0}, oscillatorDelay, 3);
            break;
        case 3:
            blocks_[3] = secondOrderLowPass(device.filteredOutputBandwidth, device.filteredOutputDelay, 3);
            break;
        default:
            blocks_[3] = block({1.0}, {1.0}, 0.0, 3);
    }
}

// The record is taken by value because the resonator case may replace a centre frequency that it
// could not divide by; the caller's record stays as it was.
void PidModel::buildDut(const DeviceParams& device, PidParams params) {
    const double delay = params.dutDelay;
    switch (params.dutSource) {
        case kDutGain:
            blocks_[4] = block({params.dutGain}, {1.0}, delay, 4);
            break;
        case kDutLowPass: {
            const double t = 1.0 / (twoPi * params.dutBw);
            blocks_[4] = block({params.dutGain}, {t, 1.0}, delay, 4);
            tcSum_ += t;
            takeLag(t, 1);
            break;
        }
        case kDutSecondOrder: {
            const double w = twoPi * params.dutBw;
            blocks_[4] = block({params.dutGain * w * w}, {1.0, 2.0 * params.dutDamping * w, w * w}, delay, 4);
            tcSum_ += 1.0 / w;
            takeLag(1.0 / w, 2);
            break;
        }
        case kDutResonatorPhase: {
            // Equivalent to a low-pass of bandwidth dutFCenter / (2 Q): Q = 10 at 100 kHz gives 5
            // kHz, an n of about 3.18e-5 s.
            const double n = 2.0 * params.dutQ / (twoPi * params.dutFCenter);
            blocks_[4] = block({kResonatorPhaseGain}, {n, 1.0}, delay, 4);
            tcSum_ += n;
            takeLag(n, 1);
            break;
        }
        case kDutIntegrator:
            blocks_[4] = block({device.phaseSignInverted ? -kPhaseIntegratorGain : kPhaseIntegratorGain},
                               {1.0, 0.0}, delay, 4);
            // An integrator has no time constant to add to tcSum_; the count instead raises the
            // order of PidFitter's target.
            ++dominant_.integrators;
            break;
        case kDutIntegratorLowPass: {
            const double t = 1.0 / (twoPi * params.dutBw);
            blocks_[4] = block({kPhaseIntegratorGain * params.dutGain}, {t, 1.0, 0.0}, delay, 4);
            ++dominant_.integrators;
            break;
        }
        case kDutResonator: {
            if (params.dutFCenter <= 0.0) {
                params.dutFCenter = kFloorCenterFrequency;
            }
            const double n = 2.0 * params.dutQ / (twoPi * params.dutFCenter);
            blocks_[4] = block({params.dutGain}, {n, 1.0}, delay, 4);
            tcSum_ += n;
            takeLag(n, 1);
            break;
        }
        default:
            blocks_[4] = block({1.0}, {1.0}, delay, 4);
    }
}

const TransferFn& PidModel::getSystemByIdx(uint64_t index) const {
    if (index >= kRingSize) {
        BOOST_THROW_EXCEPTION(QOException("Unknown system index in PID model."));
    }
    return blocks_[index];
}

// Both ends are included and indices past 4 wrap to 0; with first > last the result is a unit gain
// without delay.
TransferFn PidModel::product(uint64_t first, uint64_t last) const {
    TransferFn path({1.0}, {1.0}, TransferFnProps());
    for (uint64_t i = first; i <= last; ++i) {
        path = mult(path, blocks_[i % kRingSize]);
    }
    return path;
}

TransferFn PidModel::forwardPath() const {
    // The end is left unwrapped so that the range runs upward. tfInput 1 and tfOutput 3 give
    // blocks 2 and 3; with both at 1, end is 6 and the path is 2, 3, 4, 0, 1, the whole ring.
    const uint64_t end = tfInput_ < tfOutput_ ? tfOutput_ : tfOutput_ + kRingSize;
    return product(tfInput_ + 1, end);
}

TransferFn PidModel::feedbackPath() const {
    const uint64_t end = tfInput_ < tfOutput_ ? tfOutput_ : tfOutput_ + kRingSize;
    // Starts where forwardPath ends: for 1 and 3 the blocks are 4, 0, 1; for 1 and 1 the range 7
    // to 6 is empty and the feedback is a plain 1.
    return product(end + 1, tfInput_ + kRingSize);
}

TransferFn closeLoop(const TransferFn& forward, const TransferFn& feedbackPath, double tcSum, double targetBw) {
    const double c = kPadeDelayFactor * (forward.props.delay + feedbackPath.props.delay);
    // A delay of 2e-6 s gives c = 2e-4 s. With tcSum 1e-4 s and a 10 kHz target, 1 / c is 5 kHz
    // and the Padé form is used, while a 1 kHz target keeps the plain one. Testing for 0 first
    // avoids the division by c.
    if (c == 0.0 || c < tcSum || 1.0 / c > targetBw) {
        return feedback(forward, feedbackPath, -1.0);
    }
    return feedback(absorbDelay(forward), absorbDelay(feedbackPath), -1.0);
}

double stepWindowEnd(double lag, double loopDelay) {
    // The term 2 * loopDelay matches the start of PidFitter's window, which leaves 20 * (lag +
    // loopDelay) to simulate. Lag 1e-4 s and delay 2e-6 s end at 2.044e-3 s; lag 1e-6 s without
    // delay gives 2e-5 s and is raised to 3e-5 s.
    return std::max(kWindowLags * (lag + loopDelay) + 2.0 * loopDelay, kShortestWindow);
}

}  // namespace kelvor::control
