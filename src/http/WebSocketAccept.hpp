#pragma once

#include <string>

namespace kelvor::http::server {

// The Sec-WebSocket-Accept value for a Sec-WebSocket-Key (RFC 6455): Base64 of the SHA-1 of the key
// followed by the protocol's GUID.
std::string websocket_accept_value(const std::string& key);

}  // namespace kelvor::http::server
