/*
 * Turns one shot's samples into averaged display points, either as a time trace or as a spectrum.
 * processScopeShot sets the averager's count and clears the value range, then hands over to
 * spectrumPath or timePath. Both call restartCheck before they add points, because it empties the
 * point store and decides whether the old average still fits. Every value then goes through the
 * averager into the points, while the range folds in the value from before averaging. The history
 * is trimmed last, once the path has finished with it.
 */
#include "wave/ScopeShotProcessing.hpp"

#include "wave/ScopeResamplers.hpp"
#include "wave/ScopeFft.hpp"

#include <cmath>
#include <limits>

namespace kelvor {

namespace {

// Widens the range in stored units, before yScale. The first value after yRangeValid was cleared
// seeds both ends, so a shot lying wholly above or below zero does not pull zero into its range.
void foldValue(ProcessedScopeShot& result, double v) {
    if (!result.yRangeValid) {
        result.yRangeValid = true;
        result.yMin = v;
        result.yMax = v;
        return;
    }
    result.yMin = std::min(result.yMin, v);
    result.yMax = std::max(result.yMax, v);
}

// A new point count or a reset request starts the average afresh.
void restartCheck(ProcessedScopeShot& result, uint64_t n, bool restartRequested) {
    // The history holds one entry per point, so its size tells whether the average was built for
    // the same point count. Averaging a shot of another length into it would mix points that do
    // not belong together.
    if (n != result.averager.history().size() || restartRequested) {
        result.averager.restart();
        result.averagingRestarted = result.averager.enabled();
    } else {
        result.averagingRestarted = false;
    }
    result.points.clear();
    result.points.reserve(n);
}

template <class Sample>
void spectrumPath(const std::vector<Sample>& samples, const ScopeShotProcessingProps& props,
                  const DataProcessorParameters& settings, ProcessedScopeShot& result) {
    if (!result.spectrumWorkspace) {
        result.spectrumWorkspace = std::make_shared<ScopeSpectrumWorkspace>();
    }
    ScopeSpectrumWorkspace& spectrum = *result.spectrumWorkspace;
    computeWindowedSpectrum(samples, settings.fftWindow, props.scale, props.offset, spectrum);
    const uint64_t n = spectrum.binCount();
    // n is half the transform length, so this is 1 / (2n x gain): 512 bins and a gain of 1 give
    // 1/1024. The points keep unnormalised magnitudes and the factor travels beside them; for
    // power it is squared, because the stored magnitudes are squared too.
    result.yScale = n == 0 ? 1.0 : 0.5 / (static_cast<double>(n) * spectrum.coherentGain());
    if (settings.fftPower) {
        result.yScale *= result.yScale;
    }
    result.pointCount = n;
    restartCheck(result, n, props.restartAveraging);
    // Bin spacing in hertz, one over the duration of the 2n transformed samples: 512 bins at dt =
    // 1e-6 s give 976.5625 Hz.
    const double df = 0.5 / static_cast<double>(n) / props.dt;
    double bandwidth = spectrum.noiseBandwidth() * settings.densityBandwidth;
    // A power density divides by the bandwidth, an amplitude density by its square root.
    if (settings.fftDensity && !settings.fftPower) {
        bandwidth = std::sqrt(bandwidth);
    }
    for (uint64_t j = 0; j < n; ++j) {
        const std::complex<double> value = spectrum.bin(j);
        auto magnitude = static_cast<float>(std::sqrt(value.real() * value.real() + value.imag() * value.imag()));
        // A one-sided spectrum shows each positive frequency for itself and its negative twin,
        // hence the doubling. Bin 0 has no twin. This must come before the squaring below, so that
        // power gets a factor of 4.
        if (j > 0) {
            magnitude *= 2.0F;
        }
        double v = magnitude;
        if (settings.fftPower) {
            v *= v;
        }
        if (settings.fftDensity) {
            v /= bandwidth;
        }
        const auto rounded = static_cast<float>(v);
        result.points.addSample(df * static_cast<double>(j), result.averager.apply(j, rounded));
        foldValue(result, rounded);
    }
    // A logarithmic axis cannot start at 0, so there the range begins at the first bin above it.
    result.xStart = props.linearXAxis ? 0.0 : df;
    result.xEnd = 0.5 / props.dt;
    result.xRangeValid = true;
}

// The distance of the trigger from the nearest whole sample, in samples, within (-0.5, 0.5]; 0 when the
// shot's sample interval is not a whole number of clock ticks of at least one.
float triggerShift(double delay, const ScopeShotProcessingProps& props) {
    // Trigger and sample interval are compared in whole clock ticks, so that rounding noise in the
    // seconds does not reach the shift.
    const uint64_t ticksPerSample = scopeTicksPerSample(props.dt, props.clockPeriod);
    if (ticksPerSample == 0) {
        return 0.0F;
    }
    const double delayTicks = std::floor(delay / props.clockPeriod + 0.5);
    const double l = delayTicks / static_cast<double>(ticksPerSample);
    // Subtracts the nearest whole sample. With 10 ticks per sample, a delay of 23 ticks gives l =
    // 2.3 and a shift of 0.3, while 26 ticks give 2.6 and -0.4. The epsilon keeps a half that
    // rounding pushed slightly up at +0.5 instead of letting it flip to -0.5.
    const double shift = l - std::ceil(l - 0.5 - std::numeric_limits<double>::epsilon());
    return std::isfinite(shift) ? static_cast<float>(shift) : 0.0F;
}

template <class Resampler, class Sample>
void resampleInto(Resampler resampler, const std::vector<Sample>& samples, const ScopeShotProcessingProps& props,
                  double delay, ProcessedScopeShot& result) {
    // Values are computed in single precision, but the x positions below stay in double, so that
    // late points of a long shot keep their spacing.
    const auto offset = static_cast<float>(props.offset);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const float v = resampler.next() * props.scale + offset;
        result.points.addSample(static_cast<double>(i) * props.dt - delay, result.averager.apply(i, v));
        foldValue(result, v);
    }
}

template <class Sample>
void timePath(const std::vector<Sample>& samples, const ScopeShotProcessingProps& props, ProcessedScopeShot& result) {
    result.spectrumWorkspace.reset();
    const uint64_t n = samples.size();
    result.yScale = 1.0;
    result.pointCount = n;
    restartCheck(result, n, props.restartAveraging);
    double delay = props.triggerDelay;
    float shift = 0.0F;
    // Only averaging needs shots on a common grid. The resampler gets the fraction and the delay
    // loses the same amount: a trigger 2.3 samples in gives shift 0.3 and a delay of 2 samples, so
    // point i lies at (i - 2) x dt in every such shot.
    if (result.averager.enabled()) {
        shift = triggerShift(delay, props);
        delay -= props.dt * shift;
    }
    if (props.resampler == 0) {
        resampleInto(LinearResampler<Sample>(samples, shift), samples, props, delay, result);
    } else if (props.resampler == 1) {
        resampleInto(CubicResampler<Sample>(samples, shift), samples, props, delay, result);
    }
    // The range uses the unshifted trigger delay, so it does not depend on whether averaging is
    // on.
    result.xStart = -props.triggerDelay;
    result.xEnd = static_cast<double>(n) * props.dt - props.triggerDelay;
    result.xRangeValid = true;
}

}  // namespace

uint64_t scopeTicksPerSample(double dt, double clockPeriod) {
    const double ticks = std::floor(dt / clockPeriod + 0.5);
    // A NaN or infinite ratio, for instance from an unset clock period, ends here as 0. The upper
    // bound lies just below 2^63 and keeps the cast in range.
    if (!std::isfinite(ticks) || ticks < 1.0 || ticks >= 9.2e18) {
        return 0;
    }
    return static_cast<uint64_t>(ticks);
}

bool scopeShotProcessingDiffers(const DataProcessorParameters& before, const DataProcessorParameters& after) {
    if (before.fftMode != after.fftMode) {
        return true;
    }
    // The spectrum settings have no effect on a time trace, so they count only when the new view
    // is the spectrum.
    return after.fftMode && (before.fftWindow != after.fftWindow || before.fftPower != after.fftPower ||
                             before.fftDensity != after.fftDensity ||
                             before.densityBandwidth != after.densityBandwidth);
}

template <class Sample>
void processScopeShot(const std::vector<Sample>& samples, const ScopeShotProcessingProps& props,
                      const DataProcessorParameters& settings, ProcessedScopeShot& result) {
    // The count has to be set before either path runs, since both ask the averager whether it is
    // enabled.
    result.averager.setCount(props.averagingCount);
    result.yRangeValid = false;
    if (settings.fftMode) {
        spectrumPath(samples, props, settings, result);
    } else {
        timePath(samples, props, result);
    }
    // Here rather than at the render: the average travels with the job, and the copy stays off the session.
    result.averager.trimHistory();
}

// The template's body is visible in this source only, so a further sample type needs its own
// instantiation here.
template void processScopeShot(const std::vector<int16_t>&, const ScopeShotProcessingProps&,
                               const DataProcessorParameters&, ProcessedScopeShot&);
template void processScopeShot(const std::vector<int32_t>&, const ScopeShotProcessingProps&,
                               const DataProcessorParameters&, ProcessedScopeShot&);

}  // namespace kelvor
