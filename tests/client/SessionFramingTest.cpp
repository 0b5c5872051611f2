/*
 * Checks how StateEngineRD_SessionRaw cuts a byte stream into messages, and how TemporaryBuffers
 * hands out slots for payloads that span reads. Streams are built from frame, header or literal
 * bytes, and a Feeder passes them to one engine in chosen pieces. The engine appends to the
 * Feeder's queue, which is either flattened into Delivered records for comparison or inspected
 * directly for buffer ownership. The engine carries state from one buffer to the next, so each
 * independent case needs a new Feeder.
 */
#include "client/SessionFraming.hpp"

#include "base/Exception.hpp"
#include "client/LittleEndian.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

namespace kelvor {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Owns a copy of the payload, so that records compare by content wherever the engine placed the
// bytes. The sequence is compared too, which makes a lost, doubled or misnumbered message fail the
// test.
struct Delivered {
    std::uint16_t type;
    std::uint16_t ref;
    std::string path;
    Bytes payload;
    std::uint64_t sequence;

    bool operator==(const Delivered&) const = default;
};

// googletest finds this by argument-dependent lookup when a comparison fails. It prints the
// payload's size only, so two records that differ just in their bytes print alike.
void PrintTo(const Delivered& d, std::ostream* os) {
    *os << "{type " << d.type << ", ref " << d.ref << ", path '" << d.path << "', " << d.payload.size()
        << " payload bytes, seq " << d.sequence << "}";
}

// For a type without a path the path argument is ignored. The header writer takes the length of
// the body, while the length on the wire also counts the 12 header bytes: path "ab" with 3 payload
// bytes makes a body of 2 + 2 + 3 = 7 and a total of 19.
Bytes frame(std::uint16_t type, std::uint16_t ref, const std::string& path, const Bytes& payload) {
    Bytes body;
    if (frameTypeHasPath(type)) {
        appendLittleEndian<std::uint16_t>(body, static_cast<std::uint16_t>(path.size()));
        body.insert(body.end(), path.begin(), path.end());
    }
    body.insert(body.end(), payload.begin(), payload.end());
    Bytes out(frameHeaderSize);
    writeFrameHeader(out.data(), type, static_cast<std::uint32_t>(body.size()), ref);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) {
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

// Feeds the stream to one engine in buffers of the given sizes (the rest in a last buffer) and keeps the
// buffers alive so that delivered records can still be read.
class Feeder {
public:
    // The cuts are ascending offsets into the stream at which a buffer ends: {5, 20} gives bytes 0
    // to 4, bytes 5 to 19, and then the rest.
    std::vector<Delivered> feed(const Bytes& stream, const std::vector<std::size_t>& cuts) {
        std::size_t start = 0;
        std::vector<std::size_t> ends = cuts;
        ends.push_back(stream.size());
        for (std::size_t end : ends) {
            feedBuffer(Bytes(stream.begin() + start, stream.begin() + end));
            start = end;
        }
        return delivered();
    }

    RawReadBuffer& feedBuffer(const Bytes& bytes) {
        // A deque keeps references to its elements valid when it grows at the end, so the returned
        // reference and the messages' pointers into earlier buffers outlive later feeds. The index
        // given to the engine is the buffer's position here.
        RawReadBuffer& buffer = buffers.emplace_back();
        buffer.storage = bytes;
        buffer.fill = bytes.size();
        engine.process(buffer, messages, buffers.size() - 1);
        return buffer;
    }

    std::vector<Delivered> delivered() const {
        std::vector<Delivered> out;
        for (const SessionRawSeqRD_t& m : messages) {
            Bytes payload = m.data == nullptr ? Bytes{} : Bytes(m.data, m.data + m.length);
            // These checks run for each message that passes through here: a null data pointer goes
            // with length zero and nothing else, and a new message has no flags set.
            EXPECT_EQ(m.data == nullptr, m.length == 0);
            EXPECT_EQ(m.flags, 0);
            out.push_back({m.type, m.ref, m.path, payload, m.sequence});
        }
        return out;
    }

    StateEngineRD_SessionRaw engine;
    std::deque<RawReadBuffer> buffers;
    MessageQueue messages;
};

// Written out as literal bytes so that the wire layout is checked without the writing helpers:
// type 2, total length 0x13 = 19, reference 5, path length 2, "ab", then three payload bytes.
const Bytes kPathMessage = {0x02, 0x00, 0x00, 0x00, 0x13, 0x00, 0x00, 0x00, 0x05, 0x00,
                            0x00, 0x00, 0x02, 0x00, 0x61, 0x62, 0x01, 0x02, 0x03};

// One stream with every body form: path and payload, empty message of a path type, empty path, path only,
// path-less payload, and types at the edges of the path-less list.
Bytes mixedStream() {
    // Built by hand because frame() writes a path length for a path type even when the path is
    // empty; here the body has no bytes at all.
    Bytes emptyOfPathType(frameHeaderSize);
    writeFrameHeader(emptyOfPathType.data(), 2, 0, 9);
    return concat({kPathMessage, emptyOfPathType, frame(4, 11, "", {}), frame(5, 12, "/dev1/x", {}),
                   frame(15, 13, "", {0xAA, 0xBB, 0xCC, 0xDD}), frame(0, 14, "p", {0x01}),
                   frame(35, 15, "q", {0x02}), frame(34, 16, "", {0x03, 0x04})});
}

std::vector<Delivered> mixedExpected() {
    return {{2, 5, "ab", {1, 2, 3}, 0},
            {2, 9, "", {}, 1},
            {4, 11, "", {}, 2},
            {5, 12, "/dev1/x", {}, 3},
            {15, 13, "", {0xAA, 0xBB, 0xCC, 0xDD}, 4},
            {0, 14, "p", {0x01}, 5},
            {35, 15, "q", {0x02}, 6},
            {34, 16, "", {0x03, 0x04}, 7}};
}

TEST(SessionFraming, ReadsEveryBodyFormOfTheFrame) {
    Feeder feeder;
    EXPECT_EQ(feeder.feed(mixedStream(), {}), mixedExpected());
}

TEST(SessionFraming, AnySplitIntoTwoBuffersGivesTheSameMessages) {
    const Bytes stream = mixedStream();
    // Both parts are non-empty at each cut, and between them the cuts fall inside headers, path
    // lengths, paths and payloads.
    for (std::size_t cut = 1; cut < stream.size(); ++cut) {
        Feeder feeder;
        EXPECT_EQ(feeder.feed(stream, {cut}), mixedExpected()) << "cut at " << cut;
    }
}

TEST(SessionFraming, OneByteBuffersGiveTheSameMessages) {
    const Bytes stream = mixedStream();
    std::vector<std::size_t> cuts;
    for (std::size_t cut = 1; cut < stream.size(); ++cut) {
        cuts.push_back(cut);
    }
    Feeder feeder;
    EXPECT_EQ(feeder.feed(stream, cuts), mixedExpected());
}

TEST(SessionFraming, WholeMessagesPointIntoTheirBufferAndClaimIt) {
    // 112 bytes in all, of which the first buffer gets the 12 header bytes and 28 of the payload;
    // the other 72 arrive in the second.
    const Bytes third = frame(15, 3, "", Bytes(100, 0x5A));
    const Bytes first =
        concat({frame(15, 1, "", {1, 2}), frame(2, 2, "/a", {3}), Bytes(third.begin(), third.begin() + 40)});
    Feeder feeder;
    RawReadBuffer& buffer = feeder.feedBuffer(first);
    ASSERT_EQ(feeder.messages.size(), 2u);
    EXPECT_EQ(feeder.messages[0].data, buffer.storage.data() + frameHeaderSize);
    EXPECT_EQ(feeder.messages[0].bufferIndex, 0);
    EXPECT_EQ(feeder.messages[1].bufferIndex, 0);
    EXPECT_EQ(buffer.fill, first.size()) << "a buffer that delivered messages stays claimed";

    RawReadBuffer& rest = feeder.feedBuffer(Bytes(third.begin() + 40, third.end()));
    ASSERT_EQ(feeder.messages.size(), 3u);
    // Indices from temporaryBase up name temporary slots, those below it read buffers. A payload
    // split over two reads has no contiguous place in either, so it is joined in a slot.
    EXPECT_GE(feeder.messages[2].bufferIndex, TemporaryBuffers::temporaryBase);
    EXPECT_EQ(Bytes(feeder.messages[2].data, feeder.messages[2].data + 100), Bytes(100, 0x5A));
    EXPECT_EQ(rest.fill, 0u) << "the payload was copied out, so the buffer is free at once";
}

TEST(SessionFraming, PayloadOverSeveralBuffersIsDeliveredOnceFromATemporaryBuffer) {
    const std::size_t megabyte = 0x100000;
    Bytes payload(3 * megabyte);
    for (std::size_t i = 0; i < payload.size(); ++i) {
        // The i * 7 part repeats every 256 bytes; adding i >> 16 makes each 64 KiB stretch differ
        // from the next, so a misplaced block shows as well.
        payload[i] = static_cast<std::uint8_t>(i * 7 + (i >> 16));
    }
    const Bytes stream = frame(15, 0, "", payload);
    Feeder feeder;
    // With its 12 header bytes the stream is 3 MiB + 12 long, so the last of the four buffers
    // brings only 13 bytes.
    feeder.feed(stream, {megabyte - 5, 2 * megabyte, 3 * megabyte - 1});
    ASSERT_EQ(feeder.messages.size(), 1u);
    const SessionRawSeqRD_t& message = feeder.messages.front();
    EXPECT_GE(message.bufferIndex, TemporaryBuffers::temporaryBase);
    ASSERT_EQ(message.length, payload.size());
    EXPECT_TRUE(std::equal(payload.begin(), payload.end(), message.data));
    for (const RawReadBuffer& buffer : feeder.buffers) {
        EXPECT_EQ(buffer.fill, 0u) << "no read buffer is claimed by a copied payload";
    }
}

TEST(SessionFraming, SequenceNumbersContinueAcrossBuffers) {
    Feeder feeder;
    // Each frame is 13 bytes long. The cuts fall in the first and the second header, so the three
    // buffers complete none, one and two messages.
    feeder.feed(concat({frame(15, 1, "", {1}), frame(15, 2, "", {2}), frame(15, 3, "", {3})}), {5, 20});
    ASSERT_EQ(feeder.messages.size(), 3u);
    for (std::uint64_t i = 0; i < 3; ++i) {
        EXPECT_EQ(feeder.messages[i].sequence, i);
    }
}

// Writes the total length as given, with no body to match, which allows lengths that frame()
// cannot produce. The other header bytes stay zero.
Bytes header(std::uint16_t type, std::uint32_t totalLength) {
    Bytes out(frameHeaderSize);
    writeLittleEndian<std::uint16_t>(out.data(), type);
    writeLittleEndian<std::uint32_t>(out.data() + 4, totalLength);
    return out;
}

struct FramingErrorCase {
    const char* name;
    Bytes stream;
    const char* message;
};

TEST(SessionFraming, ImpossibleLengthsEndTheSessionAndKeepFailing) {
    // A path type needs either exactly 12 bytes or at least 14, so 13 leaves half a path length. A
    // total of 16 leaves 2 bytes after the path length, too few for a path of 5.
    const std::vector<FramingErrorCase> cases = {
        {"path type, total 13", concat({header(2, 13), Bytes(20, 0)}),
         "Illegal path length detected. Serious protocol error."},
        {"path type, total below 12", concat({header(2, 7), Bytes(20, 0)}),
         "Illegal path length detected. Serious protocol error."},
        {"path longer than the message", concat({header(2, 16), Bytes{0x05, 0x00}, Bytes(20, 0)}),
         "Block length too short. Serious protocol error."},
        {"path-less type, total below 12", concat({header(15, 4), Bytes(20, 0)}),
         "Illegal message length detected. Serious protocol error."},
        {"above the 256 MiB cap", concat({header(15, maxFrameLength + 1), Bytes(20, 0)}),
         "Message length 268435457 exceeds the limit of 268435456 bytes. Serious protocol error."},
    };
    for (const FramingErrorCase& c : cases) {
        SCOPED_TRACE(c.name);
        Feeder feeder;
        try {
            feeder.feedBuffer(c.stream);
            ADD_FAILURE() << "no error";
        } catch (const QOIOInternalException& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
        EXPECT_TRUE(feeder.messages.empty());
        // This frame is valid by itself; it must still throw, because after a framing error the
        // engine no longer knows where a message starts.
        EXPECT_THROW(feeder.feedBuffer(frame(15, 1, "", {1})), QOIOInternalException);
        EXPECT_TRUE(feeder.messages.empty()) << "nothing is read after a framing error";
    }
}

TEST(SessionFraming, MessagesUpToTheCapAreAccepted) {
    Feeder feeder;
    // Only the header is fed, so this shows that the length is accepted without needing 256 MiB of
    // data; no message is complete, and the buffer is not claimed.
    RawReadBuffer& buffer = feeder.feedBuffer(header(15, maxFrameLength));
    EXPECT_TRUE(feeder.messages.empty());
    EXPECT_EQ(buffer.fill, 0u);
}

TEST(TemporaryBuffers, SwapInReusesFreeSlotsAndHandsBackEmptyStorage) {
    TemporaryBuffers buffers;
    Bytes a{1, 2};
    Bytes b{3};
    // The return value is 0x8000 plus the slot number, and the vector passed in comes back empty.
    EXPECT_EQ(buffers.swapIn(a), 0x8000);
    EXPECT_EQ(buffers.swapIn(b), 0x8001);
    EXPECT_TRUE(a.empty());
    buffers.release(0x8000);
    Bytes c{4, 5, 6};
    EXPECT_EQ(buffers.swapIn(c), 0x8000);
    EXPECT_EQ(buffers.slotData(0x8000)[2], 6);
    EXPECT_EQ(buffers.slotData(0x8001)[0], 3);
}

TEST(TemporaryBuffers, ReleaseTrimsEmptyTrailingSlotsDownToFour) {
    TemporaryBuffers trailing;
    TemporaryBuffers middle;
    for (int i = 0; i < 6; ++i) {
        Bytes bytes{static_cast<std::uint8_t>(i)};
        trailing.swapIn(bytes);
        Bytes copy{static_cast<std::uint8_t>(i)};
        middle.swapIn(copy);
    }
    trailing.release(0x8005);
    trailing.release(0x8004);
    EXPECT_EQ(trailing.slotCount(), 4u);

    // Slots 1 to 5 are still held under their indices, so freeing slot 0 cannot shorten the list.
    // Note that slotInUse takes the slot number, release the index.
    middle.release(0x8000);
    EXPECT_EQ(middle.slotCount(), 6u);
    EXPECT_FALSE(middle.slotInUse(0));
}

TEST(TemporaryBuffers, IndicesAreLimitedTo16Bits) {
    TemporaryBuffers buffers;
    // Fills the indices 0x8000 to 0xFFFF; the next one would be 0x10000, which no longer fits in
    // 16 bits.
    for (int i = 0; i < 0x8000; ++i) {
        Bytes bytes{1};
        buffers.swapIn(bytes);
    }
    Bytes one_more{1};
    try {
        buffers.swapIn(one_more);
        ADD_FAILURE() << "no error";
    } catch (const QOIOInternalException& e) {
        EXPECT_STREQ(e.what(), "Too many temporary buffers (0x10000).");
    }
}

}  // namespace
}  // namespace kelvor
