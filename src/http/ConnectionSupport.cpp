#include "http/ConnectionSupport.hpp"

#include "base/Exception.hpp"

#include <boost/algorithm/string/predicate.hpp>
#include <boost/asio/error.hpp>

namespace kelvor::http::server::detail {

bool is_get_or_post(std::string_view method) {
    return boost::algorithm::iequals(method, "GET") || boost::algorithm::iequals(method, "POST");
}

reply method_not_allowed_reply() {
    reply rep = reply::stock_reply(reply::method_not_allowed);
    rep.headers.push_back({"Allow", "GET, POST"});
    return rep;
}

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
    return uri.substr(0, uri.find('?'));
}

std::vector<unsigned char> websocket_error_message(std::uint16_t status, std::string_view text) {
    std::vector<unsigned char> message;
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
        frame.payload = {static_cast<std::uint8_t>(*status >> 8), static_cast<std::uint8_t>(*status & 0xFF)};
    }
    return frame;
}

std::optional<std::uint16_t> close_status_of(const websocket_frame& frame) {
    if (frame.payload.size() < 2) {
        return std::nullopt;
    }
    return static_cast<std::uint16_t>((frame.payload[0] << 8) | frame.payload[1]);
}

}  // namespace kelvor::http::server::detail
