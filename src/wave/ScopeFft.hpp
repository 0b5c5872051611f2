#pragma once

#include <complex>
#include <cstdint>
#include <memory>
#include <vector>

namespace kelvor {

class FFTWRealToComplex;

// A one-sided transform: bins 0 .. binCount of an unnormalised forward FFT of fftLength points
// (X_k = sum x_j e^(-2 pi i jk/n)), with the correction factors of the window that weighted its input.
struct ComplexSpectrum {
    uint64_t fftLength = 0;
    // fftLength / 2; output holds at least this many bins.
    uint64_t binCount = 0;
    std::vector<std::complex<double>> output;
    // The window's mean weight: amplitudes are divided by it.
    double coherentGain = 1.0;
    // The window's equivalent noise bandwidth in bins.
    double noiseBandwidth = 1.0;
};

// The largest power of two not above n, at most kMaxScopeFFTLength; 0 for n = 0.
uint64_t scopeFFTLength(uint64_t n);
// The points a scope shot's transform takes: the whole shot, at most kMaxScopeFFTLength, so that its bin
// width is 1 / (shot length x dt) for every record length.
uint64_t scopeShotFFTLength(uint64_t n);

// The windowed transform of a wave's shots. Plan, buffers and window weights stay from one shot to the
// next of the same length and window, so a shot costs the transform and not its preparation. Belongs to
// one thread at a time.
class ScopeSpectrumWorkspace {
public:
    ScopeSpectrumWorkspace();
    ~ScopeSpectrumWorkspace();
    ScopeSpectrumWorkspace(const ScopeSpectrumWorkspace&) = delete;
    ScopeSpectrumWorkspace& operator=(const ScopeSpectrumWorkspace&) = delete;

    uint64_t fftLength() const { return length; }
    uint64_t binCount() const { return length / 2; }
    // Bin k of the last transform, k <= binCount.
    std::complex<double> bin(uint64_t k) const;
    double coherentGain() const { return gain; }
    double noiseBandwidth() const { return bandwidth; }

private:
    template <class Sample>
    friend void computeWindowedSpectrum(const std::vector<Sample>& samples, int32_t windowKind, float scale,
                                        double offset, ScopeSpectrumWorkspace& workspace);

    std::unique_ptr<FFTWRealToComplex> transform;
    std::vector<double> weights;
    int32_t weightsKind = -1;
    uint64_t length = 0;
    double gain = 1.0;
    double bandwidth = 1.0;
};

// The windowed transform of the first scopeShotFFTLength samples, each scaled to sample x scale + offset
// (single precision, as the samples arrive), into the workspace. Raises "Unknown FFT window function."
// for an unknown kind.
template <class Sample>
void computeWindowedSpectrum(const std::vector<Sample>& samples, int32_t windowKind, float scale, double offset,
                             ScopeSpectrumWorkspace& workspace);

// The unwindowed transform of the first scopeFFTLength points (each rounded to single precision, as the
// data server's PWA bins are); every bin is kept.
ComplexSpectrum computeComplexSpectrum(const std::vector<std::complex<double>>& points);

}  // namespace kelvor
