#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

#include "base/Clock.hpp"

namespace kelvor::http::server {

// What one client may take of the server; past a limit the connection answers with an error and is
// dropped, so that no client can hold memory, descriptors or time without bound.
struct connection_limits {
    // Request line and header block together (431 when over).
    std::size_t max_header_block = 64 * 1024;
    // Declared request body on a route that takes a large one (413 when over).
    std::uint64_t max_body = 256ULL * 1024 * 1024;
    // Declared request body on every other route (413 at once, before any of it is read).
    std::uint64_t max_small_body = 64 * 1024;
    // One WebSocket message, all its fragments together (close 1009 when over).
    std::uint64_t max_websocket_message = 16ULL * 1024 * 1024;
    // Bytes waiting to be sent on one WebSocket connection; a client that does not read is closed (1008).
    std::uint64_t max_outgoing_queue = 8ULL * 1024 * 1024;

    // The request head must be complete this long after the connection opened.
    std::chrono::milliseconds head_deadline{30'000};
    // A connection kept open after a reply is closed when no next request starts within this; the head
    // deadline counts again from the next request's first byte.
    std::chrono::milliseconds keep_alive_idle{15'000};
    // A body must arrive at least this fast, on top of the head deadline.
    std::uint64_t min_body_bytes_per_second = 16 * 1024;
    // A client that takes nothing of a file body for this long is dropped.
    std::chrono::milliseconds stalled_write{30'000};
    // A WebSocket connection without any frame for this long is closed (the session time-out).
    std::chrono::milliseconds websocket_idle{180'000};
    // How often deadlines are looked at.
    std::chrono::milliseconds deadline_check_interval{1000};

    // Open connections; past it a new one is closed at once. Kept well below the descriptor limit, which
    // the sessions, files and data server connections share.
    std::size_t max_connections = 512;

    // The clock deadlines are kept in.
    Clock clock;
};

}  // namespace kelvor::http::server
