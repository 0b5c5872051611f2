#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kelvor::test {

// One message from the simulator, cut at its frame.
struct SimMessage {
    std::uint16_t type = 0;
    std::uint16_t reference = 0;
    std::string path;                   // for the types that carry one in the frame
    std::vector<std::uint8_t> payload;  // after the path
};

// The fields of a value message (type 15): what get replies and events carry.
struct SimValue {
    std::uint16_t valueType = 0;
    std::uint32_t count = 0;
    std::string path;
    std::vector<std::uint8_t> data;  // after the path
};
SimValue decodeValue(const SimMessage& message);

// A payload under construction, little-endian.
class SimPayload {
public:
    template <typename T>
    SimPayload& put(T value) {
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(&value);
        bytes_.insert(bytes_.end(), bytes, bytes + sizeof(T));
        return *this;
    }
    SimPayload& putString(const std::string& text);
    const std::vector<std::uint8_t>& bytes() const { return bytes_; }

private:
    std::vector<std::uint8_t> bytes_;
};

// Builds a frame: header, then the body (which already starts with the path string for path types).
std::vector<std::uint8_t> frame(std::uint16_t type, std::uint16_t reference,
                                const std::vector<std::uint8_t>& body);

// A blocking client of the simulated data server speaking raw frames, for tests that look at bytes
// (the client library's own tests use the real client instead).
class SimProtocolClient {
public:
    explicit SimProtocolClient(std::uint16_t port);
    ~SimProtocolClient();
    SimProtocolClient(const SimProtocolClient&) = delete;
    SimProtocolClient& operator=(const SimProtocolClient&) = delete;

    std::string readLine(std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // Reads the hello line, sends the protocol line and expects the acknowledgement (type 1, reference 0).
    std::string handshake(const std::string& protocolLine = "proto bin v4 r38985\n");

    void sendRaw(const std::vector<std::uint8_t>& bytes);
    // Ends the sending direction (the simulator sees the end of the stream).
    void finishSending();
    void sendRaw(const std::string& text) { sendRaw(std::vector<std::uint8_t>(text.begin(), text.end())); }
    // Sends a request with a new tag: the path string first, then the payload. Returns the tag.
    std::uint16_t request(std::uint16_t type, const std::string& path,
                          const std::vector<std::uint8_t>& payload = {});
    // Sends a path-less request (connect and disconnect device) with a new tag.
    std::uint16_t requestWithoutPath(std::uint16_t type, const std::vector<std::uint8_t>& payload);

    // The bytes of the next single receive (nothing buffered may be pending), empty at the time-out.
    std::vector<std::uint8_t> readChunk(std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // The next message, or none within the time-out.
    std::optional<SimMessage> read(std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // The next message with this reference; events and other replies met on the way are kept for `events`.
    SimMessage awaitReply(std::uint16_t tag, std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // Events (type 15, reference 0) set aside by awaitReply, oldest first; taking them empties the list.
    std::vector<SimMessage> takeSetAside();
    // True when the simulator closes the connection (end of stream or reset) within the time-out.
    bool closedByPeer(std::chrono::milliseconds timeout = std::chrono::seconds(5));

    // Request helpers that expect success.
    double getDouble(const std::string& path);
    std::int64_t getInteger(const std::string& path);
    std::string getBytes(const std::string& path);
    void setDouble(const std::string& path, double value);
    void setInteger(const std::string& path, std::int64_t value);
    void subscribe(const std::string& path);
    void unsubscribe(const std::string& path);
    std::string list(const std::string& path, std::uint32_t flags);

private:
    bool fill(std::chrono::steady_clock::time_point deadline);
    std::optional<SimMessage> cut();

    int fd_ = -1;
    std::uint16_t tag_ = 0;
    std::vector<std::uint8_t> buffer_;
    std::size_t start_ = 0;  // first byte of buffer_ not yet taken
    std::vector<SimMessage> setAside_;
    bool ended_ = false;
};

}  // namespace kelvor::test
