/*
 * Copies a PWA wave's leading bins into an FFT plan and transforms them once, so that later
 * magnitude calls only read the stored output.
 */
#include "wave/PwaSpectrum.hpp"

#include "node/PwaWave.hpp"

#include <cmath>

namespace kelvor {

PwaSpectrum::PwaSpectrum(const std::vector<qoPwaSample>& bins) {
    uint64_t length = kMaxLength;
    // For 1000 bins the halving stops at 512; for an empty vector it stops at 0.
    while (length > bins.size()) {
        length /= 2;
    }
    plan.setSize(length);
    for (uint64_t i = 0; i < plan.size(); ++i) {
        plan.input[i] = {static_cast<float>(bins[i].x), static_cast<float>(bins[i].y)};
    }
    plan.execute();
}

float PwaSpectrum::magnitude(uint64_t i) const {
    const auto re = static_cast<float>(plan.output[i].real());
    const auto im = static_cast<float>(plan.output[i].imag());
    return std::sqrt(re * re + im * im);
}

}  // namespace kelvor
