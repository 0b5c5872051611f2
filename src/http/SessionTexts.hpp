#pragma once

#include <string>

namespace kelvor::http::server {

// What a client is told when a session ran out of memory.
inline constexpr const char* memory_error_text =
    "Memory allocation Error. Often caused by high memory usage due to very high sampling rates for big "
    "windows sizes.";

// What a client is told for an unknown session id or a wrong token, alike so that ids cannot be probed.
inline std::string illegal_session_text(const std::string& id) {
    return "Illegal session ID '" + id + "' or session not running on current server.";
}

}  // namespace kelvor::http::server
