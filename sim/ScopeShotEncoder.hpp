#pragma once

#include "sim/SimWire.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace kelvor {

// One recorded scope shot, before it is cut into frames.
struct SimScopeShot {
    std::string path;
    std::uint32_t sequence = 0;     // shot number, 24 bits on the wire
    std::uint8_t rateExponent = 0;  // sample interval = 2^rateExponent clock periods
    std::uint16_t control = 0;      // channel enables (bits 0-1), trigger enable (2-3), inputs (4-7, 8-11),
                                    // trigger input (12-15)
    std::uint32_t length = 0;       // samples per channel the user asked for
    std::uint32_t preTrigger = 0;   // samples before the trigger
    std::uint16_t segment = 0;      // of a segmented recording
    std::uint64_t triggerTimestamp = 0;
    std::uint64_t lastTimestamp = 0;  // of the last sample, in clock periods
    float gain0 = 1.0f;
    float gain1 = 1.0f;
    double clock = 0.0;  // Hz
    int channels = 1;
    std::vector<std::int16_t> samples;  // channel-interleaved; a whole number of frames per channel
};

// Cuts a shot into frames of `frameSamples` samples per channel and packs up to `framesPerPacket` frames
// into each scope event (value type 35, 16-bit samples, explicit packet header). A shot of one frame is a
// single-frame shot.
std::vector<SimFrame> encodeScopeShot(const SimScopeShot& shot, std::uint32_t frameSamples,
                                      std::uint32_t framesPerPacket);

}  // namespace kelvor
