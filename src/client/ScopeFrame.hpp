#pragma once

// Wire form of the scope data the server streams (events of value type 35): a packet header, then
// frames of a fixed size, each a frame header and packed samples.

#include <cstddef>
#include <cstdint>
#include <string>

namespace kelvor {

// Sample formats of the frames: 1 and 5 pack 12-bit samples, 2 and 6 carry 16-bit samples, 3 and 7
// pack 24-bit samples; 5 to 7 have the longer frame header. 0 and 4 are invalid.
constexpr std::size_t scopeFrameHeaderSize(uint32_t format) {
    return format >= 5 && format <= 7 ? 76 : 52;
}
constexpr bool scopeFormatHas32BitSamples(uint32_t format) {
    return format == 3 || format == 7;
}
constexpr std::size_t scopeDeliveredSampleBytes(uint32_t format) {
    return scopeFormatHas32BitSamples(format) ? 4 : 2;
}

// The 16-bit control word of a frame: bits 0-1 the channels (3: two channels; otherwise the one channel,
// 0 counted as 1), bits 2-3 the trigger enable, bits 4-7 and 8-11 the inputs of channels 1 and 2, bits
// 12-15 the trigger input.
struct ScopeControl {
    uint32_t word = 0;

    bool twoChannels() const { return (word & 3) == 3; }
    uint32_t channelCount() const { return twoChannels() ? 2 : 1; }
    // The channel a one-channel frame carries, from 1.
    uint32_t singleChannel() const { return (word & 3) == 0 ? 1 : word & 3; }
    // The input of a channel counted from 1.
    uint8_t input(uint32_t channel) const { return uint8_t((word >> (4 * channel)) & 0xF); }
    uint8_t triggerEnable() const { return uint8_t((word >> 2) & 3); }
    uint8_t triggerInput() const { return uint8_t((word >> 12) & 0xF); }
    // Everything from the trigger input up, as the older record carries it.
    uint32_t triggerBits() const { return word >> 12; }
};

struct ScopeFrameHeader {
    bool valid = false;
    uint32_t sequence = 0;
    uint32_t rate = 0;
    uint32_t totalFrames = 0;
    uint32_t frameNumber = 0;
    uint32_t control = 0;
    uint32_t channelCount = 0;
    uint16_t segment = 0;
    uint16_t missedTriggers = 0;
    uint32_t length = 0;
    float gain0 = 0;
    float gain1 = 0;
    uint32_t preTrigger = 0;
    uint32_t dataSizeInDWords = 0;
    uint64_t triggerTS = 0;
    uint64_t lastTS = 0;
    uint32_t dataSizeInSamples = 0;
    uint64_t extraValue0 = 0;
    uint64_t extraValue1 = 0;

    ScopeControl controlWord() const { return {control}; }

    // Decodes the header at `frame` (scopeFrameHeaderSize(format) bytes must be readable). Invalid for an
    // unknown format and for a frame that announces more sample words than its `frameDataSize` bytes hold.
    static ScopeFrameHeader decode(const uint8_t* frame, uint32_t format, std::size_t frameDataSize);

    // "[sequence=..., ..., dataSizeInSamples=...]" for diagnostics.
    std::string toString() const;
};

// The data of one scope event, checked against the payload it came in.
struct ScopePacket {
    uint32_t frameCount = 0;
    uint16_t frameSize = 0;
    uint32_t format = 0;  // 0: unknown
    double clockFrequency = 0;
    const uint8_t* frames = nullptr;  // frameCount frames of frameSize bytes
    std::size_t frameBytes = 0;       // bytes available for the frames

    // Reads the packet header of `data` (the event data after the path). False when the bytes cannot
    // even hold the packet header.
    static bool read(const uint8_t* data, std::size_t size, uint32_t frameCount, ScopePacket& packet);

    // True when the payload really holds the announced frames (and at least one).
    bool complete() const { return frameCount > 0 && uint64_t(frameCount) * frameSize <= frameBytes; }

    const uint8_t* frame(uint32_t index) const { return frames + std::size_t(index) * frameSize; }
};

// Decodes `count` samples, starting at sample `first`, of the packed frame data `source` (sourceBytes
// long) into `target`: int16_t for formats 1, 2, 5, 6 and int32_t for 3 and 7, left-aligned. The caller
// keeps first + count within the samples that sourceBytes hold.
void decodeScopeSamples(const uint8_t* source, uint32_t format, std::size_t first, std::size_t count,
                        void* target);

// Whole samples that `bytes` bytes of packed frame data hold.
std::size_t scopeSamplesIn(std::size_t bytes, uint32_t format);

}  // namespace kelvor
