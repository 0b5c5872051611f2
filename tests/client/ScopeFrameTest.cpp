/*
 * Checks the steps from a received scope packet to its samples: ScopePacket reads the packet
 * header and locates the frames, ScopeFrameHeader decodes the fields of one frame, and
 * decodeScopeSamples unpacks sample words into left-aligned integers. Formats 1 and 5 hold 12-bit
 * samples, 2 and 6 hold 16-bit ones, 3 and 7 hold 24-bit ones.
 */
#include "client/ScopeFrame.hpp"

#include <gtest/gtest.h>

#include <numeric>

#include "ScopePackets.hpp"

namespace kelvor::test {
namespace {

TEST(ScopeSamples, DecodesEachPackingLeftAligned) {
    // Holds both ends of the 12-bit range, -2048 and 2047. Eleven samples take 132 bits, so the
    // last one ends in the middle of a byte.
    const std::vector<int16_t> twelve = {0, 1, -1, 2047, -2048, 0x123, -0x123, 5, 6, 7, 8};
    const Bytes packed12 = pack12(twelve);
    // Every start and length, so that the eight-sample fast path and the odd start are both covered.
    for (std::size_t first = 0; first < twelve.size(); ++first) {
        for (std::size_t count = 0; first + count <= twelve.size(); ++count) {
            std::vector<int16_t> out(count);
            decodeScopeSamples(packed12.data(), 1, first, count, out.data());
            for (std::size_t i = 0; i < count; ++i) {
                // Left alignment multiplies by 16: 0x123 becomes 0x1230 and -2048 becomes -32768.
                ASSERT_EQ(out[i], int16_t(twelve[first + i] * 16)) << "first " << first << " sample " << i;
            }
        }
    }

    const std::vector<int16_t> sixteen = {1, -1, 32767, -32768};
    std::vector<int16_t> out16(3);
    decodeScopeSamples(pack16(sixteen).data(), 6, 1, 3, out16.data());
    EXPECT_EQ(out16, (std::vector<int16_t>{-1, 32767, -32768}));

    const std::vector<int32_t> wide = {1, -1, 0x7FFFFF, -0x800000, 0x123456, -2, 3};
    const Bytes packed24 = pack24(wide);
    for (std::size_t first = 0; first < wide.size(); ++first) {
        std::vector<int32_t> out(wide.size() - first);
        decodeScopeSamples(packed24.data(), 3, first, out.size(), out.data());
        for (std::size_t i = 0; i < out.size(); ++i) {
            // The shift is done unsigned because left-shifting a negative value is undefined
            // before C++20; -0x800000 ends up as INT32_MIN.
            ASSERT_EQ(out[i], int32_t(uint32_t(wide[first + i]) << 8))
                << "first " << first << " sample " << i;
        }
    }
}

TEST(ScopeSamples, CountsWholeSamplesOfEachPacking) {
    // A partial sample at the end is not counted: 64 bytes are 512 bits, which give 42 whole
    // 12-bit samples and leave 8 bits over. Format 4 is unknown and yields zero.
    EXPECT_EQ(scopeSamplesIn(64, 1), 42u);
    EXPECT_EQ(scopeSamplesIn(64, 5), 42u);
    EXPECT_EQ(scopeSamplesIn(64, 2), 32u);
    EXPECT_EQ(scopeSamplesIn(64, 7), 21u);
    EXPECT_EQ(scopeSamplesIn(64, 4), 0u);
}

TEST(ScopePacketHeader, OlderHeaderImpliesFormatAndClockFromTheFrameSize) {
    struct Case {
        uint16_t frameSize;
        uint32_t format;
        double clock;
    };
    // A size of 122 implies no format: read still succeeds but reports format 0 and clock 0, so
    // its result alone does not prove the frames can be decoded.
    for (const Case c : {Case{116, 1, 1.8e9}, Case{120, 2, 60e6}, Case{122, 0, 0}}) {
        Bytes data = {uint8_t(c.frameSize), uint8_t(c.frameSize >> 8)};
        data.resize(2 + c.frameSize);
        ScopePacket packet;
        ASSERT_TRUE(ScopePacket::read(data.data(), data.size(), 1, packet));
        EXPECT_EQ(packet.frameSize, c.frameSize);
        EXPECT_EQ(packet.format, c.format) << c.frameSize;
        EXPECT_EQ(packet.clockFrequency, c.clock);
        EXPECT_TRUE(packet.complete());
        // The frames are not copied but pointed to, so the packet is usable only while the buffer
        // lives.
        EXPECT_EQ(packet.frames, data.data() + 2);
    }
}

TEST(ScopePacketHeader, FullHeaderNamesFormatClockAndSize) {
    const Bytes payload = scopeEventPayload("/p", 6, 125e6, {Bytes(80, 0), Bytes(80, 0)});
    const std::size_t data = 8 + 2;
    ScopePacket packet;
    ASSERT_TRUE(ScopePacket::read(payload.data() + data, payload.size() - data, 2, packet));
    EXPECT_EQ(packet.format, 6u);
    EXPECT_EQ(packet.clockFrequency, 125e6);
    EXPECT_EQ(packet.frameSize, 80);
    EXPECT_TRUE(packet.complete());
    // Asking for three frames where two were sent still reads the header, and only complete()
    // tells that data is missing. The 11-byte read fails because the header itself does not fit.
    ASSERT_TRUE(ScopePacket::read(payload.data() + data, payload.size() - data, 3, packet));
    EXPECT_FALSE(packet.complete());
    EXPECT_FALSE(ScopePacket::read(payload.data() + data, 11, 1, packet));
}

TEST(ScopeFrameHeaderTest, DecodesSplitFieldsAndRejectsImpossibleSizes) {
    FrameFields fields;
    fields.sequence = 0xABCDEF;
    fields.rate = 5;
    fields.totalFrames = 0x10203;
    fields.frameNumber = 0x40506;
    fields.control = 0xA5C3;
    fields.triggerTS = 0x1122334455667788;
    fields.lastTS = 0x99AABBCCDDEEFF00;
    // These 96 bytes are 24 double words, or 64 samples of 12 bits counted over both channels.
    fields.data = Bytes(96, 0);
    const Bytes frame = encodeFrame(fields, 1);
    const ScopeFrameHeader header = ScopeFrameHeader::decode(frame.data(), 1, 96);
    EXPECT_TRUE(header.valid);
    EXPECT_EQ(header.sequence, 0xABCDEFu);
    EXPECT_EQ(header.rate, 5u);
    EXPECT_EQ(header.totalFrames, 0x10203u);
    EXPECT_EQ(header.frameNumber, 0x40506u);
    EXPECT_EQ(header.control, 0xA5C3u);
    EXPECT_EQ(header.channelCount, 2u);
    EXPECT_EQ(header.triggerTS, 0x1122334455667788u);
    EXPECT_EQ(header.lastTS, 0x99AABBCCDDEEFF00u);
    EXPECT_EQ(header.dataSizeInDWords, 24u);
    EXPECT_EQ(header.dataSizeInSamples, 64u);
    EXPECT_NE(
        header.toString().find("[sequence=11259375, totalFrames=66051, frameNumber=263430, control=42435, "
                               "channelCount=2,"),
        std::string::npos);

    // More sample words than the frame carries, or an unknown format, make the frame invalid.
    EXPECT_FALSE(ScopeFrameHeader::decode(frame.data(), 1, 92).valid);
    EXPECT_FALSE(ScopeFrameHeader::decode(frame.data(), 4, 96).valid);
}

}  // namespace
}  // namespace kelvor::test
