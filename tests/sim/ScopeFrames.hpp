/*
 * Decodes scope event packets back into frames so that tests can check an encoder's output field
 * by field. One pass walks each packet from its event header over the node path and the chunk
 * header to the frames, which are collected in packet order. Layout checks are nonfatal
 * expectations, so a mismatch fails the calling test while decoding goes on.
 */
#pragma once

#include "client/LittleEndian.hpp"
#include "sim/SimWire.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace kelvor::test {

// Reads back the frames of scope events as the web server's scope reassembly reads them.
struct Frame {
    std::uint32_t sequence, rate, totalFrames, frameNumber, control, length, preTrigger, dwords, segment;
    std::uint64_t triggerTs, lastTs;
    float gain0;
    std::vector<std::int16_t> samples;
};

// Both reference parameters are outputs that end up with the last packet's values; with no packets
// they keep what the caller put in.
inline std::vector<Frame> framesOf(const std::vector<SimFrame>& packets, std::uint16_t& frameSize, double& clock) {
    std::vector<Frame> frames;
    for (const auto& packet : packets) {
        const std::uint8_t* p = packet->data() + 12;
        EXPECT_EQ(readLittleEndian<std::uint16_t>(p), 35);
        const auto count = readLittleEndian<std::uint32_t>(p + 2);
        const auto pathLength = readLittleEndian<std::uint16_t>(p + 6);
        p += 8 + pathLength;
        EXPECT_LT(readLittleEndian<std::uint16_t>(p), 8);  // explicit packet header
        EXPECT_EQ(readLittleEndian<std::uint16_t>(p), 2);  // 16-bit samples
        clock = readLittleEndian<double>(p + 2);
        frameSize = readLittleEndian<std::uint16_t>(p + 10);
        p += 12;
        // The size must match exactly, so trailing bytes or a short last frame fail here.
        EXPECT_EQ(packet->size(), static_cast<std::size_t>(p - packet->data()) + count * frameSize);
        for (std::uint32_t i = 0; i < count; ++i, p += frameSize) {
            Frame f;
            const auto w0 = readLittleEndian<std::uint32_t>(p), w1 = readLittleEndian<std::uint32_t>(p + 4),
                       w2 = readLittleEndian<std::uint32_t>(p + 8);
            f.sequence = w0 & 0xFFFFFF;
            f.rate = w0 >> 24;
            f.totalFrames = w1 & 0xFFFFFF;
            f.frameNumber = w2 & 0xFFFFFF;
            // Each flag byte sits above a 24-bit counter: the second word gives bits 0 to 7, the
            // third bits 8 to 15.
            f.control = (w1 >> 24) | ((w2 >> 24) << 8);
            f.triggerTs = readLittleEndian<std::uint32_t>(p + 16) |
                          (std::uint64_t{readLittleEndian<std::uint32_t>(p + 40)} << 32);
            f.segment = readLittleEndian<std::uint16_t>(p + 12);
            f.length = readLittleEndian<std::uint32_t>(p + 20);
            f.gain0 = readLittleEndian<float>(p + 24);
            f.preTrigger = readLittleEndian<std::uint32_t>(p + 32);
            f.dwords = readLittleEndian<std::uint32_t>(p + 36);
            f.lastTs = readLittleEndian<std::uint64_t>(p + 44);
            // Samples follow the 52-byte frame header, so a frame of 4052 bytes yields 2000 of
            // them.
            for (std::size_t s = 52; s < frameSize; s += 2) {
                f.samples.push_back(readLittleEndian<std::int16_t>(p + s));
            }
            frames.push_back(std::move(f));
        }
    }
    return frames;
}

}  // namespace kelvor::test
