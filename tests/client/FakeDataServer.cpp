/*
 * Plays the server's side of one conversation on its own thread: it accepts a client, sends the
 * hello line, reads the protocol line, acknowledges, and then alternates between reading a request
 * frame and writing the responder's answer. The test thread looks in through requests(),
 * protocolLine() and setResponder(), which share their data with serve() under mutex_. Changes to
 * that data, and the stop, are announced through changed_. The destructor has to wake the thread
 * wherever it is blocked before it can join it.
 */
#include "FakeDataServer.hpp"

#include "client/LittleEndian.hpp"
#include "client/SessionFraming.hpp"

#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include <sys/socket.h>

#include <chrono>

namespace kelvor::test {

Bytes frameBytes(std::uint16_t type, std::uint16_t reference, const Bytes& body) {
    Bytes out(frameHeaderSize);
    writeFrameHeader(out.data(), type, static_cast<std::uint32_t>(body.size()), reference);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

void appendString(Bytes& out, const std::string& text) {
    // The length is stored in 16 bits, so a text may have at most 65535 bytes.
    appendLittleEndian(out, static_cast<std::uint16_t>(text.size()));
    out.insert(out.end(), text.begin(), text.end());
}

FakeDataServer::FakeDataServer(FakeServerOptions options, Responder responder)
    : options_(std::move(options)),
      acceptor_(io_, boost::asio::ip::tcp::endpoint(boost::asio::ip::address_v4::loopback(), 0)),
      socket_(io_),
      responder_(std::move(responder)) {
    // Binding to port 0 lets the system pick a free port, so the real number has to be read back
    // here. The acceptor is already listening, so a client may connect before serve() reaches
    // accept.
    port_ = acceptor_.local_endpoint().port();
    thread_ = std::thread([this] { serve(); });
}

FakeDataServer::~FakeDataServer() {
    {
        // Wakes the thread from a blocking accept or read. The socket is the thread's: only the descriptor
        // it published is touched here, under the lock.
        std::lock_guard lock(mutex_);
        // Set before the shutdowns, so that a thread woken by them already sees it and leaves.
        stopping_ = true;
        ::shutdown(acceptor_.native_handle(), SHUT_RDWR);
        if (clientDescriptor_ >= 0) {
            ::shutdown(clientDescriptor_, SHUT_RDWR);
        }
    }
    // Wakes a thread that waits on the condition variable rather than on a socket, as it does
    // after a stall or when there is no hello line.
    changed_.notify_all();
    thread_.join();
}

boost::asio::ip::tcp::endpoint FakeDataServer::endpoint() const {
    return {boost::asio::ip::address_v4::loopback(), port_};
}

void FakeDataServer::setResponder(Responder responder) {
    std::lock_guard lock(mutex_);
    responder_ = std::move(responder);
}

std::string FakeDataServer::protocolLine() {
    std::unique_lock lock(mutex_);
    // If the line does not come within 5 s, the result is an empty string.
    changed_.wait_for(lock, std::chrono::seconds(5), [this] { return protocolLineRead_; });
    return protocolLine_;
}

std::vector<FakeDataServer::Frame> FakeDataServer::requests() {
    std::lock_guard lock(mutex_);
    return requests_;
}

bool FakeDataServer::readExactly(Bytes& out, std::size_t count) {
    out.resize(count);
    boost::system::error_code error;
    boost::asio::read(socket_, boost::asio::buffer(out), error);
    // False also when the server is stopping, so each read loop in serve() ends on either cause.
    // The buffer is only complete when this returns true.
    return !error && !stopping_;
}

void FakeDataServer::serve() {
    boost::system::error_code error;
    acceptor_.accept(socket_, error);
    {
        std::lock_guard lock(mutex_);
        // Checking and publishing under one lock leaves the destructor no gap: either it finds the
        // descriptor and shuts it down, or this thread finds stopping_ set. Otherwise the thread
        // could block in a read that nobody ends.
        if (error || stopping_) {
            return;
        }
        clientDescriptor_ = socket_.native_handle();
    }
    if (!options_.hello) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return stopping_.load(); });
        return;
    }
    const std::string hello = *options_.hello + "\n";
    boost::asio::write(socket_, boost::asio::buffer(hello), error);
    std::string line;
    Bytes byte;
    // Reads one byte at a time so as not to take anything beyond the line feed; those bytes belong
    // to the first request frame.
    while (readExactly(byte, 1)) {
        line.push_back(static_cast<char>(byte[0]));
        if (byte[0] == '\n') {
            break;
        }
    }
    {
        std::lock_guard lock(mutex_);
        protocolLine_ = line;
        protocolLineRead_ = true;
    }
    changed_.notify_all();
    if (options_.acknowledge) {
        boost::asio::write(socket_, boost::asio::buffer(frameBytes(options_.acknowledgementType, 0, {})),
                           error);
    }
    Bytes header;
    while (readExactly(header, frameHeaderSize)) {
        Frame frame;
        frame.type = readLittleEndian<std::uint16_t>(header.data());
        frame.reference = readLittleEndian<std::uint16_t>(header.data() + 8);
        const std::uint32_t total = readLittleEndian<std::uint32_t>(header.data() + 4);
        // The length counts the header too: a total of 14 leaves 2 body bytes to read, and a total
        // of 12 means an empty body and no read.
        if (total > frameHeaderSize && !readExactly(frame.body, total - frameHeaderSize)) {
            return;
        }
        frame.bytes = header;
        frame.bytes.insert(frame.bytes.end(), frame.body.begin(), frame.body.end());
        Responder responder;
        {
            std::lock_guard lock(mutex_);
            // Recorded before the answer is written, so a test that has received the answer finds
            // its request in requests().
            requests_.push_back(frame);
            // The copy is called after the lock is released, so a responder may take its time or
            // use this server's own methods without a deadlock.
            responder = responder_;
        }
        changed_.notify_all();
        const Answer answer = responder ? responder(frame) : Answer{};
        boost::asio::write(socket_, boost::asio::buffer(answer.bytes), error);
        if (answer.reset) {
            std::lock_guard lock(mutex_);
            // Lingering for zero seconds makes the close send a reset instead of an orderly end.
            // The lock is held until the descriptor is back to -1, so the destructor cannot shut
            // down a number that is already closed.
            socket_.set_option(boost::asio::socket_base::linger(true, 0), error);
            socket_.close(error);
            clientDescriptor_ = -1;
            return;
        }
        if (answer.stall) {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [this] { return stopping_.load(); });
            return;
        }
    }
}

}  // namespace kelvor::test
