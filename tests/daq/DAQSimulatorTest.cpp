// The facade against the simulated data server.

#include "base/LogCapture.hpp"
#include "client/ConnectionState.hpp"
#include "client/QOAPIException.hpp"
#include "daq/DAQConnection.hpp"
#include "node/Data.hpp"
#include "node/NodeTree.hpp"
#include "support/SimulatedDataServer.hpp"

#include <gtest/gtest.h>
#include <poll.h>
#include <boost/asio.hpp>

#include <algorithm>
#include <atomic>

namespace kelvor::test {
namespace {

using namespace std::chrono_literals;

const std::string demodSample = "/dev1001/demods/0/sample";

// Returns the text of the connect error, or "connected" if there was none. The port argument
// counts only when server is null. Exceptions other than QOAPIException are not caught, so the
// expected failures must arrive as that type.
std::string connectError(SimulatedDataServer* server, std::uint16_t port, QOAPIVersion_enum level) {
    DAQConnection connection("127.0.0.1", server != nullptr ? server->port() : port, level);
    try {
        connection.connect();
    } catch (const QOAPIException& error) {
        EXPECT_TRUE(connection.connectRequested()) << "a later connect tries again";
        return error.what();
    }
    return "connected";
}

// A loopback port that nobody listens on.
std::uint16_t closedPort() {
    // Binding to port 0 lets the system choose a free port. The acceptor closes on return, after
    // its port has been read, so a later connect is refused.
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor acceptor(io, {boost::asio::ip::address_v4::loopback(), 0});
    return acceptor.local_endpoint().port();
}

// The part shared by the connect failures. Where a cause is known it follows after a space, so
// callers compare either the whole text or this prefix.
std::string couldNotConnect(std::uint16_t port) {
    return "Could not connect to a Norvale data server on host '127.0.0.1' and port " + std::to_string(port) +
           ". Make sure that the server is running, host / port names are correct, API / DataServer versions "
           "match.";
}

TEST(DAQSimulatorTest, ConnectFailuresExplainThemselves) {
    // Nobody listening: the socket error is appended to the text.
    const std::uint16_t refusedPort = closedPort();
    EXPECT_EQ(connectError(nullptr, refusedPort, QO_API_LEVEL_4),
              couldNotConnect(refusedPort) + " connect: Connection refused");

    SimulatedDataServer unknown({"--hello-line", "Hello from somewhere else"});
    // The socket worked and only the greeting was not recognised, so the text must end here
    // without an appended cause.
    EXPECT_EQ(connectError(&unknown, 0, QO_API_LEVEL_4), couldNotConnect(unknown.port()));

    SimulatedDataServer legacy({"--hello", "legacy"});
    EXPECT_EQ(connectError(&legacy, 0, QO_API_LEVEL_5),
              "Unsupported API level for specified server on host '127.0.0.1' and port " +
                  std::to_string(legacy.port()) + ". Make sure that the selected API level 5 is supported.");

    // A revision beyond 32 bits fails inside the handshake with an error of no client kind.
    SimulatedDataServer odd({"--hello-line", "qoServer V1.0 revision 99999999999"});
    // The number exceeds 4294967295, the largest 32-bit value. The wording of the conversion error
    // is not fixed here: only the common prefix is compared, and that something follows it.
    const std::string conversion = connectError(&odd, 0, QO_API_LEVEL_1);
    const std::string prefix = couldNotConnect(odd.port()) + " ";
    EXPECT_EQ(conversion.substr(0, prefix.size()), prefix);
    EXPECT_GT(conversion.size(), prefix.size()) << "the cause follows";
}

TEST(DAQSimulatorTest, GetOfASubtreeAppendsVectors) {
    SimulatedDataServer server({"--device", "JXRAWG@dev2001"});
    DAQConnection connection("127.0.0.1", server.port(), QO_API_LEVEL_5);
    connection.connect();
    const std::string wave = "/dev2001/awgs/0/waveform/waves/0";
    std::vector<std::uint16_t> samples(3000);
    // A ramp from 0 to 2999, which fits the 16-bit elements without wrapping.
    for (std::size_t i = 0; i < samples.size(); ++i) {
        samples[i] = static_cast<std::uint16_t>(i);
    }
    connection.vectorWrite(wave, samples.data(), QO_VECTOR_ELEMENT_TYPE_UINT16, samples.size());

    DAQNodeTree tree;
    // Upper case and a trailing slash are accepted in the request, while the tree's keys are the
    // lower-case paths looked up below.
    connection.get("/DEV2001/AWGS/0/", tree, 0);
    ASSERT_NE(tree.find("/dev2001/awgs/0/enable"), tree.end());
    EXPECT_NE(tree.find("/dev2001/awgs/0/outputs/1/amplitude"), tree.end());
    ASSERT_NE(tree.find(wave), tree.end());
    const qoNodePtr vectorNode = tree.find(wave)->second;
    // The reference refers to the node itself, so the vector appended by the second get becomes
    // visible through it. A node of another type would make the cast throw.
    auto& vectors = dynamic_cast<qoData<CoreVectorData>&>(*vectorNode);
    ASSERT_EQ(vectors.lastDataChunk().data.size(), 1u);

    // Remembered to tell replacement from update: after the second get the tree must hold a
    // different node for this path, whereas the vector path keeps the same one.
    const qoNodePtr enableBefore = tree.find("/dev2001/awgs/0/enable")->second;
    connection.get("/dev2001/awgs/0/", tree, 0);
    EXPECT_EQ(tree.find(wave)->second, vectorNode) << "the vector node is kept";
    EXPECT_EQ(vectors.lastDataChunk().data.size(), 2u) << "and the new vector appended";
    EXPECT_NE(tree.find("/dev2001/awgs/0/enable")->second, enableBefore) << "other nodes are replaced";
}

// A connected client with its own server. The server is declared before the connection because the
// connection's constructor needs its port; in reverse order, the connection is destroyed first,
// while the server still exists.
struct StreamingFixture {
    explicit StreamingFixture(std::vector<std::string> arguments = {},
                              QOAPIVersion_enum level = QO_API_LEVEL_5)
        : server(std::move(arguments)), connection("127.0.0.1", server.port(), level) {
        connection.connect();
    }
    // Requires that a sample has already arrived: the result of find() is dereferenced without a
    // check, so callers first make sure that the path is in the tree.
    const qoData<qoDemodSample>& demods() const {
        return dynamic_cast<const qoData<qoDemodSample>&>(*tree.find(demodSample)->second);
    }

    SimulatedDataServer server;
    DAQConnection connection;
    DAQNodeTree tree;
};

TEST(DAQSimulatorTest, TimedPollOfADemodulatorStream) {
    StreamingFixture f;
    f.connection.setDouble("/dev1001/demods/0/rate", 2000);
    f.connection.subscribe(demodSample);
    f.connection.poll(0.3, 10, f.tree, 0, 1);
    ASSERT_NE(f.tree.find(demodSample), f.tree.end());
    const auto& samples = f.demods().lastDataChunk().data;
    // At a rate of 2000, a poll of 0.3 s covers about 600 samples; the bound of 100 leaves room
    // for a slow start.
    ASSERT_GT(samples.size(), 100u);
    for (std::size_t i = 1; i < samples.size(); ++i) {
        ASSERT_LT(samples[i - 1].timestamp, samples[i].timestamp) << "at " << i;
    }
    EXPECT_EQ(f.connection.lastTimestamp(), samples.back().timestamp);
    // The node carries seconds per tick, the reciprocal of the 210 MHz clock.
    EXPECT_DOUBLE_EQ(f.tree.find(demodSample)->second->clockBase, 1 / 210e6);

    // A loaded machine may deliver nothing within one short poll; the next samples must join the chunk.
    const std::size_t before = samples.size();
    for (int turn = 0; turn < 50 && f.demods().lastDataChunk().data.size() == before; ++turn) {
        f.connection.poll(0.1, 10, f.tree, 0, 1);
    }
    EXPECT_GT(f.demods().lastDataChunk().data.size(), before) << "a second poll appends";
}

// A legacy server sends settings without time stamps; they are stamped from the demodulator stream, and an
// older demodulator stamp shows as an inversion on the next setting value.
TEST(DAQSimulatorTest, TimestampInversionIsReported) {
    StreamingFixture f({"--hello", "legacy"}, QO_API_LEVEL_1);
    const std::string frequency = "/dev1001/oscs/0/freq";
    // The low rate spaces samples 200 ms apart, which leaves time to change the setting between
    // the inverted sample and the next regular one.
    f.connection.setDouble("/dev1001/demods/0/rate", 5);
    f.connection.subscribe(demodSample);
    f.connection.subscribe(frequency);
    f.connection.poll(0.5, 10, f.tree, 0, 1);
    ASSERT_NE(f.tree.find(demodSample), f.tree.end());

    // Changed on the server side, so the value reaches the client through its subscription. The
    // poll gives the setting a first time stamp to compare with later.
    f.server.setNode(frequency, "1000");
    f.connection.poll(0.05, 10, f.tree, 0, 1);
    ASSERT_NE(f.tree.find(frequency), f.tree.end());

    f.server.invertNextTimestamp(demodSample);
    // Capturing starts only now, so messages from the preparation cannot satisfy the check at the
    // end.
    LogCapture log(logging::status);
    // Wait for the inverted sample; the next one is 200 ms away.
    for (int turn = 0;
         turn < 100 && f.connection.lastTimestamp() >= f.tree.find(frequency)->second->getLastChunkTimestamp();
         ++turn) {
        f.connection.poll(0.01, 5, f.tree, 0, 1);
    }
    // This value takes its stamp from the inverted sample and so appears older than the value 1000
    // before it, which triggers the report.
    f.server.setNode(frequency, "2000");
    f.connection.poll(0.05, 10, f.tree, 0, 1);
    const auto records = log.records();
    EXPECT_TRUE(std::any_of(records.begin(), records.end(), [&](const std::string& r) {
        return r.find("Timestamp inversion on path " + frequency) != std::string::npos;
    }));
}

// The session's update thread waits on the socket itself and then takes only what came.
TEST(DAQSimulatorTest, APollOfWhatArrivedTakesTheSocketsDataAndNeverWaits) {
    StreamingFixture f;
    EXPECT_GE(f.connection.receiveHandle(), 0);
    f.connection.setDouble("/dev1001/demods/0/rate", 2000);
    f.connection.subscribe(demodSample);
    std::size_t taken = 0;
    for (int turn = 0; turn < 100 && taken < 20; ++turn) {
        pollfd socket{f.connection.receiveHandle(), POLLIN, 0};
        // The wait of up to 10 s happens here, outside the connection. A return of 1 means
        // readable, 0 would mean that the time ran out.
        ASSERT_EQ(::poll(&socket, 1, 10000), 1) << "the stream makes the socket readable";
        // A recording time of a minute: only a poll that stops when nothing more came returns here.
        f.connection.poll(60.0, ConnectionState::kArrivedOnly, f.tree, 0, 1);
        // The path may still be absent after a turn, so the tree is checked before demods(). Turns
        // repeat until 20 samples have been collected.
        taken = f.tree.find(demodSample) == f.tree.end() ? 0 : f.demods().lastDataChunk().data.size();
    }
    EXPECT_GE(taken, 20u);
    EXPECT_EQ(f.connection.lastTimestamp(), f.demods().lastDataChunk().data.back().timestamp);

    f.connection.disconnect();
    // Without a connection there is no socket to wait on, and -1 says so.
    EXPECT_EQ(f.connection.receiveHandle(), -1);
}

TEST(DAQSimulatorTest, RecordingTimeMustBePositive) {
    StreamingFixture f;
    try {
        // Zero is the boundary case: it is refused with an exception instead of being treated as a
        // poll that returns at once.
        f.connection.poll(0, 10, f.tree, 0, 1);
        ADD_FAILURE() << "no error";
    } catch (const QOException& error) {
        EXPECT_STREQ(error.what(), "Recording time must be positive.");
    }
}

TEST(DAQSimulatorTest, AsynchronousRepliesSettleAndUnansweredOnesRunOut) {
    // The clock adds this offset to the real time, so the test can jump past the timeout without
    // sleeping. The lambda holds its own share of the atomic, which the test changes later.
    auto offset = std::make_shared<std::atomic<Clock::rep>>(0);
    const Clock clock(
        [offset] { return std::chrono::steady_clock::now() + Clock::duration(offset->load()); });
    SimulatedDataServer server;
    DAQConnection connection("127.0.0.1", server.port(), QO_API_LEVEL_5, createConnectionState(), clock);
    connection.connect();
    DAQNodeTree tree;

    ASSERT_TRUE(connection.requestValueAsync("/dev1001/oscs/0/freq"));
    // requestValueAsync() has taken tag 1 and tracks itself. asyncSubscribe() only sends, so its
    // tag 2 is drawn by hand and registered separately; together they make two tracked requests.
    const std::uint32_t tag = connection.nextAsyncTag();
    ASSERT_TRUE(connection.asyncSubscribe("/dev1001/demods/1/sample", tag));
    connection.registerAsyncRequest(4, "/dev1001/demods/1/sample", tag);
    EXPECT_EQ(connection.trackedAsyncRequests(), 2u);
    // Replies are taken in by poll(), so the requests settle only while polling goes on. The turn
    // limit turns a lost reply into a failed check instead of an endless loop.
    for (int turn = 0; turn < 50 && connection.trackedAsyncRequests() > 0; ++turn) {
        connection.poll(0.02, 10, tree, 0, 1);
    }
    EXPECT_EQ(connection.trackedAsyncRequests(), 0u) << "both replies settled";
    EXPECT_NE(tree.find("/dev1001/oscs/0/freq"), tree.end()) << "the value came as poll data";

    // With the server stalled, the next request gets no reply. The first poll must leave it
    // tracked, because the 60 s have not passed yet.
    server.stall();
    ASSERT_TRUE(connection.requestValueAsync("/dev1001/oscs/1/freq"));
    connection.poll(0.02, 10, tree, 0, 1);
    EXPECT_EQ(connection.trackedAsyncRequests(), 1u);
    *offset += Clock::duration(std::chrono::seconds(61)).count();
    LogCapture log(logging::error);
    // The offset has moved the clock by 61 s, just beyond the limit, so this poll drops the
    // request and logs it. The message names tag 3, the next one after the two used above.
    connection.poll(0.02, 10, tree, 0, 1);
    EXPECT_EQ(connection.trackedAsyncRequests(), 0u);
    const auto records = log.records();
    EXPECT_TRUE(std::any_of(records.begin(), records.end(), [](const std::string& r) {
        return r.find("ASYNC: no reply for tag=3 within timeout=60s, cmd=6, path=/dev1001/oscs/1/freq") !=
               std::string::npos;
    }));
    server.resume();
}

}  // namespace
}  // namespace kelvor::test
