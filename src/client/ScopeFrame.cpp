/*
 * Turns the bytes of a scope event into numbers: the packet header tells how the frames are
 * packed, a frame header describes the shot, and packed samples of 12, 16 or 24 bits become
 * left-aligned integers. ScopePacket::read comes first, because its format decides the length of
 * the frame header and the packing of the samples. The decoders do not look at the length of their
 * source, so the caller settles beforehand that the frames are complete. No state is kept between
 * calls.
 */
#include "client/ScopeFrame.hpp"

#include <cstring>
#include <sstream>

#include "client/LittleEndian.hpp"

namespace kelvor {

namespace {

// A 32-bit word holds 8/3 samples of 12 bits, 2 of 16 bits or 4/3 of 24 bits, rounded down: 4
// words of 12-bit data give 32 / 3 = 10. An unknown format gives 0, which makes the decoded header
// invalid.
uint32_t samplesInDWords(uint64_t dwords, uint32_t format) {
    switch (format) {
        case 1:
        case 5:
            return uint32_t(8 * dwords / 3);
        case 2:
        case 6:
            return uint32_t(2 * dwords);
        case 3:
        case 7:
            return uint32_t(4 * dwords / 3);
        default:
            return 0;
    }
}

}  // namespace

ScopeFrameHeader ScopeFrameHeader::decode(const uint8_t* frame, uint32_t format, std::size_t frameDataSize) {
    ScopeFrameHeader header;
    const uint32_t word0 = readLittleEndian<uint32_t>(frame);
    const uint32_t word1 = readLittleEndian<uint32_t>(frame + 4);
    const uint32_t word2 = readLittleEndian<uint32_t>(frame + 8);
    header.sequence = word0 & 0xFFFFFF;
    header.rate = word0 >> 24;
    header.totalFrames = word1 & 0xFFFFFF;
    header.frameNumber = word2 & 0xFFFFFF;
    // The control word is split over two top bytes, low byte first: 0x34 on top of word1 and 0x12
    // on top of word2 give 0x1234. The channel count is derived from it, so this comes first.
    header.control = (word1 >> 24) | ((word2 >> 24) << 8);
    header.channelCount = header.controlWord().channelCount();
    header.segment = readLittleEndian<uint16_t>(frame + 12);
    header.missedTriggers = readLittleEndian<uint16_t>(frame + 14);
    header.length = readLittleEndian<uint32_t>(frame + 20);
    header.gain0 = readLittleEndian<float>(frame + 24);
    header.gain1 = readLittleEndian<float>(frame + 28);
    header.preTrigger = readLittleEndian<uint32_t>(frame + 32);
    header.dataSizeInDWords = readLittleEndian<uint32_t>(frame + 36);
    // The two halves of the trigger time lie apart, the low one at byte 16 and the high one at
    // byte 40, so they are joined by hand.
    header.triggerTS = uint64_t(readLittleEndian<uint32_t>(frame + 16)) |
                       (uint64_t(readLittleEndian<uint32_t>(frame + 40)) << 32);
    header.lastTS = readLittleEndian<uint64_t>(frame + 44);
    // The short header ends at byte 52; without this test its first sample bytes would be taken
    // for header fields.
    if (scopeFrameHeaderSize(format) == 76) {
        header.extraValue0 = readLittleEndian<uint64_t>(frame + 52);
        header.extraValue1 = readLittleEndian<uint64_t>(frame + 60);
    }
    header.dataSizeInSamples = samplesInDWords(header.dataSizeInDWords, format);
    // A frame announcing more sample words than it carries would make every later size wrong; a rate
    // exponent beyond 63 has no 64-bit sample interval.
    header.valid = header.dataSizeInSamples > 0 && uint64_t(header.dataSizeInDWords) * 4 <= frameDataSize &&
                   header.rate < 64;
    return header;
}

std::string ScopeFrameHeader::toString() const {
    std::ostringstream text;
    text << "[sequence=" << sequence << ", totalFrames=" << totalFrames << ", frameNumber=" << frameNumber
         << ", control=" << control << ", channelCount=" << channelCount << ", segment=" << segment
         << ", missedTriggers=" << missedTriggers << ", rate=" << rate << ", length=" << length
         << ", preTrigger=" << preTrigger << ", dataSizeInDWords=" << dataSizeInDWords
         << ", triggerTS=" << triggerTS << ", lastTS=" << lastTS << ", gain0=" << gain0 << ", gain1=" << gain1
         << ", dataSizeInSamples=" << dataSizeInSamples << "]";
    return text.str();
}

// Settles where the frames start and how many bytes are left for them. Whether the announced
// frames fit is a separate question, answered by complete().
bool ScopePacket::read(const uint8_t* data, std::size_t size, uint32_t frameCount, ScopePacket& packet) {
    if (size < 2) {
        return false;
    }
    packet.frameCount = frameCount;
    const uint16_t first = readLittleEndian<uint16_t>(data);
    std::size_t headerSize = 2;
    // A first word below 8 is a format number and opens the 12-byte header; a larger one is itself
    // the frame size.
    if (first < 8) {
        headerSize = 12;
        if (size < headerSize) {
            return false;
        }
        packet.format = first;
        packet.clockFrequency = readLittleEndian<double>(data + 2);
        packet.frameSize = readLittleEndian<uint16_t>(data + 10);
    } else {
        // Older servers send the frame size alone; it tells the format.
        packet.frameSize = first;
        // Has to be tested before the multiple of 4, which these sizes also are: 116 = 52 + 64
        // means 12-bit samples, while 120 goes on to the 16-bit case.
        if ((int(first) - 52) % 64 == 0) {
            packet.format = 1;
            packet.clockFrequency = 1.8e9;
        } else if (first % 4 == 0) {
            packet.format = 2;
            packet.clockFrequency = 60e6;
        } else {
            packet.format = 0;
            packet.clockFrequency = 0;
        }
    }
    packet.frames = data + headerSize;
    packet.frameBytes = size - headerSize;
    return true;
}

// Rounds down to whole samples: 64 bytes of 12-bit data hold 128 / 3 = 42.
std::size_t scopeSamplesIn(std::size_t bytes, uint32_t format) {
    switch (format) {
        case 1:
        case 5:
            return bytes * 2 / 3;
        case 2:
        case 6:
            return bytes / 2;
        case 3:
        case 7:
            return bytes / 3;
        default:
            return 0;
    }
}

namespace {

inline uint32_t read24(const uint8_t* at) {
    return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16;
}

// Two samples share three bytes, the even one in the low 12 bits. An odd first sample is taken
// alone so that the loops start on a group boundary: first = 3 reads the group at byte 3 and keeps
// its upper half.
void decode12(const uint8_t* source, std::size_t first, std::size_t count, int16_t* target) {
    std::size_t sample = first;
    const std::size_t end = first + count;
    if (sample < end && (sample & 1) != 0) {
        *target++ = int16_t(uint16_t((read24(source + sample / 2 * 3) >> 12) << 4));
        ++sample;
    }
    const uint8_t* group = source + sample / 2 * 3;
    // Four groups (eight samples) per step, read as one 64-bit word and one 32-bit word.
    for (; sample + 8 <= end; sample += 8, group += 12, target += 8) {
        uint64_t low;
        uint32_t high;
        // memcpy copes with unaligned data but keeps the host's byte order; the shifts below count
        // on a little-endian host, where sample n of this step starts at bit 12 * n.
        std::memcpy(&low, group, 8);
        std::memcpy(&high, group + 8, 4);
        target[0] = int16_t(uint16_t(low << 4));
        target[1] = int16_t(uint16_t((low >> 12) << 4));
        target[2] = int16_t(uint16_t((low >> 24) << 4));
        target[3] = int16_t(uint16_t((low >> 36) << 4));
        target[4] = int16_t(uint16_t((low >> 48) << 4));
        // Sample 5 straddles both words, 4 bits in low and 8 in high. The bridge restarts the
        // stream at bit 60, so samples 5 to 7 start at its bits 0, 12 and 24.
        const uint64_t bridge = (low >> 60) | (uint64_t(high) << 4);
        target[5] = int16_t(uint16_t(bridge << 4));
        target[6] = int16_t(uint16_t((bridge >> 12) << 4));
        target[7] = int16_t(uint16_t((bridge >> 24) << 4));
    }
    for (; sample + 2 <= end; sample += 2, group += 3) {
        const uint32_t bits = read24(group);
        *target++ = int16_t(uint16_t(bits << 4));
        *target++ = int16_t(uint16_t((bits >> 12) << 4));
    }
    if (sample < end) {
        // Only the first half of the last group is wanted; its third byte may lie past the data.
        const uint32_t bits = uint32_t(group[0]) | uint32_t(group[1]) << 8;
        *target = int16_t(uint16_t(bits << 4));
    }
}

// Shifting left by 8 drops the neighbour's bits and puts the sample's sign bit on top: 0x800000
// becomes 0x80000000, the lowest int32_t.
void decode24(const uint8_t* source, std::size_t first, std::size_t count, int32_t* target) {
    const uint8_t* at = source + first * 3;
    std::size_t i = 0;
    for (; i + 4 <= count; i += 4, at += 12) {
        uint64_t low;
        uint32_t high;
        std::memcpy(&low, at, 8);
        std::memcpy(&high, at + 8, 4);
        target[i] = int32_t(uint32_t(low) << 8);
        target[i + 1] = int32_t(uint32_t(low >> 24) << 8);
        // The third sample has its two lower bytes at the end of low and its top byte at the start
        // of high.
        target[i + 2] = int32_t(uint32_t((low >> 48) | (uint64_t(high) << 16)) << 8);
        target[i + 3] = int32_t((high >> 8) << 8);
    }
    for (; i < count; ++i, at += 3) {
        target[i] = int32_t(read24(at) << 8);
    }
}

}  // namespace

void decodeScopeSamples(const uint8_t* source, uint32_t format, std::size_t first, std::size_t count,
                        void* target) {
    switch (format) {
        case 1:
        case 5:
            decode12(source, first, count, static_cast<int16_t*>(target));
            break;
        case 2:
        case 6:
            // These samples already have the delivered width, so a copy is enough.
            std::memcpy(target, source + first * 2, count * 2);
            break;
        case 3:
        case 7:
            decode24(source, first, count, static_cast<int32_t*>(target));
            break;
        default:
            break;
    }
}

}  // namespace kelvor
