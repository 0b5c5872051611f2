#pragma once

#include <cstdint>

namespace kelvor {

// Samples one plotted wave keeps at most: 300 s at 10^6 samples/s would otherwise hold 4.8 GB. Past the
// budget the oldest sixteenth is dropped at once, so that trimming costs nothing per sample.
constexpr uint64_t kWaveSampleBudget = uint64_t{1} << 25;

// Levels of every decimation pyramid: the raw samples and statistics levels 1 to 5.
constexpr uint64_t kPyramidLevels = 6;

// Elements a processor asks of one query (the envelope asks 8 per pixel column).
constexpr uint64_t kEnvelopeTargetPerPixel = 8;
constexpr uint64_t kStatisticsTarget = 1000;
constexpr uint64_t kPeakTarget = 250;
constexpr uint64_t kValueRangeTarget = 100;
constexpr uint64_t kHarmonicTarget = 1000;

}  // namespace kelvor
