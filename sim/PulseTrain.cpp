/*
 * Averages a rectangular pulse train over windows of oscillator phase without sampling it. mean()
 * takes the difference of two running totals of on-time, and both the PWA bins and the boxcar's
 * gate and baseline windows are built on it. Phases and widths are in degrees.
 */
#include "sim/PulseTrain.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kelvor {
namespace {

constexpr double kPeriod = 360.0;

// Degrees of pulse between the train's phase and x (x >= phase gives a rising count).
double onTimeUpTo(double x, double phase, double width) {
    const double offset = x - phase;
    // Rounding down keeps the remainder within one period for x before the phase too: offset -10
    // with 36 degrees of pulse gives -36 + 36 = 0.
    const double periods = std::floor(offset / kPeriod);
    return periods * width + std::min(offset - periods * kPeriod, width);
}

}  // namespace

double SimPulseTrain::mean(double start, double width) const {
    const double on = std::clamp(duty, 0.0, 1.0) * kPeriod;
    if (!(width > 0.0)) {
        // A window without width would divide by 0, so a tiny step ahead tells whether start lies
        // in the pulse.
        return onTimeUpTo(start + 1e-9, phase, on) - onTimeUpTo(start, phase, on) > 0.0 ? baseline + amplitude
                                                                                          : baseline;
    }
    const double covered = onTimeUpTo(start + width, phase, on) - onTimeUpTo(start, phase, on);
    // A pulse of 36 degrees at phase 0, averaged from 0 to 72, gives baseline + amplitude / 2.
    return baseline + amplitude * covered / width;
}

std::vector<QOPwaSample> pulseBins(const SimPulseTrain& train, double shift, double harmonic, std::uint32_t bins,
                                   std::uint32_t samplesPerBin) {
    const double span = kPeriod / std::max(harmonic, 1.0);
    const double binWidth = span / bins;
    std::vector<QOPwaSample> samples(bins);
    for (std::uint32_t k = 0; k < bins; ++k) {
        const double start = shift + k * binWidth;
        samples[k] = {start * std::numbers::pi / 180.0, train.mean(start, binWidth), 0.0, samplesPerBin, 0};
    }
    return samples;
}

double boxcarOutput(const SimPulseTrain& train, double f, double gateStart, double gateSeconds, bool baselineOn,
                    double baselineStart) {
    // A gate of 1 us at 100 kHz is a tenth of a period, 36 degrees.
    const double width = gateSeconds * f * kPeriod;
    const double gate = train.mean(gateStart, width);
    return baselineOn ? gate - train.mean(baselineStart, width) : gate;
}

}  // namespace kelvor
