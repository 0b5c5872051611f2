/*
 * Checks that a simulated data server misbehaves exactly as told, and that bad input or many
 * clients at once do not disturb other connections. A typical test arms a fault through the server
 * object, sends a request through a client and then looks at the reply type, the raw bytes or the
 * end of the connection. Replies are matched to requests by tag through awaitReply, while read and
 * readChunk take what comes next on the stream. A fault has to be armed before the traffic it
 * should hit.
 */
#include "client/LittleEndian.hpp"
#include "client/QOSamples.hpp"
#include "support/SimProtocolClient.hpp"
#include "support/SimulatedDataServer.hpp"

#include <gtest/gtest.h>

namespace kelvor::test {
namespace {

using namespace std::chrono_literals;

class SimulatorFaultsTest : public ::testing::Test {
protected:
    // The server comes before the client because the client needs its port, and so the client is
    // also destroyed first. The single JXRAWG appears as dev1001 with a clockbase of 60e6, unlike
    // the 210e6 of a server started without options.
    SimulatedDataServer server{{"--device", "JXRAWG"}};
    SimProtocolClient client{server.port()};
    void SetUp() override { client.handshake(); }

    // Returns the tag without waiting. An undisturbed get is answered twice under that tag: a
    // count reply of type 6, then the value of type 15.
    std::uint16_t getRequest() { return client.request(4, "/dev1001/clockbase"); }
};

TEST_F(SimulatorFaultsTest, ArmedReplyFaultsHitOnlyTheNextRequest) {
    server.replyNextWithError(0x8014);
    const auto refused = client.awaitReply(getRequest());
    EXPECT_EQ(refused.type, 16);
    EXPECT_EQ(readLittleEndian<std::uint16_t>(refused.payload.data()), 0x8014);

    server.replyNextWithType(99);
    const auto tag = getRequest();
    EXPECT_EQ(client.awaitReply(tag).type, 99);  // the count reply, retyped
    EXPECT_EQ(client.awaitReply(tag).type, 15);  // the value follows as usual

    // With the reply gone, awaitReply runs into its 300 ms limit and throws. The getDouble that
    // follows shows that the session survives and later requests are answered.
    server.dropNextReply();
    const auto dropped = getRequest();
    EXPECT_THROW(client.awaitReply(dropped, 300ms), std::runtime_error);
    EXPECT_DOUBLE_EQ(client.getDouble("/dev1001/clockbase"), 60e6);
}

TEST_F(SimulatorFaultsTest, RecordsTheRequestBytesExactly) {
    // Drops the handshake bytes from the record, because the comparison below expects one whole
    // frame and nothing before it.
    server.clearReceived();
    const auto tag = client.request(8, "/dev1001/oscs/1/freq", SimPayload().put(2.5).bytes());
    // The answer shows that the request has arrived in full; comparing earlier could meet a record
    // that is still filling.
    client.awaitReply(tag);
    SimPayload body;
    body.putString("/dev1001/oscs/1/freq").put(2.5);
    EXPECT_EQ(server.received(), frame(8, tag, body.bytes()));
}

// Does without the fixture, whose SetUp would finish the handshake before a fault could be armed.
TEST(SimulatorHandshakeFaultsTest, FaultsArmedBeforeAClientConnectsApplyToItsHandshake) {
    SimulatedDataServer server;
    server.replyNextWithType(5);
    SimProtocolClient client(server.port());
    client.readLine();
    client.sendRaw(std::string("proto bin v4 r38985\n"));
    const auto ack = client.read();
    ASSERT_TRUE(ack);
    EXPECT_EQ(ack->type, 5);
    // 20 is the length of the protocol line with its newline, so the record must hold that line
    // and nothing else.
    EXPECT_EQ(server.received(20),
              std::vector<std::uint8_t>({'p', 'r', 'o', 't', 'o', ' ', 'b', 'i', 'n', ' ',
                                         'v', '4', ' ', 'r', '3', '8', '9', '8', '5', '\n'}));
}

TEST_F(SimulatorFaultsTest, SplitsAWriteAtTheGivenOffsets) {
    // The offsets count from the start of the write: a cut at 5 and one at 13 give pieces of 5 and
    // 13 - 5 = 8 bytes. The pause keeps them apart, so that each readChunk sees one piece.
    server.splitNextWrite({5, 13}, 300ms);
    const auto tag = getRequest();
    auto bytes = client.readChunk();
    EXPECT_EQ(bytes.size(), 5u);
    const auto second = client.readChunk();
    EXPECT_EQ(second.size(), 8u);
    bytes.insert(bytes.end(), second.begin(), second.end());
    // The count reply takes 16 bytes, a 12-byte header and a 4-byte count, so 3 are still due.
    // They may come in several chunks or together with the start of the value reply, hence "at
    // least 16".
    while (bytes.size() < 16) {
        const auto more = client.readChunk();
        ASSERT_FALSE(more.empty());
        bytes.insert(bytes.end(), more.begin(), more.end());
    }
    // The pieces put together are the count reply, whole.
    EXPECT_EQ(readLittleEndian<std::uint16_t>(bytes.data()), 6);
    // The header holds the type at byte 0, the total length including the header at byte 4 and the
    // tag at byte 8.
    EXPECT_EQ(readLittleEndian<std::uint32_t>(bytes.data() + 4), 16u);
    EXPECT_EQ(readLittleEndian<std::uint16_t>(bytes.data() + 8), tag);
}

TEST_F(SimulatorFaultsTest, ChunkedWritesKeepEveryMessageIntact) {
    // At one byte per write, the client has to put headers and payloads together from many reads
    // before getDouble can return.
    server.chunkWrites(1, 0ms);
    EXPECT_DOUBLE_EQ(client.getDouble("/dev1001/oscs/0/freq"), 100000.0);
    server.chunkWrites(0);
    EXPECT_EQ(client.getBytes("/dev1001/features/devtype"), "JXRAWG");
}

TEST_F(SimulatorFaultsTest, StalledOutputIsSentOnResume) {
    server.stall();
    const auto tag = getRequest();
    // Nothing may arrive while output is stalled, and the request stays pending: its count reply
    // comes after resume without a second request.
    EXPECT_FALSE(client.read(300ms));
    server.resume();
    EXPECT_EQ(client.awaitReply(tag).type, 6);
}

TEST_F(SimulatorFaultsTest, SendsGivenBytesAndAnImpossibleLength) {
    server.send({'a', 'b', 'c'});
    EXPECT_EQ(client.readChunk(), (std::vector<std::uint8_t>{'a', 'b', 'c'}));
    server.sendBadLength();
    const auto header = client.readChunk();
    ASSERT_EQ(header.size(), 12u);
    // The length field counts the 12 header bytes too, so a total of 4 cannot belong to any
    // message.
    EXPECT_EQ(readLittleEndian<std::uint32_t>(header.data() + 4), 4u);
}

TEST_F(SimulatorFaultsTest, ResetAndCloseEndTheConnection) {
    server.resetConnection();
    EXPECT_TRUE(client.closedByPeer());
    // A reset ends the connection but not the server, so a fresh client can still connect and give
    // closeConnection something to close.
    SimProtocolClient second(server.port());
    second.handshake();
    server.closeConnection();
    EXPECT_TRUE(second.closedByPeer());
    EXPECT_THROW(server.send({1}), std::runtime_error);  // nobody left to send to
}

TEST_F(SimulatorFaultsTest, InvertsTheTimeStampOfTheNextSample) {
    client.subscribe("/dev1001/demods/0/sample");
    const auto before = client.read();
    ASSERT_TRUE(before);
    const auto first = decodeValue(*before);
    // Starts from the last sample of the first event, at index count - 1, since one event can
    // carry several. The time stamp is the first field of a sample.
    std::uint64_t previous =
        readLittleEndian<std::uint64_t>(first.data.data() + (first.count - 1) * sizeof(QODemodSample));
    server.invertNextTimestamp("/dev1001/demods/0/sample");
    bool inverted = false;
    for (int events = 0; events < 20 && !inverted; ++events) {
        const auto message = client.read();
        ASSERT_TRUE(message);
        const auto value = decodeValue(*message);
        for (std::uint32_t i = 0; i < value.count; ++i) {
            const auto timestamp =
                readLittleEndian<std::uint64_t>(value.data.data() + i * sizeof(QODemodSample));
            // Once set, the flag stays set, though later samples run forward again. Because
            // previous carries over from event to event, a step back between two events is noticed
            // as well.
            inverted = inverted || timestamp < previous;
            previous = timestamp;
        }
    }
    EXPECT_TRUE(inverted);
}

TEST_F(SimulatorFaultsTest, RefusesTheNextVectorBlock) {
    server.refuseNextVectorBlock();
    SimPayload block;
    // One complete block: total length 1, offset 0, one element, element type 0 and the element
    // itself, 7. Sent again unchanged it is accepted, so the first refusal came from the fault.
    block.put<std::uint64_t>(1)
        .put<std::uint64_t>(0)
        .put<std::uint32_t>(1)
        .put<std::uint8_t>(0)
        .put<std::uint8_t>(7);
    const auto refused = client.awaitReply(client.request(31, "/dev1001/awgs/0/elf/data", block.bytes()));
    EXPECT_EQ(refused.type, 16);
    EXPECT_EQ(client.awaitReply(client.request(31, "/dev1001/awgs/0/elf/data", block.bytes())).type, 32);
}

TEST_F(SimulatorFaultsTest, InstrumentChangesANodeOnItsOwn) {
    // Not the status time: that one ticks on its own.
    client.subscribe("/dev1001/status/echoread");
    server.setNode("/dev1001/status/echoread", "12345");
    const auto event = client.read();
    ASSERT_TRUE(event);
    EXPECT_EQ(readLittleEndian<std::int64_t>(decodeValue(*event).data.data() + 8), 12345);
    EXPECT_THROW(server.setNode("/dev1001/nosuchnode", "1"), std::runtime_error);
}

// Bad input from one client ends that client's connection, with a log line; the others are served on.
TEST(SimulatorBadInputTest, ClosesOnlyTheOffendingConnection) {
    SimulatedDataServer server;
    std::vector<std::unique_ptr<SimProtocolClient>> good;
    // These clients connect before the bad ones and stay connected throughout, so the reads at the
    // end show whether any of them suffered.
    for (int i = 0; i < 4; ++i) {
        good.push_back(std::make_unique<SimProtocolClient>(server.port()));
        good.back()->handshake();
    }
    auto header = [](std::uint16_t type, std::uint32_t total) {
        std::vector<std::uint8_t> bytes(12, 0);
        writeLittleEndian(bytes.data(), type);
        writeLittleEndian(bytes.data() + 4, total);
        return bytes;
    };
    // The header still states the full length while the last 3 bytes are missing, so the server
    // goes on waiting until the stream ends. That is why this case needs endStream.
    auto truncated = frame(4, 1, SimPayload().putString("/dev1001/clockbase").bytes());
    truncated.resize(truncated.size() - 3);
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        bool endStream;  // the client stops sending after the bytes
        const char* logged;
    };
    // In the first case the length is read from bytes 4 to 7, "/ind", which is 0x646E692F or
    // 1684957487. The space after 3 and 13 in the expected text keeps longer numbers with the same
    // start from matching.
    const std::vector<Case> cases = {
        {"garbage",
         {'G', 'E', 'T', ' ', '/', 'i', 'n', 'd', 'e', 'x', ' ', 'H', 'T', 'T', 'P', '/'},
         false,
         "impossible message length 1684957487"},
        {"length below the header", header(4, 3), false, "impossible message length 3 "},
        {"length beyond any message", header(4, 0xFFFFFFFF), false, "impossible message length 4294967295"},
        {"path longer than the message", header(4, 13), false, "impossible message length 13 "},
        {"unknown request", frame(999, 1, SimPayload().putString("/x").bytes()), false,
         "unknown request type 999"},
        {"short payload",
         frame(8, 1, SimPayload().putString("/dev1001/oscs/0/freq").put<std::uint16_t>(1).bytes()), false,
         "malformed request"},
        {"truncated message", truncated, true, "truncated message"},
    };
    for (const auto& c : cases) {
        SimProtocolClient bad(server.port());
        bad.handshake();
        bad.sendRaw(c.bytes);
        if (c.endStream) {
            bad.finishSending();
        }
        EXPECT_TRUE(bad.closedByPeer()) << c.what;
        EXPECT_TRUE(server.waitForLog(c.logged)) << c.what << "\n" << server.log();
    }
    for (auto& client : good) {
        EXPECT_DOUBLE_EQ(client->getDouble("/dev1001/clockbase"), 210e6);
    }
}

TEST(SimulatorBadInputTest, ServesManyClientsAtOnce) {
    SimulatedDataServer server;
    std::vector<std::unique_ptr<SimProtocolClient>> clients;
    for (int i = 0; i < 6; ++i) {
        clients.push_back(std::make_unique<SimProtocolClient>(server.port()));
        clients.back()->handshake();
        clients.back()->subscribe("/dev1001/demods/0/sample");
    }
    EXPECT_EQ(server.sessionsAccepted(6), 6u);
    for (auto& client : clients) {
        const auto event = client->read();
        ASSERT_TRUE(event);
        EXPECT_EQ(decodeValue(*event).valueType, 3);
    }
}

}  // namespace
}  // namespace kelvor::test
