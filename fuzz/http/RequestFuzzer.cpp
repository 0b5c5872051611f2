// Any bytes as a request, cut into reads at fuzzer-chosen places: the parser must neither crash nor give a
// result that depends on where the reads were cut.

#include "http/RequestParser.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

using kelvor::http::server::request;
using kelvor::http::server::request_parser;

namespace {

// Small limits so that the caps are reached within the fuzzer's input sizes.
constexpr std::size_t max_head = 512;
constexpr std::uint64_t max_body = 256;

struct outcome {
    request_parser::result_type result;
    std::size_t consumed;
    std::int32_t bad_status;
    request req;
};

outcome parse(const char* data, std::size_t size, const std::vector<std::size_t>& read_sizes) {
    request_parser parser(max_head, max_body);
    outcome out{request_parser::indeterminate, 0, 0, {}};
    std::size_t offset = 0;
    std::size_t next_read = 0;
    while (offset < size) {
        std::size_t count = size - offset;
        if (next_read < read_sizes.size()) {
            count = std::min(count, read_sizes[next_read++]);
        }
        const auto [result, rest] = parser.parse(out.req, data + offset, data + offset + count);
        out.consumed = static_cast<std::size_t>(rest - data);
        out.result = result;
        if (result != request_parser::indeterminate) {
            break;
        }
        offset += count;
    }
    out.bad_status = parser.bad_status();
    return out;
}

bool same_request(const request& a, const request& b) {
    if (a.method != b.method || a.uri != b.uri || a.http_version_major != b.http_version_major ||
        a.http_version_minor != b.http_version_minor || a.content != b.content) {
        return false;
    }
    return a.headers == b.headers;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    // The first byte picks the read sizes (1 to 16 bytes, repeating); the rest is the request.
    const std::size_t step = (data[0] & 0x0F) + 1;
    const char* text = reinterpret_cast<const char*>(data + 1);
    const std::size_t length = size - 1;

    const outcome whole = parse(text, length, {});
    const outcome pieces = parse(text, length, std::vector<std::size_t>(length / step + 1, step));
    if (whole.result != pieces.result || whole.consumed != pieces.consumed ||
        !same_request(whole.req, pieces.req)) {
        std::abort();
    }
    if (whole.result == request_parser::bad && whole.bad_status != pieces.bad_status) {
        std::abort();
    }
    if (whole.consumed > length || whole.req.content.size() > max_body) {
        std::abort();
    }
    if (whole.result == request_parser::good &&
        request_parser::content_length_of(whole.req).value_or(~0ULL) != whole.req.content.size()) {
        std::abort();
    }
    return 0;
}
