/*
 * Serialises a recorded shot into scope events. encodeScopeShot() checks that the samples divide
 * into whole frames, groups the frames into packets and has putFrameHeader() write a header before
 * the samples of each. Every header repeats the shot's own data, and the frame number runs on
 * across packets, so a receiver can put the shot together from several events.
 */
#include "sim/ScopeShotEncoder.hpp"

#include "client/QOEvent.hpp"

#include <algorithm>
#include <stdexcept>

namespace kelvor {

namespace {

// Must equal the sum of the field sizes that putFrameHeader() writes, since the frame size sent in
// each packet is computed from it.
constexpr std::size_t frameHeaderBytes = 52;
constexpr std::uint16_t sampleFormat16 = 2;

void putFrameHeader(SimFrameBuilder& out, const SimScopeShot& shot, std::uint32_t totalFrames,
                    std::uint32_t frameNumber, std::uint32_t frameSampleCount) {
    const std::uint32_t mask24 = 0xFFFFFF;
    // The first three words each hold a 24-bit number with an unrelated byte on top. Without the
    // mask, shot number 0x1000001 would spill into the rate exponent; with it, 1 is sent.
    out.put<std::uint32_t>((shot.sequence & mask24) | (std::uint32_t{shot.rateExponent} << 24));
    out.put<std::uint32_t>((totalFrames & mask24) | (std::uint32_t{shot.control & 0xFFu} << 24));
    out.put<std::uint32_t>((frameNumber & mask24) | (std::uint32_t{(shot.control >> 8) & 0xFFu} << 24));
    out.put<std::uint16_t>(shot.segment);
    out.put<std::uint16_t>(0);  // missed triggers
    // The 64-bit trigger time is split: the low word goes here, the high word after the sample
    // count.
    out.put<std::uint32_t>(static_cast<std::uint32_t>(shot.triggerTimestamp));
    out.put<std::uint32_t>(shot.length);
    out.put<float>(shot.gain0);
    out.put<float>(shot.gain1);
    out.put<std::uint32_t>(shot.preTrigger);
    out.put<std::uint32_t>(frameSampleCount / 2);  // 16-bit samples: two per 32-bit word
    out.put<std::uint32_t>(static_cast<std::uint32_t>(shot.triggerTimestamp >> 32));
    out.put<std::uint64_t>(shot.lastTimestamp);
}

}  // namespace

std::vector<SimFrame> encodeScopeShot(const SimScopeShot& shot, std::uint32_t frameSamples,
                                      std::uint32_t framesPerPacket) {
    const std::size_t samplesPerFrame = std::size_t{frameSamples} * static_cast<std::size_t>(shot.channels);
    // An odd count would not fill the 32-bit words that the header counts in, and the frame size
    // travels as 16 bits, which limits a frame to 32740 samples over all channels. A shot without
    // samples passes and yields no packets.
    if (samplesPerFrame == 0 || samplesPerFrame % 2 != 0 || shot.samples.size() % samplesPerFrame != 0 ||
        frameHeaderBytes + 2 * samplesPerFrame > 0xFFFF) {
        throw std::invalid_argument("scope frames must hold an even number of samples and fit 64 KiB");
    }
    const auto totalFrames = static_cast<std::uint32_t>(shot.samples.size() / samplesPerFrame);
    const auto frameSize = static_cast<std::uint16_t>(frameHeaderBytes + 2 * samplesPerFrame);
    std::vector<SimFrame> packets;
    // framesPerPacket is the loop's step and must be at least 1. Ten frames at four per packet go
    // out as 4, 4 and 2.
    for (std::uint32_t first = 0; first < totalFrames; first += framesPerPacket) {
        const std::uint32_t count = std::min(framesPerPacket, totalFrames - first);
        SimFrameBuilder out(simtype::value, 0, 16 + shot.path.size() + std::size_t{count} * frameSize);
        out.put<std::uint16_t>(QO_VALUE_TYPE_SCOPE_WAVE).put<std::uint32_t>(count).putString(shot.path);
        out.put<std::uint16_t>(sampleFormat16).put<double>(shot.clock).put<std::uint16_t>(frameSize);
        for (std::uint32_t frame = first; frame < first + count; ++frame) {
            putFrameHeader(out, shot, totalFrames, frame, static_cast<std::uint32_t>(samplesPerFrame));
            out.putBytes(shot.samples.data() + frame * samplesPerFrame, 2 * samplesPerFrame);
        }
        packets.push_back(out.finish());
    }
    return packets;
}

}  // namespace kelvor
