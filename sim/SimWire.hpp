#pragma once

#include "client/LittleEndian.hpp"
#include "client/SessionFraming.hpp"

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kelvor {

// Message types of the data-server protocol as the server sees them.
namespace simtype {
constexpr std::uint16_t handshakeAck = 1, list = 2, listReply = 3, get = 4, getAsEvent = 5, countReply = 6,
                        setInteger = 7, setDouble = 8, setBytes = 9, setReply = 10, subscribe = 11,
                        subscribeReply = 12, unsubscribe = 13, unsubscribeReply = 14, value = 15, error = 16,
                        update = 17, updateReply = 18, setIntegerMode1 = 19, setDoubleMode1 = 20,
                        setBytesMode1 = 21, connectDevice = 22, connectDeviceReply = 23,
                        disconnectDevice = 24, disconnectDeviceReply = 25, sync = 26, syncReply = 27,
                        asyncSubscribe = 28, asyncUnsubscribe = 29, asyncGetAsEvent = 30, vectorBlock = 31,
                        vectorBlockReply = 32, vectorStatus = 33, vectorStatusReply = 34;
}

// Result codes the simulator answers with (the client's table of texts has them all).
namespace simresult {
constexpr std::uint16_t success = 0, notFound = 0x4003, general = 0x8000, commandFailed = 0x800F,
                        readOnly = 0x8013, deviceNotVisible = 0x8014, interfaceNotSupported = 0x8016,
                        typeMismatch = 0x801A, deviceNotFound = 0x801B, notSupported = 0x801C;
}

// A message ready for the socket: header and body in one buffer, shared by every session it goes to.
using SimFrame = std::shared_ptr<const std::vector<std::uint8_t>>;

// Builds one outgoing message. The header's length is filled in by finish().
class SimFrameBuilder {
public:
    SimFrameBuilder(std::uint16_t type, std::uint16_t reference, std::size_t expectedBody = 0);

    template <typename T>
    SimFrameBuilder& put(T value) {
        appendLittleEndian(bytes_, value);
        return *this;
    }
    // A payload string: 16-bit length, then the bytes.
    SimFrameBuilder& putString(std::string_view text);
    SimFrameBuilder& putBytes(const void* data, std::size_t size);
    std::vector<std::uint8_t>& body() { return bytes_; }
    SimFrame finish();

private:
    std::vector<std::uint8_t> bytes_;
    std::uint16_t type_;
    std::uint16_t reference_;
};

// A malformed request: the session that sent it is closed.
struct SimProtocolError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Reads the fields of a request payload; reading past its end raises SimProtocolError.
class SimPayloadReader {
public:
    SimPayloadReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    template <typename T>
    T get() {
        return readLittleEndian<T>(take(sizeof(T)));
    }
    std::string getString();
    const std::uint8_t* take(std::size_t count);
    std::size_t remaining() const { return size_ - position_; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t position_ = 0;
};

}  // namespace kelvor
