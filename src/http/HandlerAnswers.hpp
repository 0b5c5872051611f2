#pragma once

#include "http/BinaryOutput.hpp"
#include "http/Reply.hpp"

#include <functional>
#include <string>

namespace kelvor::http::server {

// The handler's answer to one request; `upgrade` only for a WebSocket handshake (status 101).
struct request_answer {
    reply rep;
    bool upgrade = false;
};

// The handler's answer to one WebSocket text message: the text frame and the binary frames after it.
struct message_answer {
    std::string text;
    binary_output binary;
};

// Called exactly once per request or message, on any thread: the connection moves the answer back onto
// its own executor before it writes.
using request_done = std::function<void(request_answer)>;
using message_done = std::function<void(message_answer)>;

}  // namespace kelvor::http::server
