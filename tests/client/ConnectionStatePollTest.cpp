/*
 * Checks how poll turns the frames waiting on a connection into a QOEvent, and how vector blocks
 * are decoded. A test hands frames to receive, which stores them in pending_ and then subscribes;
 * the fake server sends them behind the subscribe reply, where the next poll finds them. They must
 * be stored first, because the responder reads pending_ while it answers. The last two tests do
 * without a server and pass hand-built blocks to decodeVectorBlock.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "EventFrames.hpp"
#include "FakeDataServer.hpp"
#include "ScopePackets.hpp"
#include "base/LogCapture.hpp"
#include "client/ConnectionStateImpl.hpp"
#include "client/EventPayload.hpp"
#include "client/QOAPIException.hpp"

namespace kelvor::test {
namespace {

// A connection to a fake server that sends the frames a test gives it right behind its answer to a
// subscribe request, so that they arrive as unrequested events.
class PollTest : public ::testing::Test {
protected:
    void SetUp() override {
        server_.setResponder([this](const FakeDataServer::Frame& request) {
            FakeDataServer::Answer answer;
            // The reply repeats the request's reference, by which subscribe knows it as its own.
            // The pending frames come after it and are left for poll.
            if (request.type == 11) {
                answer.bytes = frameBytes(12, request.reference, {}) + pending_;
            }
            return answer;
        });
        connection_.connect("127.0.0.1", server_.port(), level_);
    }

    // The server sends these frames; the subscribe call returns once its own reply is in.
    void receive(const Bytes& frames) {
        pending_ = frames;
        connection_.subscribe("/trigger", true);
    }

    QOAPIVersion_enum level_ = QO_API_LEVEL_5;
    Bytes pending_;
    FakeDataServer server_;
    ConnectionStateImpl connection_;
    std::unique_ptr<QOEvent> event_ = std::make_unique<QOEvent>();
};

TEST_F(PollTest, EmptyPollReturnsNoEvent) {
    // Stale values show that poll itself clears both fields; a valueType of 0 is how the tests
    // recognise an empty poll.
    event_->valueType = 99;
    event_->count = 5;
    connection_.poll(event_.get(), 0);
    EXPECT_EQ(event_->valueType, 0u);
    EXPECT_EQ(event_->count, 0u);
}

TEST_F(PollTest, DeliversEventDataUnchangedAndSkipsReplies) {
    const std::string path(255, 'p');
    // Two frames that are no events stand ahead of the real one: a type 15 frame with reference
    // 77, which no request waits for, and a type 18 message. Events are type 15 with reference 0.
    receive(frameBytes(15, 77, {1, 2, 3}) + frameBytes(18, 0, {}) + integerEvent(path, {1, -2, 3}));

    connection_.poll(event_.get(), 1000);
    ASSERT_EQ(event_->valueType, QO_VALUE_TYPE_INTEGER);
    EXPECT_EQ(event_->count, 3u);
    EXPECT_EQ(std::string(event_->path), path);
    // The samples lie inside the event itself, so they last until it is polled into again or
    // freed.
    EXPECT_EQ(event_->data, event_->dataArea);
    int64_t values[3];
    std::memcpy(values, event_->data, sizeof(values));
    EXPECT_EQ(values[0], 1);
    EXPECT_EQ(values[1], -2);
    EXPECT_EQ(values[2], 3);

    connection_.poll(event_.get(), 0);
    EXPECT_EQ(event_->valueType, 0u);  // the stray reply and the other message were consumed, not delivered
}

TEST_F(PollTest, MalformedEventsRaiseAndAreConsumed) {
    struct Case {
        const char* name;
        Bytes frame;
        bool lengthError;
    };
    // The second row announces 2 samples of 64 bytes but sends 127 bytes, one short of 128. The
    // third gives a byte count of 5 with 2 bytes behind it.
    const Case cases[] = {
        {"path of 256 bytes", integerEvent(std::string(256, 'p'), {1}), true},
        {"more samples announced than sent", eventFrame(3, 2, "/dev1/demods/0/sample", Bytes(64 + 63, 0)),
         false},
        {"byte array longer than its payload", eventFrame(7, 1, "/b", {5, 0, 0, 0, 'a', 'b'}), false},
        {"header cut short", frameBytes(15, 0, {2, 0, 1, 0}), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        // A good event follows the bad one, so the second poll shows that the bad frame is gone
        // and reading resumes at the right place.
        receive(c.frame + integerEvent("/next", {7}));
        if (c.lengthError) {
            EXPECT_THROW(connection_.poll(event_.get(), 1000), QOAPILengthException);
        } else {
            try {
                connection_.poll(event_.get(), 1000);
                ADD_FAILURE() << "no error";
            } catch (const QOClientException&) {
                ADD_FAILURE() << "a client error kind";
            } catch (const QOException& error) {
                // A plain error carries its bare name and no status code; the cause shows in the
                // log record checked below.
                EXPECT_EQ(error.getMessage(), "QOException");
            }
            const auto records = log.records();
            EXPECT_NE(std::find_if(records.begin(), records.end(),
                                   [](const std::string& r) {
                                       return r.find("Corrupt reply data") != std::string::npos;
                                   }),
                      records.end());
        }
        connection_.poll(event_.get(), 1000);
        EXPECT_STREQ(event_->path, "/next");
    }
}

TEST_F(PollTest, FilteredPollLeavesOtherPathsForTheNextPoll) {
    receive(integerEvent("/a", {1}) + integerEvent("/b", {2}) + integerEvent("/a", {3}));

    // The first /a waits in front of /b, so poll has to look past it without dropping it.
    connection_.poll(event_.get(), 1000, [](std::string_view path) { return path == "/b"; });
    EXPECT_STREQ(event_->path, "/b");
    connection_.poll(event_.get(), 0, [](std::string_view path) { return path == "/b"; });
    EXPECT_EQ(event_->valueType, 0u);

    std::vector<int64_t> seen;
    // Polls until the event comes back empty. Arrival order must hold although /b was taken from
    // between the two.
    for (connection_.poll(event_.get(), 0); event_->valueType != 0; connection_.poll(event_.get(), 0)) {
        EXPECT_STREQ(event_->path, "/a");
        int64_t value;
        std::memcpy(&value, event_->data, 8);
        seen.push_back(value);
    }
    EXPECT_EQ(seen, (std::vector<int64_t>{1, 3}));
}

TEST_F(PollTest, VectorEventIsDeliveredAsBlockRecord) {
    // The fixed fields take 8 + 2 + 4 + 4 + 4 + 8 + 8 + 4 = 42 bytes. The remainder counts what
    // follows itself: 32 bytes of fields and 4 of elements.
    Bytes block;
    appendLittleEndian<uint64_t>(block, 1234);    // time stamp
    appendLittleEndian<uint16_t>(block, 32 + 4);  // remainder: 4 element bytes
    appendLittleEndian<uint32_t>(block, 3);       // blocks
    appendLittleEndian<uint32_t>(block, 2);       // this block
    appendLittleEndian<uint32_t>(block, 0);       // bytes
    appendLittleEndian<uint64_t>(block, 10);      // vector bytes
    appendLittleEndian<uint64_t>(block, 2);       // offset in words: 8 bytes written before
    appendLittleEndian<uint32_t>(block, 1);       // flag
    block.insert(block.end(), {'w', 'x', 'y', 'z'});
    receive(eventFrame(67, 1, "/dev1/vec", block));

    connection_.poll(event_.get(), 1000);
    ASSERT_EQ(event_->valueType, QO_VALUE_TYPE_VECTOR_DATA);
    EXPECT_EQ(event_->count, 1u);
    EXPECT_STREQ(event_->path, "/dev1/vec");
    QOVectorData record;
    std::memcpy(&record, event_->data, sizeof(record));
    EXPECT_EQ(record.timestamp, 1234u);
    EXPECT_EQ(record.reserved, 0u);
    EXPECT_EQ(record.blockIndex, 2u);
    EXPECT_EQ(record.totalElements, 10u);
    EXPECT_EQ(record.blockOffset, 8u);
    EXPECT_EQ(record.blockElements, 2u);  // the last 2 bytes of the vector; the rest lies beyond it
    // The block index counts from 0, so index 2 of 3 blocks is the last; the flag sent with the
    // block is reported separately.
    EXPECT_EQ(record.flags, QOVectorData::kLastBlock | QOVectorData::kWireFlag);
    EXPECT_EQ(record.elementType, 0);
    EXPECT_EQ(std::memcmp(event_->data + QOVectorData::kElementsOffset, "wxyz", 4), 0);
}

TEST_F(PollTest, ScopePacketComesOutAsShotOfTheConnectionsLevel) {
    FrameFields frame;
    frame.length = frame.preTrigger = 4;
    frame.lastTS = frame.triggerTS = 99;
    frame.data = pack16({1, 2, 3, 4});
    receive(frameBytes(15, 0, scopeEventPayload("/dev1/scopes/0/wave", 2, 60e6, {encodeFrame(frame, 2)})));

    connection_.poll(event_.get(), 1000);
    ASSERT_EQ(event_->valueType, QO_VALUE_TYPE_SCOPE_WAVE_EX);
    EXPECT_STREQ(event_->path, "/dev1/scopes/0/wave");
    EXPECT_EQ(shotOf(*event_).sampleCount, 4u);
    EXPECT_EQ(shotOf(*event_).timeStamp, 99u);
}

TEST_F(PollTest, RefusesMissingEventAndMissingSession) {
    EXPECT_THROW(connection_.poll(nullptr, 0), QOAPINullPointerException);
    ConnectionStateImpl unconnected;
    EXPECT_THROW(unconnected.poll(event_.get(), 0), QOAPIConnectionException);
}

// Vector blocks as they are decoded, without a connection: remainder length h, vector bytes v, offset w in
// words, element type t, with 4 element bytes present.
TEST(VectorBlockDecoding, ChecksSizesBeforeTheyAreUsed) {
    struct Case {
        uint16_t remainder;
        uint64_t vectorBytes;
        uint64_t offsetWords;
        uint32_t type;
        bool accepted;
        uint32_t elements;
    };
    // With 10 vector bytes, an offset of 2 words leaves 10 - 8 = 2 elements, while 3 words mean
    // byte 12, past the end. In the last row 2^62 words times 4 bytes is 2^64, which wraps to 0 in
    // 64 bits, so the offset must be checked before it is multiplied.
    const Case cases[] = {
        {32, 100, 0, 0, true, 0},   // no element bytes
        {31, 100, 0, 0, false, 0},  // a negative number of element bytes
        {36, 10, 2, 0, true, 2},    // cut at the end of the vector
        {36, 100, 0, 2, true, 1},   // 32-bit elements
        {36, 100, 0, 7, false, 0},  // unknown element type
        {36, 10, 3, 0, false, 0},   // the block would start beyond the vector
        {36, 100, 1ull << 62, 0, false, 0},
    };
    auto event = std::make_unique<QOEvent>();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "h=" << c.remainder << " v=" << c.vectorBytes << " w=" << c.offsetWords);
        // Fields not written below stay 0, among them the block index at byte 14, so this is block
        // 0 of 1.
        Bytes block(42 + 4, 0);
        writeLittleEndian<uint16_t>(block.data() + 8, c.remainder);
        writeLittleEndian<uint32_t>(block.data() + 10, 1);
        writeLittleEndian<uint32_t>(block.data() + 18, c.type);
        writeLittleEndian<uint64_t>(block.data() + 22, c.vectorBytes);
        writeLittleEndian<uint64_t>(block.data() + 30, c.offsetWords);
        if (!c.accepted) {
            EXPECT_THROW(decodeVectorBlock(block.data(), block.size(), *event), QOAPILengthException);
            continue;
        }
        decodeVectorBlock(block.data(), block.size(), *event);
        QOVectorData record;
        std::memcpy(&record, event->dataArea, sizeof(record));
        EXPECT_EQ(record.blockElements, c.elements);
        // The mark follows from block index and count, not from reaching the vector's end: the row
        // with 100 vector bytes and no elements has it too.
        EXPECT_EQ(record.flags & QOVectorData::kLastBlock, QOVectorData::kLastBlock);
    }
}

TEST(VectorBlockDecoding, BlockCutShortIsCorruptData) {
    LogCapture log;
    auto event = std::make_unique<QOEvent>();
    // A remainder of 36 behind the first 10 bytes calls for 46 bytes; 45 are there.
    Bytes block(42 + 3, 0);
    writeLittleEndian<uint16_t>(block.data() + 8, 36);
    try {
        decodeVectorBlock(block.data(), block.size(), *event);
        ADD_FAILURE() << "no error";
    } catch (const QOClientException&) {
        ADD_FAILURE() << "a client error kind";
    } catch (const QOException&) {
    }
}

}  // namespace
}  // namespace kelvor::test
