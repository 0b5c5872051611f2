#include "http/ContentDisposition.hpp"

#include <cctype>
#include <string_view>

namespace kelvor::http::server {
namespace {

std::string without_header_breakers(const std::string& name) {
    std::string safe;
    for (char c : name) {
        if (c != '\r' && c != '\n' && c != '"' && c != ';' && c != '\0') {
            safe += c;
        }
    }
    return safe;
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
    const std::string safe = without_header_breakers(file_name);
    return "attachment;filename=" + safe + ";filename*=" + ext_value(safe);
}

}  // namespace kelvor::http::server
