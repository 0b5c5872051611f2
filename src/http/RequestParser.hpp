#pragma once

#include "http/ConnectionLimits.hpp"
#include "http/Request.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <tuple>

namespace kelvor::http::server {

// Incremental parser of one HTTP/1.x request with an optional Content-Length body. Feed it the bytes as they
// arrive; it keeps its state and the partly filled request between calls. Never throws.
class request_parser {
public:
    enum result_type { good, bad, indeterminate };

    explicit request_parser(std::size_t max_header_block = connection_limits{}.max_header_block,
                            std::uint64_t max_body = connection_limits{}.max_body);

    // Consumes bytes until the request is complete (good), malformed (bad) or the bytes run out
    // (indeterminate). Returns the result and the position after the last byte consumed.
    std::tuple<result_type, const char*> parse(request& req, const char* begin, const char* end);

    // One step of the state machine.
    result_type consume(request& req, char input);

    // The body length of a request whose header block is complete: its Content-Length headers (any letter
    // case), 0 without one; empty when a value is not an optional "+" and a 64-bit number, or two differ.
    static std::optional<std::uint64_t> content_length_of(const request& req);

    // True once the head is complete and the body is being read; body_length() is then its declared size.
    bool reading_body() const { return state_ == body; }
    std::uint64_t body_length() const { return content_length_; }

    // The status to answer a bad request with: 400; 431 / 413 when a size limit was passed; 501 for a
    // Transfer-Encoding; 505 for a version other than HTTP/1.0 and 1.1.
    std::int32_t bad_status() const { return bad_status_; }

private:
    enum state_type {
        method_first = 0,
        method_rest = 1,
        uri_chars = 3,
        version_h,
        version_t1,
        version_t2,
        version_p,
        version_slash,
        major_first,
        major_rest,
        minor_first,
        minor_rest,
        request_line_lf,
        header_start,
        header_continuation,
        header_name,
        header_colon_space,
        header_value_text,
        header_lf,
        final_lf,
        body
    };

    result_type fail(std::int32_t status);
    result_type consume_head(request& req, unsigned char input);
    result_type end_of_head(request& req);

    std::uint64_t content_length_ = 0;
    state_type state_ = method_first;
    std::size_t head_size_ = 0;
    std::size_t max_header_block_;
    std::uint64_t max_body_;
    std::int32_t bad_status_;
};

}  // namespace kelvor::http::server
