#pragma once

#include "sim/SimDataServer.hpp"
#include "sim/SimDiscoveryResponder.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace kelvor {

// The side channel through which a test scripts the simulator: one text command per line, one answer
// line each ("ok", "ok DATA" or "error TEXT"). Commands act on the newest connected client; the ones
// that arm a fault for later are kept for the next client when none is connected.
//
//   send HEX | reset | close | badlength | node PATH VALUE | value PATH
//   chunk BYTES PAUSE_MS | split PAUSE_MS OFFSET... | stall | resume
//   holdall MS (every client's output waits that long, then goes out in order: an instrument that answers
//   late)
//   replytype TYPE | replyerror CODE | dropreply | invert PATH | refusevector
//   received MIN TIMEOUT_MS | clearreceived | sessions MIN TIMEOUT_MS
//   status SERIAL [TEXT] | dropdevice SERIAL | failread PATH on|off | failwrite PATH on|off
//   discovery none|wrongid|version2|version4|oversize|notjson|silence
//   value PATH (answers "ok NUMBER": what the instrument holds, as a test reads it back)
class SimControlServer {
public:
    SimControlServer(boost::asio::io_context& io, SimDataServer& server);

    // Listens on 127.0.0.1 (port 0 picks a free one) and writes the bound port to the file, if any.
    void start(std::uint16_t port, const std::optional<std::filesystem::path>& portFile);
    void stop();
    // The discovery responder that "discovery" commands arm; none when discovery is off.
    void setDiscovery(SimDiscoveryResponder* responder) { discovery_ = responder; }

    // Executes one command line; `answer` receives the answer line (at once, or when a wait ends).
    void execute(const std::string& line, const std::function<void(std::string)>& answer);

private:
    struct Connection;

    void accept();
    // Polls `ready` every 2 ms until it is true or the time-out ends, then answers.
    void waitFor(std::function<bool()> ready, std::chrono::milliseconds timeout,
                 std::function<std::string()> result, const std::function<void(std::string)>& answer);

    boost::asio::io_context& io_;
    SimDataServer& server_;
    boost::asio::ip::tcp::acceptor acceptor_;
    bool running_ = false;
    SimDiscoveryResponder* discovery_ = nullptr;
};

}  // namespace kelvor
