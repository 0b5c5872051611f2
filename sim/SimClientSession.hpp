#pragma once

#include "sim/SimFaults.hpp"
#include "sim/SimNode.hpp"
#include "sim/SimOutputQueue.hpp"
#include "sim/SimWire.hpp"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

namespace kelvor {

class SimClientSession;

// One request as a client sent it.
struct SimRequest {
    std::uint16_t type = 0;
    std::uint16_t reference = 0;
    std::string path;  // for the types that carry one in the frame
    const std::uint8_t* payload = nullptr;
    std::size_t size = 0;
};

// What a session needs of the server around it.
class SimSessionHost {
public:
    virtual ~SimSessionHost() = default;
    // Answers one request; a malformed one raises SimProtocolError.
    virtual void handleRequest(SimClientSession& session, const SimRequest& request) = 0;
    virtual void sessionClosed(SimClientSession& session) = 0;
};

// One client connection: the text handshake, then framed requests in and replies and events out.
// Output is queued and written in order; a test may shape it (pieces, pauses, stalls) and arm faults.
// Bad input ends this connection only, with a log line.
class SimClientSession : public std::enable_shared_from_this<SimClientSession> {
public:
    static constexpr std::size_t maxProtocolLine = 1024;
    static constexpr std::size_t maxRecorded = 16u << 20;  // received bytes kept for the control channel

    SimClientSession(boost::asio::ip::tcp::socket socket, std::uint64_t id, std::string helloLine,
                     SimSessionHost& host, SimFaults faults);

    void start();
    std::uint64_t id() const { return id_; }
    bool open() const { return open_; }
    // The API level the protocol line asked for.
    int apiLevel() const { return apiLevel_; }

    // Part of the answer to the request being handled; the request faults apply.
    void reply(const SimFrame& frame);
    // An event of a node; stream events are dropped while the client lags behind (SimOutputQueue).
    void event(const SimNode& node, const SimFrame& frame, bool stream);
    // Bytes as they are, outside the framing.
    void sendRaw(std::vector<std::uint8_t> bytes);

    std::unordered_set<SimNode*>& subscriptions() { return subscriptions_; }
    SimFaults& faults() { return faults_; }
    void resume();
    // Output shaping changed: start writing if allowed.
    void pump();

    // Ends the connection: in order, or with a reset. A non-empty reason is logged.
    void close(const std::string& reason);
    void reset();

    std::vector<std::uint8_t>& received() { return received_; }

private:
    void read();
    void consume();
    bool readProtocolLine();
    bool readRequests();
    // Runs the handler of one request (or of the protocol line) with the armed request faults.
    void answer(std::uint16_t reference, const std::function<void()>& handle);
    void enqueue(SimFrame frame);
    void writeNext();
    void logDropped();
    // Whether the client's socket takes no more bytes now (or the stall fault holds the output back).
    bool takesNoMoreBytes();

    boost::asio::ip::tcp::socket socket_;
    boost::asio::steady_timer pauseTimer_;
    std::uint64_t id_;
    std::string helloLine_;
    std::string peer_;
    SimSessionHost& host_;
    SimFaults faults_;
    SimRequestFaults current_;
    bool open_ = true;
    bool handshakeDone_ = false;
    int apiLevel_ = 1;

    std::vector<std::uint8_t> readBuffer_;
    std::vector<std::uint8_t> input_;  // bytes not yet cut into requests
    std::size_t inputStart_ = 0;
    std::vector<std::uint8_t> received_;

    SimOutputQueue queue_;
    bool writing_ = false;
    std::vector<std::size_t> splitPlan_;  // piece ends of the frame being written
    std::size_t droppedEvents_ = 0;
    std::chrono::steady_clock::time_point lastDropLog_;
    std::unordered_set<SimNode*> subscriptions_;
};

}  // namespace kelvor
