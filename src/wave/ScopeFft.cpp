/*
 * Computes the forward FFTs behind scope spectra: a windowed real transform for shots and an
 * unwindowed complex one for series of points. The real path keeps its plan and weights in the
 * workspace, which also holds the bins until the next call, so they must be read before the
 * workspace is used again. The complex path builds a plan for each call and returns its own copy
 * of the bins.
 */
#include "wave/ScopeFft.hpp"

#include "module/FFTPlans.hpp"
#include "node/FFTWindow.hpp"
#include "wave/ScopeLimits.hpp"

#include <algorithm>

namespace kelvor {

uint64_t scopeFFTLength(uint64_t n) {
    uint64_t length = kMaxScopeFFTLength;
    // Halves down from 2^24: n = 1000 ends at 512. For n = 0 the length goes from 1 to 0 by
    // integer division, which ends the loop.
    while (length > n) {
        length /= 2;
    }
    return length;
}

uint64_t scopeShotFFTLength(uint64_t n) {
    return std::min(n, kMaxScopeFFTLength);
}

ScopeSpectrumWorkspace::ScopeSpectrumWorkspace() : transform(std::make_unique<FFTWRealToComplex>()) {}

ScopeSpectrumWorkspace::~ScopeSpectrumWorkspace() = default;

std::complex<double> ScopeSpectrumWorkspace::bin(uint64_t k) const {
    return transform->output[k];
}

template <class Sample>
void computeWindowedSpectrum(const std::vector<Sample>& samples, int32_t windowKind, float scale, double offset,
                             ScopeSpectrumWorkspace& workspace) {
    const uint64_t length = scopeShotFFTLength(samples.size());
    if (windowKind != workspace.weightsKind || length != workspace.weights.size()) {
        // Created before the cache is touched: an unknown kind raises here and leaves the old
        // weights, kind and factors matching each other.
        const std::unique_ptr<FFTWindow> window = createFFTWindow(windowKind, length);
        workspace.weights.resize(length);
        for (uint64_t i = 0; i < length; ++i) {
            workspace.weights[i] = window->value(i);
        }
        workspace.weightsKind = windowKind;
        workspace.gain = window->coherentGain();
        workspace.bandwidth = window->noiseBandwidth();
    }
    // Set before the early return, so that a shot of 0 or 1 samples, which runs no transform,
    // reports a binCount of 0.
    workspace.length = length;
    if (length < 2) {
        return;
    }
    FFTWRealToComplex& transform = *workspace.transform;
    transform.setSize(length);
    const auto offsetF = static_cast<float>(offset);
    for (uint64_t i = 0; i < length; ++i) {
        const float value = static_cast<float>(samples[i]) * scale + offsetF;
        // The weighting is done in double and rounded once to the float the transform takes.
        transform.input[i] = static_cast<float>(workspace.weights[i] * value);
    }
    transform.execute();
}

// The template's body is visible only here, so each sample type used elsewhere needs an
// instantiation.
template void computeWindowedSpectrum(const std::vector<int16_t>&, int32_t, float, double, ScopeSpectrumWorkspace&);
template void computeWindowedSpectrum(const std::vector<int32_t>&, int32_t, float, double, ScopeSpectrumWorkspace&);

ComplexSpectrum computeComplexSpectrum(const std::vector<std::complex<double>>& points) {
    ComplexSpectrum spectrum;
    spectrum.fftLength = scopeFFTLength(points.size());
    spectrum.binCount = spectrum.fftLength / 2;
    if (spectrum.fftLength == 0) {
        return spectrum;
    }
    FFTWComplexToComplex transform;
    transform.setSize(spectrum.fftLength);
    for (uint64_t i = 0; i < spectrum.fftLength; ++i) {
        transform.input[i] = {static_cast<float>(points[i].real()), static_cast<float>(points[i].imag())};
    }
    transform.execute();
    // The plan is local to this call, so its output has to be copied out.
    spectrum.output.assign(transform.output.begin(), transform.output.end());
    return spectrum;
}

}  // namespace kelvor
