#pragma once

#include <cstdint>
#include <limits>
#include <vector>

namespace kelvor {

// What the sweep and spectrum modules keep per demodulator of their instrument, indexed by its number.
struct DemodSweepInfo {
    bool active = false;
    // A sample node of this demodulator is subscribed to the module.
    bool subscribed = false;
    bool sinc = false;
    int64_t harmonic = 1;
    int32_t order = 1;
    double timeconstant = std::numeric_limits<double>::quiet_NaN();
    double rate = std::numeric_limits<double>::quiet_NaN();
    uint64_t oscselect = 0;
    // Noise-equivalent bandwidth of the current filter, Hz.
    double bandwidth = std::numeric_limits<double>::quiet_NaN();
    uint64_t sampleCount = 1;
    bool usedByImpedance = false;
};

// The modules start with this many records.
inline constexpr std::size_t kInitialDemodRecords = 8;

using DemodSweepInfos = std::vector<DemodSweepInfo>;

}  // namespace kelvor
