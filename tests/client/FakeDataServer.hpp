#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace kelvor::test {

using Bytes = std::vector<std::uint8_t>;

// Frames are written as concatenations of their parts.
inline Bytes operator+(Bytes left, const Bytes& right) {
    left.insert(left.end(), right.begin(), right.end());
    return left;
}

// Builds one frame as the data server writes it (the body already holds a path where the type has one).
Bytes frameBytes(std::uint16_t type, std::uint16_t reference, const Bytes& body);
// A 16-bit length followed by the text's bytes.
void appendString(Bytes& out, const std::string& text);

struct FakeServerOptions {
    std::optional<std::string> hello = "qoDataServer V1.0 revision 40000";  // nullopt: never greet
    std::uint16_t acknowledgementType = 1;
    bool acknowledge = true;
};

// A scripted peer on 127.0.0.1 for byte-exact checks: accepts one client, greets it with a hello line,
// reads its protocol line, acknowledges, then answers every request frame through the responder. Runs on
// a thread of its own; stopped by its destructor.
class FakeDataServer {
public:
    struct Frame {
        std::uint16_t type = 0;
        std::uint16_t reference = 0;
        Bytes body;   // everything after the 12 header bytes
        Bytes bytes;  // the whole frame as received
    };
    // What to do with one request.
    struct Answer {
        Bytes bytes;         // written as they are (may hold several frames, or none)
        bool reset = false;  // reset the connection (RST) after writing
        bool stall = false;  // stop reading and answering until the server is destroyed
    };
    using Responder = std::function<Answer(const Frame&)>;

    explicit FakeDataServer(FakeServerOptions options = {}, Responder responder = {});
    ~FakeDataServer();
    FakeDataServer(const FakeDataServer&) = delete;
    FakeDataServer& operator=(const FakeDataServer&) = delete;

    std::uint16_t port() const { return port_; }
    boost::asio::ip::tcp::endpoint endpoint() const;

    void setResponder(Responder responder);
    // The client's protocol line (line feed included), once it arrived (waits up to 5 s).
    std::string protocolLine();
    // The request frames received so far.
    std::vector<Frame> requests();

private:
    void serve();
    bool readExactly(Bytes& out, std::size_t count);

    FakeServerOptions options_;
    boost::asio::io_context io_;
    boost::asio::ip::tcp::acceptor acceptor_;
    boost::asio::ip::tcp::socket socket_;
    std::uint16_t port_ = 0;
    std::mutex mutex_;
    std::condition_variable changed_;
    Responder responder_;
    std::string protocolLine_;
    bool protocolLineRead_ = false;
    std::vector<Frame> requests_;
    std::atomic<bool> stopping_{false};
    int clientDescriptor_ = -1;  // guarded by mutex_
    std::thread thread_;
};

}  // namespace kelvor::test
