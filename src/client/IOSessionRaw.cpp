/*
 * Runs the TCP connection to the data server on the caller's thread. Outgoing messages collect in
 * one gather buffer while a second one is being written, and a flush swaps the two. Received bytes
 * travel from a pool of posted receives through the framing engine into the caller's message
 * queue. Both directions share one handle, and their completions run while a call made here runs
 * or polls it. The hello line has to be read before the first `read`, because the receives that
 * `read` posts would compete for the same bytes. The public class at the end forwards its calls to
 * the shared implementation.
 */
#include "client/IOSessionRaw.hpp"

#include "base/Exception.hpp"
#include "base/Logging.hpp"
#include "client/GatherBufferSessionRaw.hpp"
#include "client/HandleTCPIP.hpp"
#include "client/ReadBufferPool.hpp"

#include <boost/asio/error.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/system/system_error.hpp>

#include <utility>

namespace kelvor {

namespace {

constexpr int socketBufferSize = 0x100000;
// 65536 bytes, line feed included: once the dynamic buffer is full without a line feed,
// async_read_until completes with an error instead of growing it further.
constexpr std::size_t maxHelloLine = 0x10000;
constexpr const char* connectionChecklist =
    " Verify that:\n - Server is running;\n - Destination host is reachable;\n - Ports are open in "
    "firewalls;\n"
    " - Server OPEN mode is ON.";

}  // namespace

class IOSessionRawImpl {
public:
    IOSessionRawImpl(const boost::asio::ip::tcp::endpoint& endpoint, const ClientTimeouts& timeouts);
    ~IOSessionRawImpl();

    std::string& readLine(std::string& line);
    void transfer(std::uint16_t type, std::uint16_t reference, std::vector<std::uint8_t>& payload);
    void transfer(const std::uint8_t* bytes, std::uint32_t length);
    void flush();
    void read(MessageQueue& messages);
    void waitForData(std::chrono::microseconds limit);
    // Gives -1 once the socket is closed. The descriptor stays owned by the session, so a caller
    // may wait on it but must not close it.
    int receiveHandle() { return handle_->socket.is_open() ? handle_->socket.native_handle() : -1; }

private:
    void open(const boost::asio::ip::tcp::endpoint& endpoint);
    void setSocketOptions();
    void shareHandle();
    void flushIfFull();
    void close();

    // Shared with both gather writers and the read pool, since completions still have to be run on
    // it while those are being torn down.
    std::shared_ptr<HandleTCPIP> handle_;
    // Takes new messages; never the buffer that is being written.
    std::unique_ptr<GatherBufferSessionRaw> current_;
    // Holds the bytes of the last write started, which may still be going out, so it must not be
    // changed before its writer has finished.
    std::unique_ptr<GatherBufferSessionRaw> inFlight_;
    std::unique_ptr<ReadBufferPool> readPool_;
    std::unique_ptr<StateEngineRD_SessionRaw> engine_;
};

IOSessionRawImpl::IOSessionRawImpl(const boost::asio::ip::tcp::endpoint& endpoint,
                                   const ClientTimeouts& timeouts)
    : handle_(std::make_shared<HandleTCPIP>(timeouts)) {
    // The destructor does not run for an object whose constructor throws, so both handlers call
    // close() themselves. The system_error handler has to stand first, because that type also
    // derives from std::exception.
    try {
        open(endpoint);
        // Only a connection made gets its buffers: a data server that is gone costs a retry nothing.
        current_ = std::make_unique<GatherBufferSessionRaw>();
        inFlight_ = std::make_unique<GatherBufferSessionRaw>();
        readPool_ = std::make_unique<ReadBufferPool>(ReceiveLimits{});
        engine_ = std::make_unique<StateEngineRD_SessionRaw>();
        shareHandle();
    } catch (const boost::system::system_error& e) {
        QO_LOG(logging::error) << "System error " << e.code().category().name() << ":" << e.code().value()
                               << " (" << e.code().message() << ") encountered during connection."
                               << connectionChecklist;
        close();
        BOOST_THROW_EXCEPTION(QOSocketException(e.what()));
    } catch (const std::exception&) {
        QO_LOG(logging::error) << "An error encountered during connection." << connectionChecklist;
        close();
        BOOST_THROW_EXCEPTION(QOSocketException());
    }
}

IOSessionRawImpl::~IOSessionRawImpl() {
    close();
}

// Connecting opens the socket if it is not open yet. The options need an open socket, so they are
// set afterwards.
void IOSessionRawImpl::open(const boost::asio::ip::tcp::endpoint& endpoint) {
    QO_LOG(logging::status) << "Opening session: " << endpoint.address().to_string();
    handle_->socket.connect(endpoint);
    handle_->socket.set_option(boost::asio::ip::tcp::no_delay(true));
    handle_->socket.set_option(boost::asio::socket_base::reuse_address(true));
    setSocketOptions();
}

void IOSessionRawImpl::setSocketOptions() {
    boost::asio::ip::tcp::socket& socket = handle_->socket;
    socket.set_option(boost::asio::socket_base::send_buffer_size(socketBufferSize));
    // The receive buffer is left to the kernel's tuning, which grows it with the stream (up to tcp_rmem's
    // maximum): a fixed 1 MiB holds 10 ms of a 1.6 MSa/s demodulator, and a reader that pauses longer
    // makes the data server drop samples.
    boost::asio::socket_base::send_buffer_size sendSize;
    socket.get_option(sendSize);
    QO_LOG(logging::debug) << "Send buffer size (SOL_SOCKET/SO_SNDBUF): " << sendSize.value();
    boost::asio::socket_base::receive_buffer_size receiveSize;
    socket.get_option(receiveSize);
    QO_LOG(logging::debug) << "Receive buffer size (SOL_SOCKET/SO_RCVBUF): " << receiveSize.value();
    boost::asio::ip::tcp::no_delay noDelay;
    socket.get_option(noDelay);
    QO_LOG(logging::debug) << "No delay (IPPROTO_TCP/TCP_NODELAY): " << (noDelay.value() ? 1 : 0);
}

void IOSessionRawImpl::shareHandle() {
    current_->writer().setHandle(handle_);
    inFlight_->writer().setHandle(handle_);
    readPool_->setHandle(handle_);
}

// The order matters: closing the socket aborts the outstanding operations, their completions run
// next, and only then is the memory they use freed. After a failed connect the buffers are still
// null, which the loop and the resets accept.
void IOSessionRawImpl::close() {
    engine_.reset();
    boost::system::error_code ignored;
    if (handle_->socket.is_open()) {
        // The overloads that take an error code do not throw, which matters because this also runs
        // from the destructor.
        handle_->socket.shutdown(boost::asio::ip::tcp::socket::shutdown_both, ignored);
        handle_->socket.close(ignored);
    }
    // The write's pieces point into the gather buffers: let its (now aborted) completion run first.
    for (GatherBufferSessionRaw* gather : {current_.get(), inFlight_.get()}) {
        while (gather != nullptr && !gather->writer().finished()) {
            handle_->runOneFor(std::chrono::milliseconds(5));
        }
    }
    current_.reset();
    inFlight_.reset();
    // Destroying the pool's buffers waits for their receives, which the closed socket has already
    // ended.
    readPool_.reset();
}

// Starts an asynchronous read and drives it from here, which lets a deadline apply that a blocking
// read would not have.
std::string& IOSessionRawImpl::readLine(std::string& line) {
    std::string received;
    bool done = false;
    boost::system::error_code result;
    // The completion writes to locals of this function through references, so no path may leave
    // the function before `done` is set.
    boost::asio::async_read_until(handle_->socket, boost::asio::dynamic_buffer(received, maxHelloLine), '\n',
                                  [&](const boost::system::error_code& error, std::size_t) {
                                      result = error;
                                      done = true;
                                  });
    const auto deadline = std::chrono::steady_clock::now() + handle_->timeouts.helloLine;
    while (!done && std::chrono::steady_clock::now() < deadline) {
        handle_->runOneFor(deadline - std::chrono::steady_clock::now());
    }
    // Cancelling only asks for the end of the read; its completion still has to run before the
    // locals go away. The result is then set to timed_out whatever the completion reported, so a
    // line that arrives during the cancellation still counts as late.
    if (!done) {
        boost::system::error_code ignored;
        handle_->socket.cancel(ignored);
        while (!done) {
            handle_->runOneFor(std::chrono::milliseconds(5));
        }
        result = boost::asio::error::timed_out;
    }
    if (result) {
        throw boost::system::system_error(result, "read_until");
    }
    // Success means that a line feed was found, so find() cannot fail here. For "abc\n" it gives
    // 3, and the line becomes "abc".
    line.assign(received, 0, received.find('\n'));
    return line;
}

// Tested before a message is added and without regard to its size: a message may carry the buffer
// past `capacity`, and the next one then triggers the flush. The entry limit acts one early, at
// maxEntries - 1 entries.
void IOSessionRawImpl::flushIfFull() {
    if (current_->entryCount() + 1 >= GatherBufferSessionRaw::maxEntries ||
        current_->byteCount() >= GatherBufferSessionRaw::capacity) {
        flush();
    }
}

void IOSessionRawImpl::transfer(std::uint16_t type, std::uint16_t reference,
                                std::vector<std::uint8_t>& payload) {
    flushIfFull();
    current_->transfer(type, reference, payload);
}

void IOSessionRawImpl::transfer(const std::uint8_t* bytes, std::uint32_t length) {
    flushIfFull();
    current_->transfer(bytes, length);
}

// With nothing queued it returns before the wait, so an idle flush does not block on the previous
// write.
void IOSessionRawImpl::flush() {
    if (current_->entryCount() == 0) {
        return;
    }
    inFlight_->writer().waitAsync();
    // Emptied only after its write has ended, because the pieces being sent point into this
    // buffer. The swap then puts the filled buffer in flight and leaves the empty one to collect.
    inFlight_->reset();
    std::swap(current_, inFlight_);
    inFlight_->startWrite();
    // The gathered write goes out in several sends; push it as far as the socket takes it now.
    handle_->pollHandlers();
}

// Releasing comes first so that the buffers it frees can be posted again at once; otherwise
// startReads would have to create more. Harvesting last also picks up receives that completed in
// the meantime.
void IOSessionRawImpl::read(MessageQueue& messages) {
    readPool_->releaseConsumed(*engine_, messages);
    readPool_->startReads();
    readPool_->harvest(*engine_, messages);
}

// Returns at once when the oldest receive is already finished. Data can only arrive in receives
// that `read` has posted, so `read` has to be called before this wait can be of use.
void IOSessionRawImpl::waitForData(std::chrono::microseconds limit) {
    if (!readPool_->headFinished()) {
        handle_->runOneFor(limit);
    }
}

// Copies share one implementation, so a flush through one copy also sends what was queued through
// another.
IOSessionRaw::IOSessionRaw(const boost::asio::ip::tcp::endpoint& endpoint, const ClientTimeouts& timeouts)
    : impl_(std::make_shared<IOSessionRawImpl>(endpoint, timeouts)) {}

std::string& IOSessionRaw::readLine(std::string& line) {
    return impl_->readLine(line);
}

void IOSessionRaw::transfer(std::uint16_t type, std::uint16_t reference, std::vector<std::uint8_t>& payload) {
    impl_->transfer(type, reference, payload);
}

void IOSessionRaw::transfer(const std::uint8_t* bytes, std::uint32_t length) {
    impl_->transfer(bytes, length);
}

void IOSessionRaw::flush() {
    impl_->flush();
}

void IOSessionRaw::read(MessageQueue& messages) {
    impl_->read(messages);
}

void IOSessionRaw::waitForData(std::chrono::microseconds limit) {
    impl_->waitForData(limit);
}

int IOSessionRaw::receiveHandle() const {
    return impl_->receiveHandle();
}

}  // namespace kelvor
