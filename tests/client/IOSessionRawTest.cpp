/*
 * Tests the raw session and its pool of receive buffers over real loopback sockets, with both ends
 * driven from the test thread. Connected pairs a LoopbackPeer with a full session, while
 * PoolOnSocket puts a bare ReadBufferPool on a socket so that buffer states and sizes can be
 * inspected. Received messages go through a shared queue: a read appends them, the test marks them
 * done, and a later read takes them out and frees their buffers. Since no other thread helps,
 * tests that wait for data keep polling until a deadline.
 */
#include "client/IOSessionRaw.hpp"

#include "FakeDataServer.hpp"
#include "base/Exception.hpp"
#include "base/LogCapture.hpp"
#include "client/HandleTCPIP.hpp"
#include "client/ReadBufferPool.hpp"

#include <gtest/gtest.h>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <boost/system/system_error.hpp>

#include <chrono>
#include <deque>
#include <numeric>

namespace kelvor {
namespace {

using test::Bytes;
using test::frameBytes;
using namespace std::chrono_literals;
namespace asio = boost::asio;

// The far end of one session, driven synchronously from the test thread.
class LoopbackPeer {
public:
    // Listening starts here, so the system can complete a client's connect before accept() is
    // called. That is what allows a single thread to connect first and accept afterwards.
    LoopbackPeer()
        : acceptor_(io_, asio::ip::tcp::endpoint(asio::ip::address_v4::loopback(), 0)), socket_(io_) {}

    asio::ip::tcp::endpoint endpoint() const { return acceptor_.local_endpoint(); }
    void accept() { acceptor_.accept(socket_); }
    void send(const Bytes& bytes) { asio::write(socket_, asio::buffer(bytes)); }
    void send(const std::string& text) { asio::write(socket_, asio::buffer(text)); }
    // Blocks until exactly this many bytes have come, so a test must not ask for more than the
    // session has sent.
    Bytes receive(std::size_t count) {
        Bytes bytes(count);
        asio::read(socket_, asio::buffer(bytes));
        return bytes;
    }
    std::size_t available() { return socket_.available(); }
    // A linger time of zero turns the close into a reset, which the other side sees as a
    // connection error; close() below gives it an ordinary end of stream.
    void reset() {
        socket_.set_option(asio::socket_base::linger(true, 0));
        socket_.close();
    }
    void close() { socket_.close(); }

private:
    asio::io_context io_;
    asio::ip::tcp::acceptor acceptor_;
    asio::ip::tcp::socket socket_;
};

struct Connected {
    // The session connects while it is being initialised, so the peer must be declared before it.
    // Only then is there a connection for the body to accept.
    explicit Connected(const ClientTimeouts& timeouts = {}) : session(peer.endpoint(), timeouts) {
        peer.accept();
    }

    // Reads until `count` messages are in the deque (or five seconds have passed: a few megabytes take
    // a while under the sanitizers on a busy machine).
    void readMessages(std::size_t count) {
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (messages.size() < count && std::chrono::steady_clock::now() < deadline) {
            // Both calls are needed: read() collects what has arrived, and the short wait gives
            // outstanding receives time to finish. Nothing is marked done here, so messages stay
            // in the queue and its size is the running count.
            session.read(messages);
            session.waitForData(1ms);
        }
        ASSERT_EQ(messages.size(), count);
    }

    LoopbackPeer peer;
    IOSessionRaw session;
    MessageQueue messages;
};

// Puts a line feed after each record, including the last, so that one search can cover a record
// with several lines and its end.
std::string joined(const std::vector<std::string>& records) {
    std::string text;
    for (const std::string& record : records) {
        text += record + "\n";
    }
    return text;
}

TEST(IOSessionRaw, RefusedConnectionLogsTheChecklistAndRaisesSocketError) {
    asio::ip::tcp::endpoint closed;
    {
        LoopbackPeer peer;
        // The port was in use a moment ago and its listener is gone after this block, so
        // connecting to it is refused at once instead of timing out.
        closed = peer.endpoint();
    }
    test::LogCapture log;
    try {
        IOSessionRaw session(closed);
        ADD_FAILURE() << "connected to a closed port";
    } catch (const QOSocketException& e) {
        // rfind with start position 0 can match only at the beginning, so this checks a prefix.
        EXPECT_EQ(std::string(e.what()).rfind("connect", 0), 0u) << e.what();
    }
    const std::string text = joined(log.records());
    // 111 is the Linux number for a refused connection. The last line feed in the expected text is
    // the one joined() adds.
    EXPECT_NE(text.find("[error] System error system:111 (Connection refused) encountered during connection. "
                        "Verify that:\n - Server is running;\n - Destination host is reachable;\n"
                        " - Ports are open in firewalls;\n - Server OPEN mode is ON.\n"),
              std::string::npos)
        << text;
}

TEST(IOSessionRaw, OpeningLogsTheSessionAndTheSocketOptionsAsReported) {
    // The capture has to exist before the session, because the records checked here are written
    // while the session is constructed.
    test::LogCapture log;
    Connected connected;
    const std::vector<std::string> records = log.records();
    ASSERT_EQ(records.size(), 4u) << joined(records);
    EXPECT_EQ(records[0], "[status] Opening session: 127.0.0.1");
    // The system decides the real buffer sizes, so only the text before the number is compared.
    EXPECT_EQ(records[1].rfind("[debug] Send buffer size (SOL_SOCKET/SO_SNDBUF): ", 0), 0u);
    EXPECT_EQ(records[2].rfind("[debug] Receive buffer size (SOL_SOCKET/SO_RCVBUF): ", 0), 0u);
    EXPECT_EQ(records[3], "[debug] No delay (IPPROTO_TCP/TCP_NODELAY): 1");
}

TEST(IOSessionRaw, ReadLineReturnsALongHelloWithoutItsLineFeed) {
    Connected connected;
    const std::string hello(300, 'h');
    connected.peer.send(hello + "\n");
    std::string line;
    EXPECT_EQ(connected.session.readLine(line), hello);
}

TEST(IOSessionRaw, AMissingHelloLineTimesOut) {
    ClientTimeouts timeouts;
    // The peer accepts but never sends, so the shortened limit decides how long the test takes.
    timeouts.helloLine = 100ms;
    Connected connected(timeouts);
    std::string line;
    try {
        connected.session.readLine(line);
        ADD_FAILURE() << "no time-out";
    } catch (const boost::system::system_error& e) {
        EXPECT_EQ(e.code(), asio::error::timed_out);
    }
}

TEST(IOSessionRaw, MessagesGoOutFramedAndThePayloadIsTakenOver) {
    Connected connected;
    Bytes empty;
    connected.session.transfer(1, 7, empty);
    Bytes payload{0xAA, 0xBB};
    connected.session.transfer(35, 0xFFFF, payload);
    // The session takes the payload and leaves the caller's vector empty, so a caller must fill it
    // again before reusing it.
    EXPECT_TRUE(payload.empty());
    const std::string raw = "proto bin\n";
    // Raw bytes go out in the same stream and in order, but without a header.
    connected.session.transfer(reinterpret_cast<const std::uint8_t*>(raw.data()), raw.size());
    connected.session.flush();
    // Each header holds the type, the length including its own 12 bytes, and the reference, all
    // little-endian. The empty message therefore has length 0x0C, and the two-byte one 12 + 2 =
    // 0x0E with type 35 as 0x23.
    const Bytes expected = {0x01, 0x00, 0x00, 0x00, 0x0C, 0x00, 0x00, 0x00, 0x07, 0x00, 0x00, 0x00,
                            0x23, 0x00, 0x00, 0x00, 0x0E, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00,
                            0xAA, 0xBB, 'p',  'r',  'o',  't',  'o',  ' ',  'b',  'i',  'n',  '\n'};
    EXPECT_EQ(connected.peer.receive(expected.size()), expected);
}

TEST(IOSessionRaw, AFullGatherBufferIsFlushedBeforeTheNextMessage) {
    Connected connected;
    // Each message takes two entries, one for its header and one for its payload, so 32 messages
    // make 64.
    for (int i = 0; i < 32; ++i) {
        Bytes payload{static_cast<std::uint8_t>(i)};
        connected.session.transfer(15, static_cast<std::uint16_t>(i + 1), payload);
    }
    // Gives bytes that were wrongly sent early time to arrive; without the pause the check could
    // pass just because they were still on their way.
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(connected.peer.available(), 0u) << "32 messages (64 entries) still wait for a flush";
    Bytes last{99};
    // There is no room for a 33rd message, so adding it must push out the first 32, while it waits
    // for the flush below itself.
    connected.session.transfer(15, 33, last);
    const Bytes sent = connected.peer.receive(32 * 13);
    EXPECT_EQ(sent[12], 0);
    // A message is 12 + 1 = 13 bytes, so the last payload byte of the 416 is at 31 * 13 + 12 =
    // 415.
    EXPECT_EQ(sent[31 * 13 + 12], 31);
    connected.session.flush();
    EXPECT_EQ(connected.peer.receive(13).back(), 99);
}

TEST(IOSessionRaw, ReceivedMessagesAreDeliveredInOrderAndReleasedWhenDone) {
    Connected connected;
    // The odd 17 bytes keep the size from being a multiple of a mebibyte. The values count up and
    // wrap after 255, so swapped or missing pieces would show in the comparison.
    Bytes big(3 * 0x100000 + 17);
    std::iota(big.begin(), big.end(), 0);
    Bytes stream = frameBytes(15, 1, {1, 2, 3});
    const Bytes bigFrame = frameBytes(15, 2, big);
    stream.insert(stream.end(), bigFrame.begin(), bigFrame.end());
    connected.peer.send(stream);
    connected.readMessages(2);
    EXPECT_EQ(connected.messages[0].ref, 1);
    // The message length covers the payload only, without the frame header, and the data must be
    // in one contiguous piece however many receives it took.
    ASSERT_EQ(connected.messages[1].length, big.size());
    EXPECT_TRUE(std::equal(big.begin(), big.end(), connected.messages[1].data));

    // Marking a message done does not remove it; the next read does.
    connected.messages[0].markDone();
    connected.messages[1].markDone();
    connected.session.read(connected.messages);
    EXPECT_TRUE(connected.messages.empty());
}

TEST(IOSessionRaw, APeerThatClosesOrResetsBreaksEveryLaterRead) {
    struct Case {
        const char* name;
        bool reset;
        const char* message;
    };
    for (const Case& c : {Case{"close", false, "Remote error 2 during waitAsync() of read."},
                          Case{"reset", true, "Remote error 104 during waitAsync() of read."}}) {
        SCOPED_TRACE(c.name);
        Connected connected;
        // Starts receiving before the peer goes away, so the failure comes through a receive that
        // is already waiting.
        connected.session.read(connected.messages);
        c.reset ? connected.peer.reset() : connected.peer.close();
        // The second round shows that the error is remembered: later reads fail with the same
        // message instead of waiting for data.
        for (int attempt = 0; attempt < 2; ++attempt) {
            try {
                const auto deadline = std::chrono::steady_clock::now() + 2s;
                // The failure may take a few rounds to arrive, so the loop goes on until one of
                // the calls throws. Getting past the deadline means that none did.
                while (std::chrono::steady_clock::now() < deadline) {
                    connected.session.waitForData(5ms);
                    connected.session.read(connected.messages);
                }
                ADD_FAILURE() << "read did not fail";
            } catch (const QOIOConnectionResetException& e) {
                EXPECT_STREQ(e.what(), c.message);
            }
        }
    }
}

TEST(IOSessionRaw, AStalledPeerTimesTheWriteOutAndBreaksTheSession) {
    ClientTimeouts timeouts;
    timeouts.writeWatchdog = 50ms;
    // The watchdog is shorter than the limit, so a stuck write is first reported and later given
    // up; the log checks below expect a record for each.
    timeouts.writeLimit = 300ms;
    test::LogCapture log(logging::warning);
    Connected connected(timeouts);
    const auto start = std::chrono::steady_clock::now();
    auto flushBigMessage = [&] {
        // The peer never reads, so 16 MiB is meant to be more than the socket buffers take. A new
        // payload is built on each call because transfer() empties it.
        Bytes payload(16 * 0x100000, 0x55);
        connected.session.transfer(15, 1, payload);
        connected.session.flush();
    };
    // The first flush has to return although the peer reads nothing; it is the second one that
    // runs into the limit.
    flushBigMessage();
    EXPECT_THROW(flushBigMessage(), QOIOConnectionResetException);
    // Far below the default limit of 60 s. Most of the time goes into building and sending the payloads,
    // which under ThreadSanitizer checks every byte of each send call's buffer.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
    EXPECT_THROW(connected.session.flush(), QOIOConnectionResetException) << "the session stays broken";
    const std::string text = joined(log.records());
    EXPECT_NE(text.find("[error] Timeout during TCP write."), std::string::npos) << text;
    EXPECT_NE(text.find("[error] TCP write did not finish within 300 ms. Closing the connection."),
              std::string::npos)
        << text;
}

// The pool fed by a real socket, so that receives really are in flight.
struct PoolOnSocket {
    explicit PoolOnSocket(const ReceiveLimits& limits = {})
        : handle(std::make_shared<HandleTCPIP>(ClientTimeouts{})), pool(limits) {
        handle->socket.connect(peer.endpoint());
        peer.accept();
        pool.setHandle(handle);
    }
    // Closing the socket cancels the receives still waiting before any member is destroyed. The
    // pool is declared last and so goes first, while the handle still exists.
    ~PoolOnSocket() { handle->socket.close(); }

    void read() {
        // Releasing comes first so that buffers of finished messages are available when new
        // receives start. Harvesting then turns completed receives into messages.
        pool.releaseConsumed(engine, messages);
        pool.startReads();
        pool.harvest(engine, messages);
    }

    // Reads until `count` messages have come, marking each done as a consumer would.
    void consume(std::size_t count) {
        std::size_t received = 0;
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (received < count && std::chrono::steady_clock::now() < deadline) {
            handle->runOneFor(1ms);
            read();
            for (SessionRawSeqRD_t& message : messages) {
                // A message marked in an earlier round can still be in the queue, held until a
                // later release. Skipping it keeps it from being counted twice.
                if ((message.flags & SessionRawSeqRD_t::flagDone) == 0) {
                    message.markDone();
                    ++received;
                }
            }
        }
        ASSERT_EQ(received, count);
    }

    LoopbackPeer peer;
    std::shared_ptr<HandleTCPIP> handle;
    StateEngineRD_SessionRaw engine;
    MessageQueue messages;
    ReadBufferPool pool;
};

TEST(ReadBufferPool, StartsWithFewSmallReceivesAndHoldsClaimedBuffers) {
    const ReceiveLimits limits;
    PoolOnSocket fixture;
    fixture.read();
    ASSERT_EQ(fixture.pool.bufferCount(), limits.fewestInFlight);
    // Nothing has been sent yet, so every buffer is waiting for data and has the smallest size.
    for (std::size_t i = 0; i < limits.fewestInFlight; ++i) {
        EXPECT_EQ(fixture.pool.state(i), ReadBufferPool::Pending);
    }
    EXPECT_EQ(fixture.pool.storageBytes(), limits.fewestInFlight * limits.smallestReceive);
    EXPECT_TRUE(fixture.messages.empty());

    // A single byte of payload is enough to claim the first buffer: the message points into it, so
    // it cannot receive again yet.
    fixture.peer.send(frameBytes(15, 1, {1}));
    const auto deadline = std::chrono::steady_clock::now() + 1s;
    while (fixture.messages.empty() && std::chrono::steady_clock::now() < deadline) {
        fixture.handle->runOneFor(1ms);
        fixture.read();
    }
    ASSERT_EQ(fixture.messages.size(), 1u);
    EXPECT_EQ(fixture.pool.state(0), ReadBufferPool::Claimed);
    // More reads must not recycle the buffer while its message is not done, or new data would
    // overwrite what the message points to.
    for (int i = 0; i < 3; ++i) {
        fixture.read();
    }
    EXPECT_EQ(fixture.pool.state(0), ReadBufferPool::Claimed);
    EXPECT_EQ(fixture.pool.bufferCount(), limits.fewestInFlight + 1) << "a new buffer keeps the receives in flight";

    fixture.messages.front().markDone();
    fixture.read();
    EXPECT_TRUE(fixture.messages.empty());
    EXPECT_EQ(fixture.pool.state(0), ReadBufferPool::Free) << "enough receives are in flight without it";
}

TEST(ReadBufferPool, GrowsWhileTheStreamFillsItsReceivesAndShrinksWhenItQuietens) {
    // The limits leave two doublings of the receive size, 1024 to 2048 to 4096 bytes, and two
    // steps in the number of receives, 1 to 3. That makes four stages to climb and to come down
    // again.
    ReceiveLimits limits;
    limits.smallestReceive = 0x400;
    limits.largestReceive = 0x1000;
    limits.fewestInFlight = 1;
    limits.mostInFlight = 3;
    limits.quietReadsBeforeShrink = 4;
    PoolOnSocket fixture(limits);
    fixture.read();
    // Far more than the receives in flight hold: they come back full.
    constexpr std::size_t burst = 400;
    Bytes frames;
    for (std::size_t i = 0; i < burst; ++i) {
        // A frame is 12 + 200 = 212 bytes, so the burst is 84800 bytes, against at most 3 * 4096 =
        // 12288 in flight.
        const Bytes frame = frameBytes(15, 1, Bytes(200, static_cast<std::uint8_t>(i)));
        frames.insert(frames.end(), frame.begin(), frame.end());
    }
    fixture.peer.send(frames);
    fixture.consume(burst);
    EXPECT_EQ(fixture.pool.receiveSize(), limits.largestReceive);
    EXPECT_EQ(fixture.pool.receivesInFlight(), limits.mostInFlight);

    // Quiet reads step down one stage per run: two more receives in flight, two doublings.
    for (std::size_t read = 0; read < 4 * limits.quietReadsBeforeShrink + 2; ++read) {
        // Four stages of four quiet reads need 16 reads; the loop makes 18. Nothing is sent
        // meanwhile, so each read counts as quiet.
        fixture.read();
    }
    EXPECT_EQ(fixture.pool.receivesInFlight(), limits.fewestInFlight);
    EXPECT_EQ(fixture.pool.receiveSize(), limits.smallestReceive);

    // Small messages now and then do not grow it again; the buffers in flight give their storage back.
    for (int i = 0; i < 3; ++i) {
        // 15 bytes come nowhere near filling a receive of 1024, so they must not count as a reason
        // to grow.
        fixture.peer.send(frameBytes(15, 1, {1, 2, 3}));
        fixture.consume(1);
    }
    for (std::size_t read = 0; read < 4; ++read) {
        fixture.read();
    }
    EXPECT_EQ(fixture.pool.receiveSize(), limits.smallestReceive);
    EXPECT_LE(fixture.pool.bufferCount(), limits.fewestInFlight + 1);
    // Checks the memory really held, not just the size for new receives: no buffer may keep the
    // larger storage it had during the burst.
    EXPECT_LE(fixture.pool.storageBytes(), fixture.pool.bufferCount() * limits.smallestReceive);
}

TEST(ReadBufferPool, MessagesLeaveInOrderOnlyOnceEveryEarlierOneIsDone) {
    ReceiveLimits limits;
    // Six receives give the pool buffers 0 to 5, so the indices used below exist.
    limits.fewestInFlight = 6;
    PoolOnSocket fixture(limits);
    fixture.read();
    // The messages are made by hand to fix which buffer each belongs to. Two share buffer 4, which
    // may be freed only when both are done.
    for (std::uint16_t index : {3, 4, 4, 5}) {
        SessionRawSeqRD_t& message = fixture.messages.emplace_back();
        message.bufferIndex = index;
    }
    // Leaves out the first message, so the later ones are finished ahead of it.
    for (std::size_t i = 1; i < 4; ++i) {
        fixture.messages[i].markDone();
    }
    fixture.pool.releaseConsumed(fixture.engine, fixture.messages);
    ASSERT_EQ(fixture.messages.size(), 4u) << "buffer 3 is not done, so nothing leaves";
    // Buffers are given back as soon as their own messages are done, even though the messages
    // still wait in the queue behind the first.
    EXPECT_EQ(fixture.pool.state(4), ReadBufferPool::Free);
    EXPECT_EQ(fixture.pool.state(5), ReadBufferPool::Free);
    // The flag records that this message's buffer has already been given back, so it need not be
    // released again when the message leaves later.
    EXPECT_EQ(fixture.messages[1].flags & SessionRawSeqRD_t::flagReleased, SessionRawSeqRD_t::flagReleased);

    // With the first one done, nothing holds up the queue and all four messages leave in a single
    // call.
    fixture.messages[0].markDone();
    fixture.pool.releaseConsumed(fixture.engine, fixture.messages);
    EXPECT_TRUE(fixture.messages.empty());
}

}  // namespace
}  // namespace kelvor
