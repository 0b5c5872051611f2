#include "http/WebSocketMessageFields.hpp"

#include <boost/algorithm/string/trim.hpp>

#include <algorithm>

namespace kelvor::http::server {

std::map<std::string, std::string> message_fields(const std::string& message) {
    std::map<std::string, std::string> fields;
    for (std::size_t start = 0; start < message.size();) {
        const auto line_end = std::min(message.find('\n', start), message.size());
        const auto colon = message.find(':', start);
        if (colon >= line_end) {
            start = line_end + 1;  // a line without a field
            continue;
        }
        const std::string name = boost::trim_copy(message.substr(start, colon - start));
        if (name == "data") {
            fields[name] = boost::trim_copy(message.substr(colon + 1));
            break;
        }
        fields[name] = boost::trim_copy(message.substr(colon + 1, line_end - colon - 1));
        start = line_end + 1;
    }
    return fields;
}

}  // namespace kelvor::http::server
