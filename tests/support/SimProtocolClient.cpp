/*
 * A blocking client for the simulator's framed protocol. fill() appends what the socket delivers
 * to buffer_, start_ marks how much of it is consumed, and cut() takes one whole message from
 * there; read() alternates the two until its deadline. Requests carry a tag, and awaitReply()
 * returns the message with that tag and keeps the others in setAside_ until takeSetAside() fetches
 * them. handshake() has to come before the first request, because the server opens with a line of
 * text and not with a frame.
 */
#include "support/SimProtocolClient.hpp"

#include "client/LittleEndian.hpp"
#include "client/SessionFraming.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace kelvor::test {

namespace {

// Throws unless the reply has the expected type. Type 16 is an error reply, whose first two bytes
// are the code added to the text.
std::uint16_t expectReply(const SimMessage& reply, std::uint16_t type) {
    if (reply.type != type) {
        std::string detail;
        if (reply.type == 16 && reply.payload.size() >= 2) {
            detail =
                " (error code " + std::to_string(readLittleEndian<std::uint16_t>(reply.payload.data())) + ")";
        }
        throw std::runtime_error("expected reply " + std::to_string(type) + ", got " +
                                 std::to_string(reply.type) + detail);
    }
    return reply.type;
}

}  // namespace

// Splits a value payload: 16-bit type, 32-bit count, 16-bit path length, the path, and the data up
// to the end. With a path of 10 characters the data starts at byte 18.
SimValue decodeValue(const SimMessage& message) {
    const auto& p = message.payload;
    if (p.size() < 8) {
        throw std::runtime_error("value message too short");
    }
    SimValue value;
    value.valueType = readLittleEndian<std::uint16_t>(p.data());
    value.count = readLittleEndian<std::uint32_t>(p.data() + 2);
    const auto pathLength = readLittleEndian<std::uint16_t>(p.data() + 6);
    // Keeps the path and the start of the data inside the payload.
    if (p.size() < 8u + pathLength) {
        throw std::runtime_error("value message path too long");
    }
    value.path.assign(reinterpret_cast<const char*>(p.data() + 8), pathLength);
    value.data.assign(p.begin() + 8 + pathLength, p.end());
    return value;
}

// A 16-bit length and then the characters, without a terminator, so the text must be shorter than
// 65536 bytes.
SimPayload& SimPayload::putString(const std::string& text) {
    put<std::uint16_t>(static_cast<std::uint16_t>(text.size()));
    bytes_.insert(bytes_.end(), text.begin(), text.end());
    return *this;
}

std::vector<std::uint8_t> frame(std::uint16_t type, std::uint16_t reference,
                                const std::vector<std::uint8_t>& body) {
    std::vector<std::uint8_t> bytes(frameHeaderSize);
    writeFrameHeader(bytes.data(), type, static_cast<std::uint32_t>(body.size()), reference);
    bytes.insert(bytes.end(), body.begin(), body.end());
    return bytes;
}

SimProtocolClient::SimProtocolClient(std::uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd_ < 0 || ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        throw std::runtime_error(std::string("cannot connect to the simulator: ") + std::strerror(errno));
    }
    // Sends small requests at once instead of holding them back to be merged with later ones.
    int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

SimProtocolClient::~SimProtocolClient() {
    ::close(fd_);
}

// Waits for input and receives once. True means that bytes were added; false means that the
// deadline passed, the poll failed or the connection ended, and only the last sets ended_.
bool SimProtocolClient::fill(std::chrono::steady_clock::time_point deadline) {
    if (ended_) {
        return false;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd waiting{fd_, POLLIN, 0};
    // Past the deadline the wait is 0, which still picks up bytes that are already there.
    if (::poll(&waiting, 1, static_cast<int>(std::max<long>(0, left.count()))) <= 0) {
        return false;
    }
    // Moves the unread rest to the front only when more than half of the buffer is consumed, so
    // that few bytes are moved compared with those freed.
    if (start_ > 0 && start_ * 2 > buffer_.size()) {
        buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(start_));
        start_ = 0;
    }
    const std::size_t old = buffer_.size();
    // Grown by the most that one receive may bring, then cut back to what came.
    buffer_.resize(old + 256 * 1024);
    const ssize_t n = ::recv(fd_, buffer_.data() + old, buffer_.size() - old, 0);
    buffer_.resize(old + static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
    // 0 is the peer's close and a negative result an error; either way nothing more is received.
    if (n <= 0) {
        ended_ = true;
        return false;
    }
    return true;
}

std::string SimProtocolClient::readLine(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const auto begin = buffer_.cbegin() + static_cast<std::ptrdiff_t>(start_);
        const auto end = std::find(begin, buffer_.cend(), std::uint8_t{10});
        if (end != buffer_.cend()) {
            std::string line(begin, end);
            // Skips the newline too. Bytes after it stay in the buffer for cut().
            start_ += line.size() + 1;
            return line;
        }
        if (!fill(deadline)) {
            throw std::runtime_error("no line from the simulator");
        }
    }
}

std::string SimProtocolClient::handshake(const std::string& protocolLine) {
    // The server speaks first, so its line is read before the protocol line goes out. The
    // acknowledgement is a frame of type 1 with reference 0.
    std::string hello = readLine();
    sendRaw(protocolLine);
    const auto ack = read();
    if (!ack || ack->type != 1 || ack->reference != 0) {
        throw std::runtime_error("no handshake acknowledgement");
    }
    return hello;
}

void SimProtocolClient::sendRaw(const std::vector<std::uint8_t>& bytes) {
    std::size_t sent = 0;
    // One send may take only a part of the bytes. MSG_NOSIGNAL turns a broken connection into an
    // error here instead of a signal that would end the process.
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) {
            throw std::runtime_error("send to the simulator failed");
        }
        sent += static_cast<std::size_t>(n);
    }
}

// Closes only the sending side; replies can still be read.
void SimProtocolClient::finishSending() {
    ::shutdown(fd_, SHUT_WR);
}

std::uint16_t SimProtocolClient::request(std::uint16_t type, const std::string& path,
                                         const std::vector<std::uint8_t>& payload) {
    SimPayload body;
    body.putString(path);
    std::vector<std::uint8_t> bytes = body.bytes();
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    // Tag 0 is skipped when the counter wraps, so 65535 is followed by 1: events carry reference 0
    // and would be taken for the reply.
    if (++tag_ == 0) {
        ++tag_;
    }
    sendRaw(frame(type, tag_, bytes));
    return tag_;
}

std::uint16_t SimProtocolClient::requestWithoutPath(std::uint16_t type,
                                                    const std::vector<std::uint8_t>& payload) {
    if (++tag_ == 0) {
        ++tag_;
    }
    sendRaw(frame(type, tag_, payload));
    return tag_;
}

// Takes the next whole message off the buffer, or nothing while it is incomplete, in which case no
// byte is consumed.
std::optional<SimMessage> SimProtocolClient::cut() {
    const std::uint8_t* at = buffer_.data() + start_;
    const std::size_t available = buffer_.size() - start_;
    if (available < frameHeaderSize) {
        return std::nullopt;
    }
    const auto total = readLittleEndian<std::uint32_t>(at + 4);
    // The length includes the header, so a smaller one cannot be valid, and consuming it would
    // lose the message boundaries.
    if (total < frameHeaderSize) {
        throw std::runtime_error("simulator sent an impossible length " + std::to_string(total));
    }
    if (available < total) {
        return std::nullopt;
    }
    SimMessage message;
    message.type = readLittleEndian<std::uint16_t>(at);
    message.reference = readLittleEndian<std::uint16_t>(at + 8);
    std::size_t body = frameHeaderSize;
    // For these types the body starts with a 16-bit length and the path, which are kept out of the
    // payload.
    if (frameTypeHasPath(message.type) && total > frameHeaderSize) {
        const auto pathLength = readLittleEndian<std::uint16_t>(at + body);
        message.path.assign(reinterpret_cast<const char*>(at + body + 2), pathLength);
        body += 2 + pathLength;
    }
    message.payload.assign(at + body, at + total);
    start_ += total;
    // With everything consumed the buffer restarts at the front, which saves fill() from moving
    // bytes.
    if (start_ == buffer_.size()) {
        buffer_.clear();
        start_ = 0;
    }
    return message;
}

// Returns the bytes of one receive without looking for frames, and nothing on a timeout or at the
// end. Bytes left from earlier reads would be lost here, so they are refused.
std::vector<std::uint8_t> SimProtocolClient::readChunk(std::chrono::milliseconds timeout) {
    if (buffer_.size() != start_) {
        throw std::runtime_error("readChunk with bytes still buffered");
    }
    buffer_.clear();
    start_ = 0;
    fill(std::chrono::steady_clock::now() + timeout);
    return std::exchange(buffer_, {});
}

// Looks in the buffer before it waits, so complete messages are still returned after the deadline
// or after the connection ended.
std::optional<SimMessage> SimProtocolClient::read(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (auto message = cut()) {
            return message;
        }
        if (!fill(deadline)) {
            return std::nullopt;
        }
    }
}

SimMessage SimProtocolClient::awaitReply(std::uint16_t tag, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // The time left is worked out anew for each message, so a steady stream of events cannot
        // prolong the wait.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        auto message = read(std::max(left, std::chrono::milliseconds(0)));
        if (!message) {
            throw std::runtime_error("no reply with tag " + std::to_string(tag));
        }
        if (message->reference == tag) {
            return *message;
        }
        // Kept in order of arrival, which tests rely on when they put a stream back together.
        setAside_.push_back(std::move(*message));
    }
}

std::vector<SimMessage> SimProtocolClient::takeSetAside() {
    return std::exchange(setAside_, {});
}

// Keeps receiving until the end shows up; what arrives meanwhile stays in the buffer for later
// reads.
bool SimProtocolClient::closedByPeer(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!ended_ && std::chrono::steady_clock::now() < deadline) {
        fill(deadline);
    }
    return ended_;
}

// The server answers with two messages of the same tag, a reply of type 6 and then the value.
// Types 32 and 33 put an 8-byte timestamp before the number; 1 and 32 hold a double, and others
// are read as a 64-bit integer.
double SimProtocolClient::getDouble(const std::string& path) {
    const auto tag = request(4, path);
    expectReply(awaitReply(tag), 6);
    const auto value = decodeValue(awaitReply(tag));
    const bool stamped = value.valueType == 32 || value.valueType == 33;
    const auto* at = value.data.data() + (stamped ? 8 : 0);
    return (value.valueType == 1 || value.valueType == 32)
               ? readLittleEndian<double>(at)
               : static_cast<double>(readLittleEndian<std::int64_t>(at));
}

// The counterpart of getDouble(): a node that holds a double is cut to its whole part.
std::int64_t SimProtocolClient::getInteger(const std::string& path) {
    const auto tag = request(4, path);
    expectReply(awaitReply(tag), 6);
    const auto value = decodeValue(awaitReply(tag));
    const auto* at = value.data.data() + (value.valueType == 33 || value.valueType == 32 ? 8 : 0);
    return (value.valueType == 2 || value.valueType == 33)
               ? readLittleEndian<std::int64_t>(at)
               : static_cast<std::int64_t>(readLittleEndian<double>(at));
}

// The data is a 32-bit length and the bytes; type 38 has 8 more bytes in front.
std::string SimProtocolClient::getBytes(const std::string& path) {
    const auto tag = request(4, path);
    expectReply(awaitReply(tag), 6);
    const auto value = decodeValue(awaitReply(tag));
    const std::size_t at = value.valueType == 38 ? 8 : 0;
    const auto length = readLittleEndian<std::uint32_t>(value.data.data() + at);
    return std::string(reinterpret_cast<const char*>(value.data.data() + at + 4), length);
}

void SimProtocolClient::setDouble(const std::string& path, double value) {
    const auto tag = request(8, path, SimPayload().put(value).bytes());
    expectReply(awaitReply(tag), 10);
    // A second message with the same tag follows the reply. It is consumed here, or it would end
    // up among the events set aside.
    awaitReply(tag);
}

void SimProtocolClient::setInteger(const std::string& path, std::int64_t value) {
    const auto tag = request(7, path, SimPayload().put(value).bytes());
    expectReply(awaitReply(tag), 10);
    awaitReply(tag);
}

void SimProtocolClient::subscribe(const std::string& path) {
    // Unlike a get or a set, this has a single reply; a refusal throws.
    expectReply(awaitReply(request(11, path)), 12);
}

void SimProtocolClient::unsubscribe(const std::string& path) {
    expectReply(awaitReply(request(13, path)), 14);
}

std::string SimProtocolClient::list(const std::string& path, std::uint32_t flags) {
    const auto reply = awaitReply(request(2, path, SimPayload().put(flags).bytes()));
    expectReply(reply, 3);
    // The payload is the text itself, without a length in front.
    return std::string(reply.payload.begin(), reply.payload.end());
}

}  // namespace kelvor::test
