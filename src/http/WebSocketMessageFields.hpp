#pragma once

#include <map>
#include <string>

namespace kelvor::http::server {

// The fields of a WebSocket message, one "name: value" per line, names and values trimmed. The data
// field is the last one and runs to the end of the message, so a command batch may hold ":", "=" and
// line breaks.
std::map<std::string, std::string> message_fields(const std::string& message);

}  // namespace kelvor::http::server
