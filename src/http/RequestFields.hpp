#pragma once

#include "http/Request.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace kelvor::http::server {

// The value of the first header whose name equals `name` ignoring case.
std::optional<std::string> header_value(const request& req, std::string_view name);

// A parameter of the raw request URI: the text after the first "&<key>=", or else after the first
// "?<key>=", up to the next "&". Not decoded.
std::optional<std::string> uri_parameter(const std::string& uri, const std::string& key);

// A request parameter that may come as a header or in the URI; the header wins.
std::string request_parameter(const request& req, const std::string& key);

// False when the request carries an Origin that is not the server it was sent to (its Host).
bool origin_allowed(const request& req);

// True for a WebSocket opening handshake: GET, an Upgrade naming websocket and a key.
bool is_websocket_upgrade(const request& req);

// The file-name extension of a decoded request path: only after the last "/" and before a "?" that
// follows it; empty when there is none.
std::string file_extension(const std::string& path);

// True when the text holds a control character (0 to 31 or 127).
bool has_control_characters(std::string_view text);

}  // namespace kelvor::http::server
