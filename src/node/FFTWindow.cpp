/*
 * Computes the weights of the cosine-sum windows and creates a window object from its kind number.
 */
#include "node/FFTWindow.hpp"

#include <cmath>
#include <numbers>

#include "base/Exception.hpp"
#include "client/QOAPIException.hpp"

namespace kelvor {

double CosineSumWindow::value(uint64_t i) const {
    // A window of one point has no span to taper over.
    if (d_ == 0.0) {
        // Lengths 0 and 1 both give a d_ of 0, and dividing by it would turn the weight of index 0
        // into NaN.
        return 1.0;
    }
    const double phase = 2.0 * std::numbers::pi * static_cast<double>(i) / d_;
    // For a Hann window of 5 points d_ is 4: index 0 gives 0.5 - 0.5 = 0, and index 2, at phase
    // pi, gives 0.5 + 0.5 = 1.
    return coefficients_[0] - coefficients_[1] * std::cos(phase) + coefficients_[2] * std::cos(2.0 * phase) -
           coefficients_[3] * std::cos(3.0 * phase);
}

bool isFFTWindowKind(int64_t kind) {
    // Relies on the kinds being numbered without holes.
    return kind >= FFT_WINDOW_RECTANGULAR && kind <= FFT_WINDOW_BLACKMAN_HARRIS;
}

std::unique_ptr<FFTWindow> createFFTWindow(int32_t kind, uint64_t n) {
    switch (kind) {
        case FFT_WINDOW_RECTANGULAR:
            return std::make_unique<RectangularWindow>(n);
        case FFT_WINDOW_HANN:
            return std::make_unique<HannWindow>(n);
        case FFT_WINDOW_HAMMING:
            return std::make_unique<HammingWindow>(n);
        case FFT_WINDOW_BLACKMAN_HARRIS:
            return std::make_unique<BlackmanHarrisWindow>(n);
        default:
            BOOST_THROW_EXCEPTION(QOAPIException("Unknown FFT window function."));
    }
}

}  // namespace kelvor
