/*
 * Runs a real ConnectionStateImpl against a SimulatedDataServer on the loopback address. One group
 * of checks compares the exact request bytes the simulator received and the values read back; the
 * others make the simulator refuse, drop, stall or reset and check which exception the client
 * raises. Each test opens its own SimulatorSession, which has finished connecting when its
 * constructor returns.
 */
#include "ClientFixture.hpp"
#include "support/SimulatedDataServer.hpp"

#include <algorithm>

namespace kelvor {
namespace {

using namespace test;

constexpr const char* device = SimulatedDataServer::defaultSerial;

std::string node(const std::string& relative) {
    return "/" + std::string(device) + "/" + relative;
}

// The simulator is declared before the client, so it is there with its port before the client
// connects and is destroyed after it.
struct SimulatorSession {
    explicit SimulatorSession(std::vector<std::string> arguments = {},
                              QOAPIVersion_enum level = QO_API_LEVEL_5)
        : simulator(std::move(arguments)), client(patientTimeouts()) {
        client.connect("127.0.0.1", simulator.port(), level);
    }
    // The request bytes the simulator received for one call, handshake and earlier traffic left out.
    Bytes requestBytes(const std::function<void()>& call) {
        simulator.clearReceived();
        call();
        return simulator.received();
    }

    SimulatedDataServer simulator;
    ConnectionStateImpl client;
};

TEST(SimulatorCatalogue, RequestsAreByteExactAndRepliesAreRead) {
    SimulatorSession session;
    ConnectionStateImpl& client = session.client;
    // Follows the client's request counter, which stands at 1 in the first request after the
    // handshake. It must go up once for each request, compared or not, or all later comparisons
    // fail.
    std::uint16_t tag = 0;

    std::vector<std::string> nodes;
    EXPECT_EQ(session.requestBytes([&] { client.listNodes(node(""), 0, nodes); }),
              frameBytes(2, ++tag, pathBody(node("")) + le<std::uint32_t>(0)));
    EXPECT_FALSE(nodes.empty());

    double clockbase = 0;
    EXPECT_EQ(session.requestBytes([&] { client.getDouble(node("clockbase").c_str(), clockbase); }),
              frameBytes(4, ++tag, pathBody(node("clockbase"))));
    EXPECT_EQ(clockbase, 210e6);

    const std::string frequency = node("oscs/0/freq");
    EXPECT_EQ(session.requestBytes(
                  [&] { client.setDouble(frequency.c_str(), 12345.5, ConnectionState::SET_ACKNOWLEDGED); }),
              frameBytes(8, ++tag, pathBody(frequency) + le(12345.5)));
    double value = 0;
    client.getDouble(frequency.c_str(), value);
    // The read above used up a number although its bytes were not compared.
    ++tag;
    EXPECT_EQ(value, 12345.5);

    const std::string order = node("demods/1/order");
    EXPECT_EQ(
        session.requestBytes([&] { client.setInteger(order.c_str(), 4, ConnectionState::SET_SYNCHRONISED); }),
        frameBytes(19, ++tag, pathBody(order) + le<std::int64_t>(4)));
    std::int64_t integer = 0;
    client.getInteger(order.c_str(), integer);
    ++tag;
    EXPECT_EQ(integer, 4);

    const std::string sample = node("demods/0/sample");
    EXPECT_EQ(session.requestBytes([&] { client.subscribe(sample.c_str(), true); }),
              frameBytes(11, ++tag, pathBody(sample)));
    EXPECT_EQ(session.requestBytes([&] { client.subscribe(sample.c_str(), false); }),
              frameBytes(13, ++tag, pathBody(sample)));
    EXPECT_EQ(session.requestBytes([&] { client.update(); }), frameBytes(17, ++tag, {}));
    EXPECT_EQ(session.requestBytes([&] { client.getValueAsPollData(frequency.c_str()); }),
              frameBytes(5, ++tag, pathBody(frequency)));
    // The body is three length-prefixed strings, the device without a leading slash; the null
    // argument goes out as an empty string.
    EXPECT_EQ(session.requestBytes([&] { client.connectDevice(device, "USB", nullptr); }),
              frameBytes(22, ++tag, pathBody(device) + pathBody("USB") + pathBody("")));
}

TEST(SimulatorCatalogue, RefusalsAndLostRepliesRaiseTheirKinds) {
    SimulatorSession session;
    ConnectionStateImpl& client = session.client;
    double value = 0;
    const std::string frequency = node("oscs/0/freq");

    // The simulator's code comes back in the exception in decimal: 0x8013 is 32787.
    session.simulator.replyNextWithError(0x8013);
    expectError([&] { client.getDouble(frequency.c_str(), value); }, kind<QOAPIServerException>(),
                "QOAPIServerException with status code: 32787. Attempt to set a read-only node");
    session.simulator.replyNextWithType(12);
    expectError([&] { client.getDouble(frequency.c_str(), value); }, kind<QOAPICommandException>(),
                "QOAPICommandException with status code: 32782. Command internally failed");
    session.simulator.dropNextReply();
    // Short timeouts keep the wait for the dropped reply brief; the patient ones are restored
    // below, so that a slow reply is not taken for a lost one.
    client.setTimeouts(shortTimeouts());
    expectError([&] { client.update(); }, kind<QOAPITimeoutException>(),
                "QOAPITimeoutException with status code: 32781. Command timed out");
    client.setTimeouts(patientTimeouts());
    expectError([&] { client.getDouble(node("no/such/node").c_str(), value); }, kind<QOAPIServerException>(),
                "QOAPIServerException with status code: 16387. Value or Node not found");
    client.getDouble(frequency.c_str(), value);  // the session is still good
}

TEST(SimulatorCatalogue, AStallIsATimeOutAndAResetATransportError) {
    SimulatorSession session;
    session.simulator.stall();
    session.client.setTimeouts(shortTimeouts());
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(session.client.update(), QOAPITimeoutException);
    // The bound shows that the configured timeout ended the wait.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    session.simulator.resume();

    session.client.setTimeouts(patientTimeouts());
    session.simulator.resetConnection();
    EXPECT_THROW(
        {
            for (int i = 0; i < 100; ++i) {
                // The reset need not show in the first update; one of up to 100 has to raise the
                // exception, and the first that does ends the loop.
                session.client.update();
            }
        },
        QOIOException);
}

TEST(SimulatorCatalogue, HandshakeWithBothServerGenerations) {
    struct Case {
        std::vector<std::string> arguments;
        QOAPIVersion_enum level;
        std::string protocolLine;
    };
    // The line the client sends varies with the simulator's greeting and the requested level. The
    // first case reports revision 27000 and still expects r38985, so the number is not an echo of
    // the server's.
    for (const Case& c :
         {Case{{"--hello", "current", "--revision", "27000"}, QO_API_LEVEL_5, "proto bin v4 r38985\n"},
          Case{{"--hello", "current"}, QO_API_LEVEL_1, "proto bin r38985\n"},
          Case{{"--hello", "legacy", "--revision", "34346"}, QO_API_LEVEL_1, "proto bin\n"},
          Case{{"--hello", "legacy", "--revision", "40000"}, QO_API_LEVEL_0, "proto bin 0\n"}}) {
        SCOPED_TRACE(c.protocolLine);
        SimulatorSession session(c.arguments, c.level);
        // Only the start is compared, since further bytes may follow the line; the update after it
        // shows that the session works once the handshake is done.
        const Bytes received = session.simulator.received(c.protocolLine.size());
        EXPECT_EQ(std::string(received.begin(), received.begin() + c.protocolLine.size()), c.protocolLine);
        session.client.update();
    }
}

}  // namespace
}  // namespace kelvor
