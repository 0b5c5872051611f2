#pragma once

#include <cstddef>
#include <cstdint>

namespace kelvor::http::server {

// Sizes a client may send; above them the connection answers with an error and is dropped.
struct connection_limits {
    // Request line and header block together (431 when over).
    std::size_t max_header_block = 64 * 1024;
    // Declared request body (413 when over).
    std::uint64_t max_body = 256ULL * 1024 * 1024;
    // One WebSocket message, all its fragments together (close 1009 when over).
    std::uint64_t max_websocket_message = 16ULL * 1024 * 1024;
};

}  // namespace kelvor::http::server
