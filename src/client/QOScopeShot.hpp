#pragma once

// The forms in which a scope shot is delivered in an event's data area; the API level of the
// connection picks one (level 1: value type 4, level 4: 35, levels 0 and 5: 36). The samples follow
// the record: 16-bit, or 32-bit when sampleFormat is kSampleFormat32 (never in the value type 4 form),
// with two channels interleaved (channel 0 first).

#include <cstddef>
#include <cstdint>

namespace kelvor {

// Value type 4.
struct QOScopeShotV1 {
    static constexpr uint32_t kFilledMarker = 0xFFFF;

    double dt;                // sample interval in seconds
    uint32_t channel;         // 0 with two channels, else the channel number minus 1
    uint32_t triggerChannel;  // control >> 12
    uint32_t marker;          // kFilledMarker when the block holds filled-in samples, else 0
    uint32_t sampleCount;     // 16-bit samples that follow
};
static_assert(sizeof(QOScopeShotV1) == 24);

// Value type 35; also the start of value type 36.
struct QOScopeShot {
    static constexpr uint8_t kSampleFormat16 = 4;
    static constexpr uint8_t kSampleFormat32 = 5;

    // dataTransferMode
    static constexpr uint8_t kMultiFrameShotInOneBlock = 0;
    static constexpr uint8_t kBlockOfShot = 1;
    static constexpr uint8_t kSingleFrameShot = 3;

    uint64_t timeStamp;  // of the block's last sample
    uint64_t triggerTimeStamp;
    double dt;  // sample interval in seconds
    uint8_t channelEnable[4];
    uint8_t channelInput[4];
    uint8_t triggerEnable;  // bits 2-3 of the frame's control word
    uint8_t triggerInput;   // bits 12-15 of the frame's control word
    uint8_t unused[2];
    uint8_t channelBWLimit[4];  // written as 0
    uint8_t channelMath[4];     // written as 0
    float channelScaling[4];
    uint32_t sequenceNumber;
    uint32_t segmentNumber;
    uint32_t blockNumber;   // within the shot, from 0
    uint64_t totalSamples;  // the shot's length
    uint8_t dataTransferMode;
    uint8_t blockMarker;  // 1 on the shot's last block
    uint8_t flags;        // 1 when the block holds filled-in samples
    uint8_t sampleFormat;
    uint32_t sampleCount;  // per channel in this block
};
static_assert(sizeof(QOScopeShot) == 88);
static_assert(offsetof(QOScopeShot, triggerEnable) == 32 && offsetof(QOScopeShot, channelBWLimit) == 36);
static_assert(offsetof(QOScopeShot, channelScaling) == 44 && offsetof(QOScopeShot, sequenceNumber) == 60);
static_assert(offsetof(QOScopeShot, totalSamples) == 72 && offsetof(QOScopeShot, dataTransferMode) == 80);
static_assert(offsetof(QOScopeShot, sampleCount) == 84);

// Value type 36.
struct QOScopeShotEx {
    QOScopeShot shot;
    double channelOffset[4];  // 0 unless the frames carry offsets (formats 5 to 7)
    uint8_t reserved[256];    // not written
};
static_assert(sizeof(QOScopeShotEx) == 376 && offsetof(QOScopeShotEx, channelOffset) == 88);

}  // namespace kelvor
