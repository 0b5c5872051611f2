#pragma once

#include <string_view>

namespace kelvor::http::server {

// The fields of a WebSocket message that the handler reads, as views into the message; a field that is
// not there is empty.
struct websocket_message_fields {
    std::string_view session_id;
    std::string_view token;
    std::string_view data;
};

// Reads one "name: value" per line, names and values trimmed; a later line of the same name wins and
// other names are skipped. The data field is the last one and runs to the end of the message, so a
// command batch may hold ":", "=" and line breaks.
websocket_message_fields message_fields(std::string_view message);

}  // namespace kelvor::http::server
