#pragma once

#include <array>
#include <cstdint>
#include <memory>

namespace kelvor {

enum FFT_WINDOW_enum : int32_t {
    FFT_WINDOW_RECTANGULAR = 0,
    FFT_WINDOW_HANN = 1,
    FFT_WINDOW_HAMMING = 2,
    FFT_WINDOW_BLACKMAN_HARRIS = 3,
};

// A symmetric window of length n for a spectrum: the weight of each index, the mean weight (coherent
// gain) and the noise bandwidth in bins (nenbw). Gain and nenbw are the window's textbook constants, the
// same for every n.
class FFTWindow {
public:
    explicit FFTWindow(uint64_t n) : d_(n == 0 ? 0.0 : static_cast<double>(n - 1)) {}
    virtual ~FFTWindow() = default;

    virtual double value(uint64_t i) const = 0;
    virtual double coherentGain() const = 0;
    virtual double noiseBandwidth() const = 0;

protected:
    // n - 1: the last index of a symmetric window.
    double d_;
};

// a0 - a1 cos(2 pi i/D) + a2 cos(4 pi i/D) - a3 cos(6 pi i/D).
class CosineSumWindow : public FFTWindow {
public:
    CosineSumWindow(uint64_t n, const std::array<double, 4>& coefficients, double nenbw)
        : FFTWindow(n), coefficients_(coefficients), nenbw_(nenbw) {}

    double value(uint64_t i) const override;
    double coherentGain() const override { return coefficients_[0]; }
    double noiseBandwidth() const override { return nenbw_; }

private:
    std::array<double, 4> coefficients_;
    double nenbw_;
};

class RectangularWindow : public FFTWindow {
public:
    explicit RectangularWindow(uint64_t n) : FFTWindow(n) {}
    double value(uint64_t /*i*/) const override { return 1.0; }
    double coherentGain() const override { return 1.0; }
    double noiseBandwidth() const override { return 1.0; }
};

class HannWindow : public CosineSumWindow {
public:
    explicit HannWindow(uint64_t n) : CosineSumWindow(n, {0.5, 0.5, 0.0, 0.0}, 1.5) {}
};

class HammingWindow : public CosineSumWindow {
public:
    explicit HammingWindow(uint64_t n) : CosineSumWindow(n, {0.54, 0.46, 0.0, 0.0}, 1.3628) {}
};

class BlackmanHarrisWindow : public CosineSumWindow {
public:
    explicit BlackmanHarrisWindow(uint64_t n)
        : CosineSumWindow(n, {0.35875, 0.48829, 0.14128, 0.01168}, 2.0044) {}
};

// Raises QOAPIException "Unknown FFT window function." for a kind that is none of the four.
std::unique_ptr<FFTWindow> createFFTWindow(int32_t kind, uint64_t n);
bool isFFTWindowKind(int64_t kind);

}  // namespace kelvor
