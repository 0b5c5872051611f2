#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <vector>

#include "node/Samples.hpp"

namespace kelvor {

struct QOEvent;

namespace detail {
inline constexpr float kNaNf = std::numeric_limits<float>::quiet_NaN();
}

// One scope shot of up to four channels, samples channel-interleaved as they arrive.
struct qoScopeWave {
    qoScopeWave() = default;
    // From a value type 35 or 36 event; the clock base (seconds per tick) dates the first sample.
    qoScopeWave(const QOEvent& event, double clockBase);
    // From a value type 4 event (the older single-channel form).
    explicit qoScopeWave(const QOEvent& event);

    // Of the block's last sample.
    uint64_t timestamp = 0;
    // timestamp - trunc(dt / clockBase) * (sampleCount - 1)
    uint64_t firstSampleTimestamp = 0;
    uint64_t triggertimestamp = 0;
    double dt = detail::kNaN;
    uint64_t channelCount = 0;
    std::array<uint8_t, 4> channelenable{};
    std::array<uint8_t, 4> channelinput{};
    uint8_t triggerenable = 0;
    uint8_t triggerinput = 0;
    std::array<uint8_t, 4> channelbwlimit{};
    std::array<uint8_t, 4> channelmath{};
    std::array<float, 4> channelscaling{detail::kNaNf, detail::kNaNf, detail::kNaNf, detail::kNaNf};
    std::array<double, 4> channeloffset{detail::kNaN, detail::kNaN, detail::kNaN, detail::kNaN};
    uint32_t sequencenumber = 0;
    uint32_t segmentnumber = 0;
    uint32_t blocknumber = 0;
    uint64_t totalsamples = 0;
    uint8_t datatransfermode = 0;
    uint8_t blockmarker = 0;
    uint8_t flags = 0;
    // Low two bits: 0 signed 16-bit, 1 signed 32-bit, 2 float, 3 unknown.
    uint8_t sampleFormat = 0;
    uint64_t sampleCount = 0;
    std::vector<int16_t> data16;
    std::vector<int32_t> data32;
    double clockBase = 1.0 / 210e6;
};

}  // namespace kelvor
