#pragma once

#include "client/ClientTimeouts.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/system/error_code.hpp>

#include <cstdint>

namespace kelvor {

// The socket of one data-server session with its private I/O context, shared by the session and all its
// buffers. The context runs only inside the owner's calls, on the owner's thread.
struct HandleTCPIP {
    explicit HandleTCPIP(const ClientTimeouts& limits) : timeouts(limits) {}
    HandleTCPIP(const HandleTCPIP&) = delete;
    HandleTCPIP& operator=(const HandleTCPIP&) = delete;
    ~HandleTCPIP();

    // Runs the handlers that are ready now, without blocking.
    void pollHandlers() {
        io.restart();
        io.poll();
    }
    // Runs at most one handler, waiting for one at most `limit`.
    template <typename Duration>
    void runOneFor(Duration limit) {
        io.restart();
        io.run_one_for(limit);
    }

    ClientTimeouts timeouts;
    boost::asio::io_context io{1};
    boost::asio::ip::tcp::socket socket{io};
    boost::asio::steady_timer watchdog{io};
};

// Completion record of one asynchronous transfer, shared by the buffer and its completion handler.
struct EventHandleTCPIP {
    bool finished = true;
    std::uint64_t bytesTransferred = 0;
    boost::system::error_code error;
    bool timedOut = false;

    void reset() {
        finished = false;
        bytesTransferred = 0;
        error.clear();
        timedOut = false;
    }
};

}  // namespace kelvor
