/*
 * Rates a phase-locked loop design by its closed-loop frequency response. One search finds the
 * lowest frequency where a magnitude falls below a level; it serves the bandwidth, the debug
 * figure from the expanded polynomial and the frequency of the phase margin. calculateResponse
 * reads the gains from the settings, builds the model and its open-loop chain, and writes grid,
 * response, bandwidth, margin and stable flag back to the same settings.
 */
#include "control/PllResponse.hpp"

#include <cmath>
#include <functional>

#include "base/Logging.hpp"
#include "control/Constants.hpp"
#include "control/FrequencyResponse.hpp"

namespace kelvor::control {

namespace {

constexpr double kScanStart = 1e-4;
constexpr double kScanStep = 10.0;
constexpr double kScanEnd = 1e6;
constexpr double kScanRefine = 0.1;
constexpr unsigned kGridPoints = 250;
constexpr double kGridStart = 0.1;
constexpr double kGridEnd = 200000.0;

// The first frequency where magnitudeAt falls below the threshold, by passes of finer steps.
double findCrossing(const std::function<double(double)>& magnitudeAt, double threshold) {
    double lo = kScanStart;
    double step = kScanStep;
    double hi = kScanEnd;
    for (;;) {
        double f = lo;
        bool crossed = false;
        while (f <= hi) {
            if (threshold > magnitudeAt(f)) {
                crossed = true;
                break;
            }
            f += step;
        }
        // Without a crossing the scan end is taken as the hit, so the result lands near 1 MHz
        // instead of signalling a failure; a NaN magnitude also counts as not crossed.
        if (!crossed) {
            f = hi;
        }
        if (std::abs(f - lo) < kScanStart) {
            return lo;
        }
        const double finer = step * kScanRefine;
        // The next pass starts one old step before the hit. A level crossed at 1234.5 Hz is first
        // seen at 1240.0001, so the 1 Hz pass runs from 1230.0001 to 1241.0001.
        hi = f + finer;
        lo = f - step > kScanStart ? f - step : kScanStart;
        step = finer;
        if (!(step > kScanStart)) {
            return hi;
        }
    }
}

}  // namespace

double findClosedLoopCrossing(const LoopChain& chain, double threshold) {
    return findCrossing(
        [&chain](double f) {
            const auto [magnitude, phase] = chainResponseAt(chain, f);
            return closedLoopPoint(magnitude, phase).first;
        },
        threshold);
}

double findTransferFnCrossing(const DiscreteTransferFn& tf, double threshold) {
    return findCrossing([&tf](double f) { return std::abs(transferFnAt(tf, f)); }, threshold);
}

std::pair<double, double> computePhaseMargin(const LoopChain& chain) {
    const double f0 = findClosedLoopCrossing(chain, 1.0);
    const double phase = chainResponseAt(chain, f0).second;
    // Wraps the summed phase into one turn and measures it from 180 degrees: -120 becomes 240 and
    // gives a margin of 60, -200 becomes 160 and gives -20.
    const double pm = (phase - twoPi * std::floor(phase / twoPi) - pi) * 180.0 / pi;
    return {pm, f0};
}

void calculateResponse(PllAdvisorSettings& settings) {
    const auto order = static_cast<uint64_t>(settings.order);
    const PllLoopModel model = buildLoopModel(settings.kp, settings.ki, settings.kd, order,
                                              settings.demodBandwidth, settings.rateExponent);
    // The crossing runs only when a sink takes debug records.
    QO_LOG(logging::debug) << "BW = " << settings.demodBandwidth
                           << " -> calc_bw = " << findTransferFnCrossing(model.closedLoop, kPllBandwidthLevel);
    settings.grid = logspace(std::log10(kGridStart), std::log10(kGridEnd), kGridPoints);
    const LoopChain chain = openLoopChain(model, order);
    const auto closed = closedLoopResponse(chain, settings.grid);
    settings.responseReal.clear();
    settings.responseImag.clear();
    for (const auto& value : closed) {
        settings.responseReal.push_back(value.real());
        settings.responseImag.push_back(value.imag());
    }
    settings.pllBandwidth = findClosedLoopCrossing(chain, kPllBandwidthLevel);
    const auto [pm, pmFrequency] = computePhaseMargin(chain);
    settings.phaseMargin = pm;
    settings.phaseMarginFrequency = pmFrequency;
    settings.stable = pm >= settings.stableThreshold;
}

}  // namespace kelvor::control
