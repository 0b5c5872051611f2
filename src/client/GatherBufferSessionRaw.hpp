#pragma once

#include "client/HandleTCPIP.hpp"

#include <boost/asio/buffer.hpp>

#include <cstdint>
#include <memory>
#include <vector>

namespace kelvor {

// Writes one gathered list of pieces to the session's socket and waits for it with a watchdog.
class WriteBuffer_TCPIP {
public:
    WriteBuffer_TCPIP() : completion_(std::make_shared<EventHandleTCPIP>()) {}

    void setHandle(std::shared_ptr<HandleTCPIP> handle) { handle_ = std::move(handle); }

    // Starts writing every piece, in order. Always false.
    bool writeAsync(const std::vector<boost::asio::const_buffer>& pieces);
    // Waits for the write in flight (if any) and raises its transport error. A write that stays stuck past
    // the session's write limit closes the socket: the session is broken from then on.
    void waitAsync();

    bool finished() const { return completion_->finished; }

private:
    void waitPastWatchdog();

    bool pending_ = false;
    bool timeoutLogged_ = false;
    std::shared_ptr<HandleTCPIP> handle_;
    std::shared_ptr<EventHandleTCPIP> completion_;
};

// Collects framed messages as entries (header, body) until the session flushes them in one gathered write.
// Bodies are taken over by exchange, never copied.
class GatherBufferSessionRaw {
public:
    static constexpr std::size_t maxEntries = 64;
    static constexpr std::size_t capacity = 0x20000;

    // One framed message; the caller's payload is left empty.
    void transfer(std::uint16_t type, std::uint16_t reference, std::vector<std::uint8_t>& payload);
    // Raw bytes without a frame (the handshake text).
    void transfer(const std::uint8_t* bytes, std::uint32_t length);

    // Forgets the entries in use (their storage is kept) after their write was waited for.
    void reset();
    // Builds the piece list of the entries in use and starts writing it.
    void startWrite();

    std::size_t entryCount() const { return entryCount_; }
    std::size_t byteCount() const { return byteCount_; }
    WriteBuffer_TCPIP& writer() { return writer_; }

private:
    std::vector<std::uint8_t>& nextEntry();

    std::size_t entryCount_ = 0;
    WriteBuffer_TCPIP writer_;
    std::vector<std::vector<std::uint8_t>> entries_;
    std::vector<boost::asio::const_buffer> pieces_;
    std::size_t byteCount_ = 0;
};

}  // namespace kelvor
