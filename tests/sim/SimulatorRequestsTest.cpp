/*
 * Checks the answers of the simulated data server request by request: handshakes, node listings,
 * reads, writes, refusals, subscriptions, device connections and vector transfers. Requests go out
 * with a numeric type and a tag, and awaitReply returns the answers to that tag in order. Events
 * carry no tag of a request and are fetched with read, or with takeSetAside if they came in while
 * a reply was awaited. Expected values are spelled out as types and byte offsets, so these tests
 * also record the message layouts a client has to decode.
 */
#include "client/LittleEndian.hpp"
#include "support/SimProtocolClient.hpp"
#include "support/SimulatedDataServer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <set>

namespace kelvor::test {
namespace {

// Yields the result code in the first two payload bytes of an error reply, type 16. A payload that
// is too short gives 0, which no caller expects, so the comparison there fails as well instead of
// reading past the end.
std::uint16_t errorCode(const SimMessage& reply) {
    EXPECT_EQ(reply.type, 16);
    return reply.payload.size() >= 2 ? readLittleEndian<std::uint16_t>(reply.payload.data()) : 0;
}

class SimulatorRequestsTest : public ::testing::Test {
protected:
    // Devices are numbered in the order of the options: KX2LI becomes dev1001 with a clockbase of
    // 210e6, JXRAWG becomes dev1002 with 60e6. The server is a member, so nodes written or devices
    // disconnected in one test do not carry over to the next.
    SimulatedDataServer server{{"--device", "KX2LI", "--device", "JXRAWG"}};
    SimProtocolClient client{server.port()};
    void SetUp() override { client.handshake(); }
};

TEST(SimulatorHandshakeTest, GreetsAsTheCurrentServerAndAcknowledgesTheProtocolLine) {
    SimulatedDataServer server;
    SimProtocolClient client(server.port());
    // The greeting arrives as a text line before the client has sent anything; binary messages
    // start with the acknowledgement of the protocol line. The third group of the pattern is the
    // revision.
    const std::string hello = client.readLine();
    std::smatch match;
    ASSERT_TRUE(
        std::regex_match(hello, match, std::regex("qoDataServer V([0-9]+)\\.([0-9]+) revision ([0-9]+).*")))
        << hello;
    EXPECT_GE(std::stoul(match[3]), 27000u);
    client.sendRaw(std::string("proto bin r38985\n"));
    const auto ack = client.read();
    ASSERT_TRUE(ack);
    EXPECT_EQ(ack->type, 1);
    EXPECT_EQ(ack->reference, 0);
    EXPECT_DOUBLE_EQ(client.getDouble("/dev1001/clockbase"), 210e6);
}

TEST(SimulatorHandshakeTest, LegacyServerSendsValuesWithoutTimeStamps) {
    SimulatedDataServer server({"--hello", "legacy", "--revision", "34346"});
    SimProtocolClient client(server.port());
    // rfind with position 0 can match at the very start only, so this is a test for the prefix.
    EXPECT_EQ(client.handshake("proto bin\n").rfind("qoServer V", 0), 0u);
    const auto tag = client.request(4, "/dev1001/oscs/0/freq");
    EXPECT_EQ(client.awaitReply(tag).type, 6);
    // The second reply under the same tag is the value. Type 1 is a plain double with no time
    // stamp in front of it.
    EXPECT_EQ(decodeValue(client.awaitReply(tag)).valueType, 1);
    // The legacy synchronisation lists the devices in capitals.
    EXPECT_EQ(client.list("", 0), "DEV1001\nQO\n");
}

TEST(SimulatorHandshakeTest, AnUnknownProtocolLineEndsTheConnectionWithALogLine) {
    SimulatedDataServer server;
    SimProtocolClient client(server.port());
    client.readLine();
    client.sendRaw(std::string("proto xml\n"));
    EXPECT_TRUE(client.closedByPeer());
    EXPECT_TRUE(server.waitForLog("unknown protocol line 'proto xml'")) << server.log();
}

TEST_F(SimulatorRequestsTest, ListsWhatFeatureDetectionAndTheSessionDialogAsk) {
    // The flags decide the form of a listing. Here 3 gives the whole subtree with full paths,
    // branches included, and a branch stands directly before its first child. 2 gives a single
    // level, and 15 gives nodes such as rate without the branches and without the samples.
    const std::string tree = client.list("/dev1001", 3);
    EXPECT_NE(tree.find("/dev1001/demods/0\n/dev1001/demods/0/adcselect\n"), std::string::npos) << tree;
    EXPECT_NE(tree.find("/dev1001/demods/5/sample\n"), std::string::npos);
    EXPECT_EQ(tree.find("/dev1002"), std::string::npos);
    // Paths are matched without regard to case and a slash at the end is accepted, but the answer
    // comes in lower case.
    EXPECT_EQ(client.list("/QO/DEVICES/", 2), "/qo/devices/connected\n/qo/devices/visible\n");
    EXPECT_EQ(client.list("/", 2), "/dev1001\n/dev1002\n/qo\n");
    const std::string settings = client.list("/dev1001", 15);
    EXPECT_NE(settings.find("/dev1001/demods/0/rate\n"), std::string::npos);
    EXPECT_EQ(settings.find("sample"), std::string::npos);
    EXPECT_EQ(settings.find("/dev1001/demods/0\n"), std::string::npos);
}

TEST_F(SimulatorRequestsTest, ReadsTheNodesFeatureDetectionReads) {
    EXPECT_DOUBLE_EQ(client.getDouble("/dev1001/clockbase"), 210e6);
    EXPECT_DOUBLE_EQ(client.getDouble("/dev1002/clockbase"), 60e6);
    EXPECT_EQ(client.getBytes("/dev1001/features/devtype"), "KX2LI");
    EXPECT_EQ(client.getBytes("/DEV1002/FEATURES/DEVTYPE"), "JXRAWG");
    EXPECT_EQ(client.getBytes("/dev1002/system/activeinterface"), "1GbE");
    EXPECT_EQ(client.getBytes("/qo/devices/connected"), "dev1001,dev1002");
    // Reading the branch /qo/devices itself gives one JSON text with an entry for each device,
    // keyed by its serial in lower case.
    EXPECT_NE(client.getBytes("/qo/devices").find("\"dev1002\":{\"DEVTYPE\":\"JXRAWG\""), std::string::npos);
}

TEST_F(SimulatorRequestsTest, SetsAndReadsBackWithTheInstrumentsRules) {
    struct Case {
        const char* path;
        bool asDouble;
        double written;
        double readBack;
    };
    // Each row writes to a node of its own, so the rows do not depend on each other. The value is
    // read back as a double even from integer nodes, which lets one comparison serve all of them.
    const Case cases[] = {
        {"/dev1001/oscs/0/freq", true, 123456.5, 123456.5},
        {"/dev1001/oscs/1/freq", false, 2000, 2000},   // an integer into a double node
        {"/dev1001/demods/1/order", true, 2.6, 3},     // a double into an integer node rounds
        {"/dev1001/demods/1/rate", true, 1e9, 1.6e6},  // clamped to the instrument's range
        // Clamped to the node's range, then the nearest time constant of the family's codes.
        {"/dev1001/demods/2/timeconstant", true, -1, 9.9999864846779907e-07},
    };
    for (const auto& c : cases) {
        if (c.asDouble) {
            client.setDouble(c.path, c.written);
        } else {
            // Sends a real integer request, so that the conversion to the node's type happens in
            // the server and not in the client.
            client.setInteger(c.path, static_cast<std::int64_t>(c.written));
        }
        EXPECT_DOUBLE_EQ(client.getDouble(c.path), c.readBack) << c.path;
    }
}

TEST_F(SimulatorRequestsTest, SetRepliesEchoEveryNodeWritten) {
    // The wildcard makes one request write several nodes. The reply of type 10 says how many, and
    // that many value replies follow under the same tag, here in the order of the demodulator
    // index.
    const auto tag = client.request(8, "/dev1001/demods/*/timeconstant", SimPayload().put(0.5).bytes());
    const auto count = client.awaitReply(tag);
    ASSERT_EQ(count.type, 10);
    // KX2LI: six demodulators with nodes.
    ASSERT_EQ(readLittleEndian<std::uint32_t>(count.payload.data()), 6u);
    for (int i = 0; i < 6; ++i) {
        const auto value = decodeValue(client.awaitReply(tag));
        EXPECT_EQ(value.valueType, 1);
        EXPECT_EQ(value.path, "/dev1001/demods/" + std::to_string(i) + "/timeconstant");
        // The time constant the instrument applies (its nearest code to 0.5 s).
        EXPECT_DOUBLE_EQ(readLittleEndian<double>(value.data.data()), 0.49990403638127956);
    }
    // A byte array: the echo is an integer record holding the byte count after two bytes.
    const std::string address = "10.0.0.7";
    SimPayload bytes;
    // A byte array is sent as a 32-bit length followed by the characters, here 8 and then 8 bytes.
    bytes.put<std::uint32_t>(static_cast<std::uint32_t>(address.size()));
    for (char c : address) {
        bytes.put(c);
    }
    const auto byteTag = client.request(9, "/dev1002/system/nics/0/ip4", bytes.bytes());
    ASSERT_EQ(client.awaitReply(byteTag).type, 10);
    const auto echo = decodeValue(client.awaitReply(byteTag));
    EXPECT_EQ(echo.valueType, 2);
    EXPECT_EQ(readLittleEndian<std::uint64_t>(echo.data.data() + 2), address.size());
    EXPECT_EQ(client.getBytes("/dev1002/system/nics/0/ip4"), address);
}

TEST_F(SimulatorRequestsTest, RefusesWhatCannotBeServedWithTheResultCode) {
    struct Case {
        std::uint16_t type;
        const char* path;
        std::vector<std::uint8_t> payload;
        std::uint16_t code;
    };
    // The codes fall into groups: 0x4003 for a path that does not exist, 0x8013 for writing a node
    // that can only be read, and 0x801A for a value of the wrong kind, such as bytes into a number
    // or a number into a byte array.
    const Case cases[] = {
        {4, "/dev1001/nosuchnode", {}, 0x4003},
        {4, "/dev9999/clockbase", {}, 0x4003},
        {8, "/dev1001/nosuchnode", SimPayload().put(1.0).bytes(), 0x4003},
        {8, "/dev1001/clockbase", SimPayload().put(1.0).bytes(), 0x8013},
        {7, "/dev1001/demods/0/sample", SimPayload().put<std::int64_t>(1).bytes(), 0x8013},
        {9, "/dev1001/demods/0/rate", SimPayload().put<std::uint32_t>(1).put('x').bytes(), 0x801A},
        {8, "/dev1002/system/nics/0/ip4", SimPayload().put(1.0).bytes(), 0x801A},
        {11, "/dev1001/nosuchnode", {}, 0x4003},
        {4, "/dev1001/scopes/0/wave", {}, 0x801C},  // a shot is read as events
    };
    for (const auto& c : cases) {
        EXPECT_EQ(errorCode(client.awaitReply(client.request(c.type, c.path, c.payload))), c.code)
            << "request " << c.type << " " << c.path;
    }
    // Every "not found" answer is kept, for a test of what a client asked the instrument for.
    EXPECT_EQ(server.control("notfound"), "4 /dev1001/nosuchnode /dev9999/clockbase");
    // The session goes on.
    EXPECT_DOUBLE_EQ(client.getDouble("/dev1001/clockbase"), 210e6);
}

TEST_F(SimulatorRequestsTest, GetValueAsPollDataAnswersWithACountAndAnEvent) {
    const auto tag = client.request(5, "/dev1001/demods/0");
    const auto count = client.awaitReply(tag);
    ASSERT_EQ(count.type, 6);
    // Only the count carries the tag. The values follow as events with reference 0, so they have
    // to be taken with read, exactly as many as announced, or the rest would be left in the stream
    // for whoever reads next.
    const auto nodes = readLittleEndian<std::uint32_t>(count.payload.data());
    std::set<std::string> paths;
    for (std::uint32_t i = 0; i < nodes; ++i) {
        const auto event = client.read();
        ASSERT_TRUE(event);
        EXPECT_EQ(event->type, 15);
        EXPECT_EQ(event->reference, 0);
        const auto value = decodeValue(*event);
        paths.insert(value.path);
        if (value.path == "/dev1001/demods/0/sample") {
            EXPECT_EQ(value.valueType, 3);
            ASSERT_EQ(value.data.size(), 64u);
            // x follows the 8-byte time stamp. The expected value is 0.5 / sqrt(2), about 0.35355,
            // with a tolerance because it is a computed signal.
            EXPECT_NEAR(readLittleEndian<double>(value.data.data() + 8), 0.5 / std::sqrt(2.0), 1e-9);  // x
        }
    }
    // The set drops duplicates, so equal sizes mean that no node was reported twice.
    EXPECT_EQ(paths.size(), nodes);
    EXPECT_TRUE(paths.count("/dev1001/demods/0/rate"));
}

TEST_F(SimulatorRequestsTest, AsynchronousRequestsAreAnsweredByAnAsyncReplyEvent) {
    // The frame is built by hand with tag 0, because the answer is not matched by tag. The number
    // 4711 after the path takes that role and comes back in the event.
    client.sendRaw(frame(28, 0, [] {
        SimPayload body;
        body.putString("/dev1001/status/echoread").put<std::uint32_t>(4711);
        return body.bytes();
    }()));
    const auto reply = client.read();
    ASSERT_TRUE(reply);
    const auto value = decodeValue(*reply);
    EXPECT_EQ(value.valueType, 50);
    EXPECT_EQ(value.path, "/qo/asyncreply");
    ASSERT_EQ(value.data.size(), 24u);
    // The last 8 of the 24 bytes hold the command at 16, the result code at 18, where 0 means
    // success, and the client's own number at 20.
    EXPECT_EQ(readLittleEndian<std::uint16_t>(value.data.data() + 16), 4);  // asynchronous subscribe
    EXPECT_EQ(readLittleEndian<std::uint16_t>(value.data.data() + 18), 0);
    EXPECT_EQ(readLittleEndian<std::uint32_t>(value.data.data() + 20), 4711u);
    // The subscription is in place: the echo node reports what is written to its partner.
    client.setInteger("/dev1001/status/echowrite", 99);
    // The echo event may arrive before or after the reply that setInteger waits for. In the first
    // case it has been set aside, in the second it is still to be read, so both places are looked
    // at.
    const auto events = client.takeSetAside();
    const auto echo = events.empty() ? client.read() : std::optional<SimMessage>(events.front());
    ASSERT_TRUE(echo);
    const auto echoed = decodeValue(*echo);
    EXPECT_EQ(echoed.path, "/dev1001/status/echoread");
    EXPECT_EQ(echoed.valueType, 33);
    EXPECT_EQ(readLittleEndian<std::int64_t>(echoed.data.data() + 8), 99);
}

TEST_F(SimulatorRequestsTest, UpdateAndSyncAreAcknowledged) {
    EXPECT_EQ(client.awaitReply(client.request(17, "")).type, 18);
    EXPECT_EQ(client.awaitReply(client.request(26, "")).type, 27);
}

TEST_F(SimulatorRequestsTest, DevicesConnectAndDisconnectWithTreeChangeEvents) {
    client.subscribe("/qo/treechanged");
    // A connect request has no path. Its body is three strings: the serial, the interface and a
    // third one left empty here.
    auto connect = [&](const std::string& serial, const std::string& interface) {
        SimPayload body;
        body.putString(serial).putString(interface).putString("");
        return client.awaitReply(client.requestWithoutPath(22, body.bytes()));
    };
    EXPECT_EQ(errorCode(connect("dev4242", "USB")), 0x8014);
    EXPECT_EQ(errorCode(connect("dev1001", "1GbE")), 0x8016);

    // Disconnecting removes the device from the connected list, from the root listing and from the
    // tree, so a read of its clockbase ends in 0x4003 until it is connected again.
    const auto gone =
        client.awaitReply(client.requestWithoutPath(24, SimPayload().putString("dev1002").bytes()));
    EXPECT_EQ(gone.type, 25);
    const auto removed = client.read();
    ASSERT_TRUE(removed);
    EXPECT_EQ(decodeValue(*removed).valueType, 48);
    EXPECT_EQ(client.getBytes("/qo/devices/connected"), "dev1001");
    EXPECT_EQ(client.list("/", 2), "/dev1001\n/qo\n");
    EXPECT_EQ(errorCode(client.awaitReply(client.request(4, "/dev1002/clockbase"))), 0x4003);

    // The serial is given in capitals, yet the event names the node in lower case. The device was
    // on 1GbE before; now INTERFACES still lists both and INTERFACE names the one in use.
    EXPECT_EQ(connect("DEV1002", "USB").type, 23);
    const auto added = client.read();
    ASSERT_TRUE(added);
    const auto change = decodeValue(*added);
    EXPECT_EQ(readLittleEndian<std::uint32_t>(change.data.data() + 8), 1u);  // added
    // After an 8-byte time stamp and the 32-bit action comes the path, ended by a zero byte, which
    // EXPECT_STREQ relies on.
    EXPECT_STREQ(reinterpret_cast<const char*>(change.data.data() + 12), "/dev1002");
    EXPECT_NE(client.getBytes("/qo/devices").find("\"INTERFACES\":\"1GbE,USB\",\"INTERFACE\":\"USB\""),
              std::string::npos);
    EXPECT_DOUBLE_EQ(client.getDouble("/dev1002/clockbase"), 60e6);
}

TEST_F(SimulatorRequestsTest, VectorWritesAreAcknowledgedStoredAndStreamed) {
    const std::string path = "/dev1002/awgs/0/waveform/waves/1";
    client.subscribe(path);
    // Sends one block of a transfer and returns its reply. Total and offset count elements, not
    // bytes, and the type byte 1 goes with the 16-bit elements written here.
    auto sendBlock = [&](std::uint64_t total, std::uint64_t offset,
                         const std::vector<std::uint16_t>& elements) {
        SimPayload body;
        body.put(total).put(offset).put<std::uint32_t>(static_cast<std::uint32_t>(elements.size()));
        body.put<std::uint8_t>(1);
        for (auto e : elements) {
            body.put(e);
        }
        return client.awaitReply(client.request(31, path, body.bytes()));
    };
    auto status = [&] {
        const auto reply = client.awaitReply(client.request(33, path));
        EXPECT_EQ(reply.type, 34);
        return readLittleEndian<std::uint16_t>(reply.payload.data() + 2);
    };
    // Elements 0 to 2 of 5 leave the transfer open with status 1. The next block starts at offset
    // 3 and brings the last two, 3 + 2 = 5, so the status falls to 0.
    const auto first = sendBlock(5, 0, {1, 2, 3});
    EXPECT_EQ(first.type, 32);
    EXPECT_EQ(readLittleEndian<std::uint16_t>(first.payload.data()), 0);
    EXPECT_EQ(status(), 1);  // in progress
    EXPECT_EQ(sendBlock(5, 3, {4, 5}).type, 32);
    EXPECT_EQ(status(), 0);
    // The subscriber gets one event for the finished vector and none for the first block. It has
    // been set aside by now, as the status reply was awaited after the last block.
    const auto events = client.takeSetAside();
    ASSERT_EQ(events.size(), 1u);
    const auto vector = decodeValue(events.front());
    EXPECT_EQ(vector.valueType, 67);
    EXPECT_EQ(readLittleEndian<std::uint64_t>(vector.data.data() + 22), 10u);  // bytes
    // The elements start at byte 42. Five of them at 2 bytes each make the 10 bytes above, and the
    // last one lies 4 * 2 = 8 bytes further on.
    EXPECT_EQ(readLittleEndian<std::uint16_t>(vector.data.data() + 42 + 8), 5);
    // The transfer ended with the fifth element, so a block with offset 4 has nothing to attach
    // to. The refusal also shows in the node's status, which turns to 2.
    EXPECT_EQ(errorCode(sendBlock(5, 4, {1})), 0x800F);  // no transfer to continue
    EXPECT_EQ(status(), 2);
    // The block itself is well formed, with one element of one byte; it is refused because the
    // node holds a single number and takes no vector.
    EXPECT_EQ(errorCode(client.awaitReply(client.request(31, "/dev1001/oscs/0/freq",
                                                         SimPayload()
                                                             .put<std::uint64_t>(1)
                                                             .put<std::uint64_t>(0)
                                                             .put<std::uint32_t>(1)
                                                             .put<std::uint8_t>(0)
                                                             .put<std::uint8_t>(0)
                                                             .bytes()))),
              0x801A);
}

}  // namespace
}  // namespace kelvor::test
