#pragma once

#include <complex>
#include <cstdint>
#include <vector>

namespace kelvor {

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

// The windowed transform of the first scopeFFTLength samples, each scaled to sample x scale + offset
// (single precision, as the samples arrive). Raises "Unknown FFT window function." for an unknown kind.
template <class Sample>
ComplexSpectrum computeWindowedSpectrum(const std::vector<Sample>& samples, int32_t windowKind, float scale,
                                        double offset);

// The unwindowed transform of the first scopeFFTLength points (each rounded to single precision, as the
// data server's PWA bins are); every bin is kept.
ComplexSpectrum computeComplexSpectrum(const std::vector<std::complex<double>>& points);

}  // namespace kelvor
