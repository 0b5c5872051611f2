// The body path: a Content-Length value and body bytes from the fuzzer, fed in fuzzer-sized reads. The
// declared length must be read exactly as a plain decimal reading of it says, and the body must end exactly
// there.

#include "http/RequestParser.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

using kelvor::http::server::request;
using kelvor::http::server::request_parser;

namespace {

constexpr std::uint64_t max_body = 4096;

// What the length value means: an optional "+" and one or more digits within 64 bits.
std::optional<std::uint64_t> expected_length(const std::string& value) {
    std::size_t i = (!value.empty() && value[0] == '+') ? 1 : 0;
    if (i == value.size()) {
        return std::nullopt;
    }
    unsigned __int128 number = 0;
    for (; i < value.size(); ++i) {
        if (value[i] < '0' || value[i] > '9') {
            return std::nullopt;
        }
        number = number * 10 + static_cast<unsigned>(value[i] - '0');
        if (number > UINT64_MAX) {
            return std::nullopt;
        }
    }
    return static_cast<std::uint64_t>(number);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Layout: read size byte, length byte count n, n bytes of length value, body.
    if (size < 2) {
        return 0;
    }
    const std::size_t step = data[0] % 64 + 1;
    const std::size_t value_size = std::min<std::size_t>(data[1] % 32, size - 2);
    std::string value(reinterpret_cast<const char*>(data + 2), value_size);
    if (value.find_first_of("\r\n") != std::string::npos) {
        return 0;  // a line break would end the header, which is the request fuzzer's ground
    }
    const std::string body(reinterpret_cast<const char*>(data + 2 + value_size), size - 2 - value_size);
    const std::string head = "POST /upload HTTP/1.1\r\nContent-Length: " + value + "\r\n\r\n";
    const std::string text = head + body;

    request_parser parser(64 * 1024, max_body);
    request req;
    request_parser::result_type result = request_parser::indeterminate;
    std::size_t offset = 0;
    const char* rest = text.data();
    while (offset < text.size() && result == request_parser::indeterminate) {
        const std::size_t count = std::min(step, text.size() - offset);
        std::tie(result, rest) = parser.parse(req, text.data() + offset, text.data() + offset + count);
        offset += count;
    }

    // Blanks right after the colon are not part of the value; bytes below 0x20 (or 0x7F) in the value make
    // the header itself bad.
    const auto first = value.find_first_not_of(" \t");
    value.erase(0, first == std::string::npos ? value.size() : first);
    bool value_has_control = false;
    for (const char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        value_has_control = value_has_control || byte < 0x20 || byte == 0x7F;
    }
    const std::optional<std::uint64_t> length = expected_length(value);
    if (value_has_control || !length) {
        if (result != request_parser::bad || parser.bad_status() != 400) {
            std::abort();
        }
        return 0;
    }
    if (*length > max_body) {
        if (result != request_parser::bad || parser.bad_status() != 413 || !req.content.empty()) {
            std::abort();
        }
        return 0;
    }
    if (body.size() < *length) {
        if (result != request_parser::indeterminate || req.content != body) {
            std::abort();
        }
        return 0;
    }
    if (result != request_parser::good || req.content != body.substr(0, *length) ||
        rest != text.data() + head.size() + *length) {
        std::abort();
    }
    return 0;
}
