/*
 * Checks vector writes by the bytes that reach the other end of the connection. The VectorWrite
 * tests run against a simulated server: they clear what it has received, write, and let
 * sentBlocks() cut the new bytes back into vector blocks. The server reads at its own pace, so
 * blocks() waits for an expected number of blocks, while tests that expect a write to stop early
 * or send nothing call sync() first. The VectorWriteAcknowledgement tests talk to a scripted peer
 * instead, which lets them choose the result code or leave the answer out.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <numeric>
#include <thread>

#include "EventFrames.hpp"
#include "FakeDataServer.hpp"
#include "client/CancelCallback.hpp"
#include "client/ConnectionStateImpl.hpp"
#include "client/QOAPIException.hpp"
#include "support/SimulatedDataServer.hpp"

namespace kelvor::test {
namespace {

const std::string wavePath = "/dev1001/awgs/0/waveform/waves/0";

// One block as decoded from the wire. The total, offset and count are in elements, not bytes; only
// the size of the element data is in bytes.
struct SentBlock {
    std::string path;
    uint64_t total = 0;
    uint64_t offset = 0;
    uint32_t count = 0;
    uint8_t type = 0;
    Bytes elements;
};

// The vector blocks (message 31) among the frames a server received.
std::vector<SentBlock> sentBlocks(const Bytes& received) {
    std::vector<SentBlock> blocks;
    // A frame has its type at byte 0, its length at byte 4 and its body at byte 12. The length
    // includes the 12 header bytes, so adding it to the position lands on the next frame, and
    // frames of other types are stepped over.
    for (std::size_t at = 0; at + 12 <= received.size();) {
        const uint16_t type = readLittleEndian<uint16_t>(&received[at]);
        const uint32_t length = readLittleEndian<uint32_t>(&received[at + 4]);
        const uint8_t* body = &received[at + 12];
        if (type == 31) {
            SentBlock block;
            const uint16_t pathLength = readLittleEndian<uint16_t>(body);
            block.path.assign(reinterpret_cast<const char*>(body + 2), pathLength);
            const uint8_t* p = body + 2 + pathLength;
            block.total = readLittleEndian<uint64_t>(p);
            block.offset = readLittleEndian<uint64_t>(p + 8);
            block.count = readLittleEndian<uint32_t>(p + 16);
            block.type = p[20];
            // The fixed fields after the path take 8 + 8 + 4 + 1 = 21 bytes, and the elements fill
            // the rest of the frame. With the 32 characters of wavePath and 128 doubles, the frame
            // is 12 + 2 + 32 + 21 + 1024 = 1091 bytes long.
            block.elements.assign(p + 21, received.data() + at + length);
            blocks.push_back(block);
        }
        at += length;
    }
    return blocks;
}

class VectorWrite : public ::testing::Test {
protected:
    void SetUp() override {
        connection_.connect("127.0.0.1", sim_.port(), QO_API_LEVEL_5);
        // Connecting sends traffic of its own; dropping it leaves each test with only the bytes it
        // caused.
        sim_.clearReceived();
    }

    // Waits until the simulator has received `count` blocks and returns them.
    std::vector<SentBlock> blocks(std::size_t count) {
        Bytes received = sim_.received();
        std::vector<SentBlock> sent = sentBlocks(received);
        while (sent.size() < count) {
            const std::size_t before = received.size();
            // Asks for at least one byte more than before. If the size has not changed after that
            // wait, nothing more is coming, and the short result fails the caller's size check
            // instead of looping for ever.
            received = sim_.received(before + 1);
            if (received.size() == before) {
                break;
            }
            sent = sentBlocks(received);
        }
        return sent;
    }

    // Declared before the connection, so the server exists before the client connects and is
    // destroyed after it.
    SimulatedDataServer sim_{{"--device", "JXR:JXRAWG@dev1001"}};
    ConnectionStateImpl connection_;
};

TEST_F(VectorWrite, TextGetsItsTerminatorOnce) {
    struct Case {
        const char* name;
        std::string text;
        uint64_t count;
    };
    // The explicit length of 4 keeps the zero byte inside the string; built from the bare literal,
    // it would end at "abc". Counts 3 and 4 must both arrive as the same four elements, and count
    // 0 as a single zero byte.
    for (const Case& c : {Case{"without terminator", "abc", 3},
                          Case{"with terminator", std::string("abc\0", 4), 4}, Case{"empty", "", 0}}) {
        SCOPED_TRACE(c.name);
        sim_.clearReceived();
        connection_.vectorWrite(wavePath, c.text.data(), QO_VECTOR_ELEMENT_TYPE_ASCIIZ, c.count);
        const std::vector<SentBlock> sent = blocks(1);
        ASSERT_EQ(sent.size(), 1u);
        const std::string expected = c.count == 0 ? std::string(1, '\0') : std::string("abc\0", 4);
        EXPECT_EQ(sent[0].path, wavePath);
        EXPECT_EQ(sent[0].type, QO_VECTOR_ELEMENT_TYPE_ASCIIZ);
        EXPECT_EQ(sent[0].total, expected.size());
        EXPECT_EQ(sent[0].count, expected.size());
        EXPECT_EQ(std::string(sent[0].elements.begin(), sent[0].elements.end()), expected);
    }
}

TEST_F(VectorWrite, LongVectorsAreSplitIntoBlocksOfAKilobyte) {
    // A block holds 1024 bytes, which is 128 doubles, so 300 values split into 128 + 128 + 44. The
    // offsets 0, 128 and 256 count elements.
    std::vector<double> values(300);
    std::iota(values.begin(), values.end(), 0.5);
    connection_.vectorWrite(wavePath, values.data(), QO_VECTOR_ELEMENT_TYPE_DOUBLE, values.size());
    std::vector<SentBlock> sent = blocks(3);
    ASSERT_EQ(sent.size(), 3u);
    Bytes all;
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(sent[i].total, 300u);
        EXPECT_EQ(sent[i].offset, 128u * i);
        EXPECT_EQ(sent[i].count, i < 2 ? 128u : 44u);
        all.insert(all.end(), sent[i].elements.begin(), sent[i].elements.end());
    }
    // Joining the blocks in order must give back the caller's memory byte for byte, which also
    // shows that no element is lost or repeated at a block border.
    ASSERT_EQ(all.size(), 300 * sizeof(double));
    EXPECT_EQ(std::memcmp(all.data(), values.data(), all.size()), 0);

    QOVectorWriteStatus_enum status;
    connection_.vectorWriteGetStatus(wavePath, status);
    EXPECT_EQ(status, 0);  // idle: the transfer completed

    sim_.clearReceived();
    // The text alone fills one block exactly. The added terminator makes 1025 elements, so a
    // second block has to carry that single zero byte at offset 1024.
    const std::string text(1024, 'x');
    connection_.vectorWrite(wavePath, text.data(), QO_VECTOR_ELEMENT_TYPE_ASCIIZ, text.size());
    sent = blocks(2);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].count, 1024u);
    EXPECT_EQ(sent[1].offset, 1024u);
    EXPECT_EQ(sent[1].count, 1u);
    EXPECT_EQ(sent[1].total, 1025u);
    EXPECT_EQ(sent[1].elements, Bytes{0});
}

TEST_F(VectorWrite, EmptyOrUnknownVectorsSendNothing) {
    // With a count of zero the null pointer must be accepted. Unlike the empty text above, an
    // empty numeric vector has no terminator to send.
    connection_.vectorWrite(wavePath, nullptr, QO_VECTOR_ELEMENT_TYPE_DOUBLE, 0);
    const uint8_t byte = 1;
    // 7 is not a known element type here, and the write has to fail before any block goes out.
    EXPECT_THROW(connection_.vectorWrite(wavePath, &byte, QOVectorElementType_enum(7), 1),
                 QOAPILengthException);
    connection_.sync();  // a request that is answered: everything sent before it has arrived
    EXPECT_TRUE(sentBlocks(sim_.received()).empty());
}

TEST_F(VectorWrite, LateAcknowledgementsAreCollected) {
    // 128 doubles fill one block, so this vector makes 40 of them, with 40 acknowledgements held
    // up by the stall.
    std::vector<double> values(128 * 40, 1.0);
    sim_.stall();
    // Taken before the thread starts its sleep, so that the write's wait covers the whole stall.
    const auto start = std::chrono::steady_clock::now();
    std::thread resume([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        sim_.resume();
    });
    connection_.vectorWrite(wavePath, values.data(), QO_VECTOR_ELEMENT_TYPE_DOUBLE, values.size());
    // Measured before the join, so that waiting for the helper thread cannot make up the 250 ms;
    // the write itself must have waited for the acknowledgements.
    const auto elapsed = std::chrono::steady_clock::now() - start;
    resume.join();
    EXPECT_GE(elapsed, std::chrono::milliseconds(250));
    EXPECT_EQ(blocks(40).size(), 40u);
    // No acknowledgement is left behind to be mistaken for the reply of a later request.
    double amplitude = 0;
    connection_.getDouble("/dev1001/awgs/0/outputs/0/amplitude", amplitude);
    EXPECT_EQ(amplitude, 1.0);
}

TEST_F(VectorWrite, RefusedBlockRaisesTheServersCode) {
    std::vector<double> values(300, 2.0);
    // The refusal applies to one block only, so it is requested again before the second part of
    // the test.
    sim_.refuseNextVectorBlock();
    EXPECT_THROW(
        connection_.vectorWrite(wavePath, values.data(), QO_VECTOR_ELEMENT_TYPE_DOUBLE, values.size()),
        QOAPIServerException);

    sim_.refuseNextVectorBlock();
    // Storage made of 64-bit words keeps the block aligned for its 8-byte fields. It has room for
    // the fields before the elements and for one double.
    std::vector<uint64_t> storage((QOVectorData::kElementsOffset + 8) / 8);
    auto* block = reinterpret_cast<QOVectorData*>(storage.data());
    block->elementType = QO_VECTOR_ELEMENT_TYPE_DOUBLE;
    block->totalElements = 1;
    block->blockOffset = 0;
    block->blockElements = 1;
    std::memcpy(block->elements(), &values[0], 8);
    EXPECT_THROW(connection_.vectorWriteBlock(wavePath, block), QOAPIServerException);
    // The same block is accepted now, so a refusal neither breaks the connection nor leaves an old
    // answer behind.
    connection_.vectorWriteBlock(wavePath, block);
}

// Agrees to continue for calls - 1 questions, then cancels or throws on the next one and on any
// after it. With calls = 2 the first question leaves 1 and returns false, and the second leaves 0
// and stops the write.
class CancelAfter : public CancelCallback {
public:
    explicit CancelAfter(int calls, bool raise = false) : remaining_(calls), raise_(raise) {}
    bool cancel() override {
        if (--remaining_ > 0) {
            return false;
        }
        if (raise_) {
            BOOST_THROW_EXCEPTION(QOException("stopped by the owner"));
        }
        return true;
    }

private:
    int remaining_;
    bool raise_;
};

TEST_F(VectorWrite, OwnerCanStopAWrite) {
    std::vector<double> values(128 * 10, 3.0);
    // The local pointer keeps the owner alive during the write; the connection does not do so
    // itself, as the last part of this test relies on.
    auto owner = std::make_shared<CancelAfter>(2);
    connection_.setOwner(owner);
    connection_.vectorWrite(wavePath, values.data(), QO_VECTOR_ELEMENT_TYPE_DOUBLE, values.size());
    connection_.sync();
    // The owner is asked after each block: it lets the write go on after the first and stops it
    // after the second. A plain cancel makes the write return early without an exception.
    EXPECT_EQ(sentBlocks(sim_.received()).size(), 2u);

    const auto raising = std::make_shared<CancelAfter>(1, true);
    // Here the very first question throws, and the owner's exception must reach the caller of the
    // write.
    connection_.setOwner(raising);
    EXPECT_THROW(
        connection_.vectorWrite(wavePath, values.data(), QO_VECTOR_ELEMENT_TYPE_DOUBLE, values.size()),
        QOException);

    connection_.sync();  // the block queued before the owner raised goes out with this request
    connection_.setOwner(std::make_shared<CancelAfter>(1));  // gone at once: a vanished owner never cancels
    sim_.clearReceived();
    connection_.vectorWrite(wavePath, values.data(), QO_VECTOR_ELEMENT_TYPE_DOUBLE, values.size());
    EXPECT_EQ(blocks(10).size(), 10u);
}

TEST_F(VectorWrite, AWriteWhoseLastBlockIsOutIsNoLongerStopped) {
    // The owner would stop the write at its tenth question: after the last of ten blocks, or while their
    // acknowledgements come in, the server has taken the vector all the same.
    std::vector<double> values(128 * 10, 3.0);
    const auto owner = std::make_shared<CancelAfter>(10, true);
    connection_.setOwner(owner);
    EXPECT_NO_THROW(
        connection_.vectorWrite(wavePath, values.data(), QO_VECTOR_ELEMENT_TYPE_DOUBLE, values.size()));
    EXPECT_EQ(blocks(10).size(), 10u);
}

// Answers for a fake server: vector blocks acknowledged with `code`, status requests with code and status 5.
FakeDataServer::Responder acknowledgeWith(uint16_t code, bool answerBlocks = true) {
    // Each answer repeats the request's reference, so the client can match the two. Block answers
    // carry just the code, status answers the code followed by the status. Any other request, or a
    // block when answerBlocks is false, gets an empty answer, so nothing is written.
    return [code, answerBlocks](const FakeDataServer::Frame& request) {
        FakeDataServer::Answer answer;
        Bytes payload;
        appendLittleEndian<uint16_t>(payload, code);
        if (request.type == 31 && answerBlocks) {
            answer.bytes = frameBytes(32, request.reference, payload);
        } else if (request.type == 33) {
            appendLittleEndian<uint16_t>(payload, 5);
            answer.bytes = frameBytes(34, request.reference, payload);
        }
        return answer;
    };
}

TEST(VectorWriteAcknowledgement, NonZeroResultCodeIsARefusal) {
    FakeDataServer server({}, acknowledgeWith(0x8013));
    ConnectionStateImpl connection;
    connection.connect("127.0.0.1", server.port(), QO_API_LEVEL_5);
    const double value = 1.0;
    try {
        connection.vectorWrite("/v", &value, QO_VECTOR_ELEMENT_TYPE_DOUBLE, 1);
        // Reaching this line means the refusal was swallowed. A try block is used because the test
        // also reads the code from the exception.
        ADD_FAILURE() << "no error";
    } catch (const QOAPIServerException& error) {
        EXPECT_EQ(error.getResultCode(), 0x8013);
    }
    QOVectorWriteStatus_enum status;
    EXPECT_THROW(connection.vectorWriteGetStatus("/v", status), QOAPIServerException);

    // Swaps the answers on the open connection: the same status request that just failed now
    // succeeds and passes the 5 through unchanged.
    server.setResponder(acknowledgeWith(0));
    connection.vectorWriteGetStatus("/v", status);
    EXPECT_EQ(status, 5);
}

TEST(VectorWriteAcknowledgement, MissingAcknowledgementTimesOut) {
    FakeDataServer server({}, acknowledgeWith(0, false));
    ConnectionStateImpl connection;
    connection.connect("127.0.0.1", server.port(), QO_API_LEVEL_5);
    // Only the reply time-out is shortened, to keep the test quick; the other time-outs keep their
    // defaults. The connection is made before that, so its own exchange is not held to 100 ms.
    connection.setTimeouts(ClientTimeouts{.reply = std::chrono::milliseconds(100)});
    const double value = 1.0;
    EXPECT_THROW(connection.vectorWrite("/v", &value, QO_VECTOR_ELEMENT_TYPE_DOUBLE, 1),
                 QOAPITimeoutException);
}

}  // namespace
}  // namespace kelvor::test
