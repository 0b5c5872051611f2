/*
 * Judges from a request and its reply whether a connection can carry another request, and builds
 * the log texts and WebSocket payloads used when something ends or fails. The functions keep no
 * state and work only on their arguments, so they need no order of calls. For keep-alive, one
 * function looks at the client's side and another at the reply's.
 */
#include "http/ConnectionSupport.hpp"

#include "base/Exception.hpp"

#include <boost/algorithm/string/predicate.hpp>
#include <boost/asio/error.hpp>

#include <algorithm>

namespace kelvor::http::server::detail {

bool is_get_or_post(std::string_view method) {
    return boost::algorithm::iequals(method, "GET") || boost::algorithm::iequals(method, "POST");
}

namespace {

bool has_header(const std::vector<header>& headers, std::string_view name) {
    return std::any_of(headers.begin(), headers.end(),
                       [name](const header& h) { return boost::algorithm::iequals(h.name, name); });
}

// Looks through every "Connection" header, since a client may send several, and compares whole
// list items. With "keep-alive, Upgrade" the first round takes "keep-alive" and leaves " Upgrade",
// which is trimmed before it is compared.
bool connection_token_present(const request& req, std::string_view token) {
    for (const header& h : req.headers) {
        if (!boost::algorithm::iequals(h.name, "Connection")) {
            continue;
        }
        std::string_view rest = h.value;
        while (!rest.empty()) {
            const std::size_t comma = rest.find(',');
            std::string_view item = rest.substr(0, comma);
            // Without a comma the item was the last one, and the empty rest ends the loop.
            rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
            while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) {
                item.remove_prefix(1);
            }
            while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) {
                item.remove_suffix(1);
            }
            if (boost::algorithm::iequals(item, token)) {
                return true;
            }
        }
    }
    return false;
}

}  // namespace

bool client_wants_keep_alive(const request& req) {
    // Versions other than 1.1 and later 1.x take the second path and need an explicit keep-alive.
    if (req.http_version_major == 1 && req.http_version_minor >= 1) {
        return !connection_token_present(req, "close");
    }
    return connection_token_present(req, "keep-alive");
}

bool reply_allows_keep_alive(const reply& rep) {
    const bool bodyless_status = (rep.status >= 100 && rep.status < 200) || rep.status == reply::no_content ||
                                 rep.status == reply::not_modified;
    // The client takes such a reply as ended after its headers, so body bytes would be read as the
    // start of the next reply.
    if (bodyless_status && !rep.body().empty()) {
        return false;
    }
    return has_header(rep.headers, "Content-Length");
}

reply method_not_allowed_reply() {
    reply rep = reply::stock_reply(reply::method_not_allowed);
    // HTTP requires a 405 reply to name the methods it allows; keep this list in step with
    // is_get_or_post.
    rep.headers.push_back({"Allow", "GET, POST"});
    return rep;
}

// The pointer must hold an exception, as rethrowing a null one is undefined. Handlers are tried in
// order, so the specific type stands before std::exception.
std::string describe_exception(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const QOException& e) {
        return getExceptionMessage(e);
    } catch (const std::exception& e) {
        return std::string("Exception: ") + e.what();
    } catch (...) {
        return "Exception: <unknown exception type>";
    }
}

std::string_view path_for_log(std::string_view uri) {
    // Without a '?' find gives npos and the whole target stays. The result points into the
    // caller's text and must not outlive it.
    return uri.substr(0, uri.find('?'));
}

std::vector<unsigned char> websocket_error_message(std::uint16_t status, std::string_view text) {
    std::vector<unsigned char> message;
    // The four extra bytes are the leading 0x02, two for the status and the final 0x00. Status 404
    // (0x0194) with the text "No" gives 02 94 01 4E 6F 00.
    message.reserve(text.size() + 4);
    message.push_back(0x02);
    message.push_back(static_cast<unsigned char>(status & 0xFF));
    message.push_back(static_cast<unsigned char>(status >> 8));
    message.insert(message.end(), text.begin(), text.end());
    message.push_back(0x00);
    return message;
}

std::string ended_connection_report(connection_phase phase, const boost::system::error_code& error,
                                    bool bytes_received, std::string_view remote_address) {
    const std::string from = " from " + std::string(remote_address);
    const std::string cause = " (" + error.message() + ")";
    switch (phase) {
        case connection_phase::websocket:
            return "WS: Connection" + from + " ended without a close frame" + cause;
        case connection_phase::reading_request:
            // Only a plain end of stream before the first byte is silent; another error, such as a
            // reset, is still reported.
            if (!bytes_received && error == boost::asio::error::eof) {
                return "";
            }
            return "HTTP Server: Connection" + from + " ended before its request was complete" + cause;
        default:
            return "HTTP Server: Connection" + from + " failed" + cause;
    }
}

websocket_frame close_frame(std::optional<std::uint16_t> status) {
    websocket_frame frame;
    frame.type = frame_type::close;
    if (status) {
        // Close frames carry the status high byte first, unlike websocket_error_message: 1000
        // (0x03E8) becomes 03 E8.
        frame.payload = {static_cast<std::uint8_t>(*status >> 8), static_cast<std::uint8_t>(*status & 0xFF)};
    }
    return frame;
}

std::optional<std::uint16_t> close_status_of(const websocket_frame& frame) {
    // One byte cannot hold a status and counts as none. Bytes after the second are ignored here,
    // as a close frame may carry a reason text there.
    if (frame.payload.size() < 2) {
        return std::nullopt;
    }
    return static_cast<std::uint16_t>((frame.payload[0] << 8) | frame.payload[1]);
}

}  // namespace kelvor::http::server::detail
