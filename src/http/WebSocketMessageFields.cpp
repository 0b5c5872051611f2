/*
 * Walks the message once, line by line, and returns views instead of copies, so the buffer behind
 * message must outlive the result. The walk ends at the data line; whatever follows it belongs to
 * the data, even if it looks like another field.
 */
#include "http/WebSocketMessageFields.hpp"

#include <algorithm>

namespace kelvor::http::server {
namespace {

// The white space of the "C" locale.
std::string_view trimmed(std::string_view text) {
    constexpr std::string_view space = " \t\n\v\f\r";
    const auto first = text.find_first_not_of(space);
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(space) - first + 1);
}

}  // namespace

websocket_message_fields message_fields(std::string_view message) {
    websocket_message_fields fields;
    for (std::size_t start = 0; start < message.size();) {
        // The cap covers a last line without a line break: start then becomes size + 1 and the
        // loop ends.
        const auto line_end = std::min(message.find('\n', start), message.size());
        const auto colon = message.find(':', start);
        // The colon search is not bounded by the line, so a hit in a later line, or none at all
        // (npos), also lands here.
        if (colon >= line_end) {
            start = line_end + 1;  // a line without a field
            continue;
        }
        const std::string_view name = trimmed(message.substr(start, colon - start));
        if (name == "data") {
            fields.data = trimmed(message.substr(colon + 1));
            break;
        }
        const std::string_view value = trimmed(message.substr(colon + 1, line_end - colon - 1));
        if (name == "qoSessionId") {
            fields.session_id = value;
        } else if (name == "qoSessionToken") {
            fields.token = value;
        }
        start = line_end + 1;
    }
    return fields;
}

}  // namespace kelvor::http::server
