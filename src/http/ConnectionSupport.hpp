#pragma once

// Pieces of a connection that do not depend on the request handler's type.

#include "http/Reply.hpp"
#include "http/Request.hpp"
#include "http/WebSocketFrame.hpp"

#include <boost/system/error_code.hpp>

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvor::http::server {

enum class connection_phase : std::int32_t {
    created = 0,
    reading_request = 1,
    writing_bad_request = 2,
    writing_upgrade = 3,
    writing_reply = 4,
    websocket = 5
};

namespace detail {

// GET and POST in any letter case: the only methods the request handler serves.
bool is_get_or_post(std::string_view method);

// True when the client lets the connection carry its next request: HTTP/1.1 unless it asks to close,
// HTTP/1.0 only when it asks for keep-alive ("Connection" is a list of tokens in any letter case).
bool client_wants_keep_alive(const request& req);

// True when the reply's end is known to the client without a close: a Content-Length, and no status whose
// reply never carries a body (1xx, 204, 304) while this one has one.
bool reply_allows_keep_alive(const reply& rep);

// The answer to a method other than GET and POST.
reply method_not_allowed_reply();

// The report of a caught error for the log.
std::string describe_exception(const std::exception_ptr& error);

// The request target without its query, which may carry session credentials.
std::string_view path_for_log(std::string_view uri);

// The binary message that tells the browser about a failed request: 0x02, the status (little-endian), the
// text and a terminating 0x00.
std::vector<unsigned char> websocket_error_message(std::uint16_t status, std::string_view text);

// The log line for a connection that the client ended or that failed while reading, or "" when the end is
// no fault: a client that goes before sending a byte (browsers open spare connections).
std::string ended_connection_report(connection_phase phase, const boost::system::error_code& error,
                                    bool bytes_received, std::string_view remote_address);

// A close frame carrying the status, or no payload without one.
websocket_frame close_frame(std::optional<std::uint16_t> status);

// The status code a received close frame carries, if any.
std::optional<std::uint16_t> close_status_of(const websocket_frame& frame);

}  // namespace detail
}  // namespace kelvor::http::server
