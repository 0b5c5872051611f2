/*
 * Computes single-precision FFTs of scope samples or of complex points and returns the bins in
 * double precision. Both entry points cut their input to the power of two chosen by scopeFFTLength
 * and ignore the points after it. The real transform weights its input with a window and passes on
 * that window's correction factors; the complex one leaves both factors at 1. Neither normalises
 * its bins, so the caller has to scale them.
 */
#include "wave/ScopeSpectrum.hpp"

#include "module/FFTPlans.hpp"
#include "node/FFTWindow.hpp"
#include "wave/ScopeLimits.hpp"

#include <algorithm>

namespace kelvor {

// Halves the limit until it fits: 1000 samples give 512 if the limit is above that. For n = 0 the
// halving runs on through 1 to 0, which ends the loop.
uint64_t scopeFFTLength(uint64_t n) {
    uint64_t length = kMaxScopeFFTLength;
    while (length > n) {
        length /= 2;
    }
    return length;
}

template <class Sample>
ComplexSpectrum computeWindowedSpectrum(const std::vector<Sample>& samples, int32_t windowKind, float scale,
                                        double offset) {
    ComplexSpectrum spectrum;
    spectrum.fftLength = scopeFFTLength(samples.size());
    // The window is created before the check for an empty result, so its factors are filled in
    // even for a shot too short to give a bin.
    const std::unique_ptr<FFTWindow> window = createFFTWindow(windowKind, spectrum.fftLength);
    spectrum.coherentGain = window->coherentGain();
    spectrum.noiseBandwidth = window->nenbw();
    spectrum.binCount = spectrum.fftLength / 2;
    if (spectrum.binCount == 0) {
        return spectrum;
    }
    FFTWRealToComplex transform;
    transform.setSize(spectrum.fftLength);
    const auto offsetF = static_cast<float>(offset);
    // Scale and offset are applied before the weighting, so the window acts on the offset as well.
    for (uint64_t i = 0; i < spectrum.fftLength; ++i) {
        const float value = static_cast<float>(samples[i]) * scale + offsetF;
        transform.input[i] = static_cast<float>(window->value(i) * value);
    }
    transform.execute();
    // A real transform of N points yields N/2 + 1 bins; the last one, at half the sample rate, is
    // left out.
    spectrum.output.assign(transform.output.begin(), transform.output.begin() + static_cast<std::ptrdiff_t>(spectrum.binCount));
    return spectrum;
}

template ComplexSpectrum computeWindowedSpectrum(const std::vector<int16_t>&, int32_t, float, double);
template ComplexSpectrum computeWindowedSpectrum(const std::vector<int32_t>&, int32_t, float, double);

ComplexSpectrum computeComplexSpectrum(const std::vector<std::complex<double>>& points) {
    ComplexSpectrum spectrum;
    spectrum.fftLength = scopeFFTLength(points.size());
    spectrum.binCount = spectrum.fftLength / 2;
    // Tests the length rather than binCount: a single point has a binCount of 0 but still gives
    // one bin.
    if (spectrum.fftLength == 0) {
        return spectrum;
    }
    FFTWComplexToComplex transform;
    transform.setSize(spectrum.fftLength);
    for (uint64_t i = 0; i < spectrum.fftLength; ++i) {
        transform.input[i] = {static_cast<float>(points[i].real()), static_cast<float>(points[i].imag())};
    }
    transform.execute();
    spectrum.output.assign(transform.output.begin(), transform.output.end());
    return spectrum;
}

}  // namespace kelvor
