#include "http/ContentDisposition.hpp"

#include <cctype>
#include <string_view>

namespace kelvor::http::server {
namespace {

// RFC 6266's quoted-string: quotes and backslashes escaped; control characters, which a quoted-string may
// not hold, and bytes beyond ASCII, which browsers read differently, become "_" (filename* has them).
std::string quoted_fallback(const std::string& name) {
    std::string quoted = "\"";
    for (char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte >= 0x7f) {
            quoted += '_';
        } else {
            if (c == '"' || c == '\\') {
                quoted += '\\';
            }
            quoted += c;
        }
    }
    return quoted + "\"";
}

// RFC 5987: attribute characters stay, every other byte is percent-encoded.
std::string ext_value(const std::string& name) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string encoded = "UTF-8''";
    for (char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) || std::string_view("!#$&+-.^_`|~").find(c) != std::string_view::npos) {
            encoded += c;
        } else {
            encoded += '%';
            encoded += digits[byte >> 4];
            encoded += digits[byte & 0x0F];
        }
    }
    return encoded;
}

}  // namespace

std::string attachment_disposition(const std::string& file_name) {
    return "attachment;filename=" + quoted_fallback(file_name) + ";filename*=" + ext_value(file_name);
}

}  // namespace kelvor::http::server
