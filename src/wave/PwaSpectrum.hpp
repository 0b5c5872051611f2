#pragma once

#include "module/FFTPlans.hpp"

#include <cstdint>
#include <vector>

namespace kelvor {

struct qoPwaSample;

// The spectrum of a PWA wave's bins taken as complex values (x, y): an unwindowed forward transform of
// the first L bins, L the largest power of two not above the bin count and at most 2^24. Inputs are
// rounded to single precision, as the instrument's own display does.
class PwaSpectrum {
public:
    static constexpr uint64_t kMaxLength = uint64_t{1} << 24;

    explicit PwaSpectrum(const std::vector<qoPwaSample>& bins);

    // Half the transform length.
    uint64_t binCount() const { return plan.size() / 2; }
    // No window: every bin weighs 1.
    static constexpr double coherentGain() { return 1.0; }
    // |output i| in single precision; i up to the transform length - 1.
    float magnitude(uint64_t i) const;

private:
    FFTWComplexToComplex plan;
};

}  // namespace kelvor
