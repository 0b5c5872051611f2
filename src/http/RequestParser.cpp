/*
 * Turns the bytes of one HTTP request into a request object, however the bytes are split on
 * arrival. parse() sends the head byte by byte through consume() and consume_head(), whose state
 * lasts between calls, and copies the body in bulk. The line break that closes the head leads to
 * end_of_head(), which settles version, transfer coding and body length, and so whether the
 * request is complete, refused or still awaiting a body. The same request object must be passed
 * until the end, and as there is no reset, each request needs a fresh parser.
 */
#include "http/RequestParser.hpp"

#include "http/Reply.hpp"

#include <boost/algorithm/string/predicate.hpp>

#include <algorithm>
#include <limits>
#include <string_view>

namespace kelvor::http::server {

namespace {

bool is_char(unsigned char c) {
    return c <= 127;
}

bool is_ctl(unsigned char c) {
    return c <= 31 || c == 127;
}

bool is_separator(unsigned char c) {
    constexpr std::string_view separators = "()<>@,;:\\\"/[]?={} \t";
    return separators.find(static_cast<char>(c)) != std::string_view::npos;
}

// Letters, digits and signs such as "-" pass; ":" and blanks do not, which is what ends a header
// name or a method.
bool is_token_char(unsigned char c) {
    return is_char(c) && !is_ctl(c) && !is_separator(c);
}

bool is_digit(unsigned char c) {
    return c >= '0' && c <= '9';
}

// False when the number would no longer fit.
bool add_digit(std::int32_t& number, unsigned char digit) {
    constexpr std::int32_t max = std::numeric_limits<std::int32_t>::max();
    const std::int32_t value = digit - '0';
    // Tested before multiplying, because signed overflow is undefined. After 214748364 the digit 7
    // still fits, since (2147483647 - 7) / 10 is 214748364; for 8 the bound drops to 214748363 and
    // the digit is refused.
    if (number > (max - value) / 10) {
        return false;
    }
    number = number * 10 + value;
    return true;
}

}  // namespace

// The status starts as 400, so a plain "return bad" means a malformed request; fail() is needed
// only for another status.
request_parser::request_parser(std::size_t max_header_block, std::uint64_t max_body)
    : max_header_block_(max_header_block), max_body_(max_body), bad_status_(reply::bad_request) {}

std::tuple<request_parser::result_type, const char*> request_parser::parse(request& req, const char* begin,
                                                                           const char* end) {
    while (begin != end) {
        if (state_ == body && req.content.size() < content_length_) {
            // The body needs no per-byte decisions: take as much of it as there is.
            const std::uint64_t missing = content_length_ - req.content.size();
            // The result is no larger than the bytes at hand, so the cast loses nothing.
            const auto count = static_cast<std::size_t>(
                std::min<std::uint64_t>(missing, static_cast<std::size_t>(end - begin)));
            req.content.append(begin, count);
            begin += count;
            if (req.content.size() == content_length_) {
                // Bytes after the body stay with the caller: with 10 missing and 25 at hand, 10
                // are taken and the returned position leaves 15.
                return {good, begin};
            }
            continue;
        }
        const result_type result = consume(req, *begin++);
        if (result != indeterminate) {
            return {result, begin};
        }
    }
    return {indeterminate, begin};
}

request_parser::result_type request_parser::fail(std::int32_t status) {
    bad_status_ = status;
    return bad;
}

// Also usable without parse(), which is why it can take body bytes singly; a byte beyond the
// declared length is bad.
request_parser::result_type request_parser::consume(request& req, char input) {
    if (state_ == body) {
        if (req.content.size() >= content_length_) {
            return bad;
        }
        req.content.push_back(input);
        return req.content.size() == content_length_ ? good : indeterminate;
    }
    // Counts every byte of the head across calls, request line and line breaks included. A head of
    // exactly the limit passes, and the first byte beyond it is refused before being stored.
    if (++head_size_ > max_header_block_) {
        return fail(reply::request_header_fields_too_large);
    }
    // As an unsigned value, a byte above 127 cannot turn negative in the character tests.
    return consume_head(req, static_cast<unsigned char>(input));
}

request_parser::result_type request_parser::consume_head(request& req, unsigned char c) {
    switch (state_) {
        case method_first:
            if (!is_token_char(c)) {
                return bad;
            }
            state_ = method_rest;
            req.method.push_back(static_cast<char>(c));
            return indeterminate;
        case method_rest:
            if (c == ' ') {
                state_ = uri_chars;
                return indeterminate;
            }
            if (!is_token_char(c)) {
                return bad;
            }
            req.method.push_back(static_cast<char>(c));
            return indeterminate;
        case uri_chars:
            if (c == ' ') {
                state_ = version_h;
                return indeterminate;
            }
            if (is_ctl(c)) {
                return bad;
            }
            req.uri.push_back(static_cast<char>(c));
            return indeterminate;
        case version_h:
        case version_t1:
        case version_t2:
        case version_p:
        case version_slash: {
            constexpr std::string_view expected = "HTTP/";
            // The state's distance from version_h picks the expected letter: version_h gives 0 for
            // "H", version_slash gives 4 for "/". These five states must therefore stay
            // consecutive and in this order.
            if (c != static_cast<unsigned char>(expected[state_ - version_h])) {
                return bad;
            }
            if (state_ == version_slash) {
                // add_digit() builds on the old value, so both numbers must be zero before the
                // first digit.
                req.http_version_major = 0;
                req.http_version_minor = 0;
            }
            // From version_slash this step leads to major_first, which must directly follow it in
            // the enum.
            state_ = static_cast<state_type>(state_ + 1);
            return indeterminate;
        }
        case major_first:
            if (!is_digit(c) || !add_digit(req.http_version_major, c)) {
                return bad;
            }
            state_ = major_rest;
            return indeterminate;
        case major_rest:
            if (c == '.') {
                state_ = minor_first;
                return indeterminate;
            }
            if (!is_digit(c) || !add_digit(req.http_version_major, c)) {
                return bad;
            }
            return indeterminate;
        case minor_first:
            if (!is_digit(c) || !add_digit(req.http_version_minor, c)) {
                return bad;
            }
            state_ = minor_rest;
            return indeterminate;
        case minor_rest:
            if (c == '\r') {
                state_ = request_line_lf;
                return indeterminate;
            }
            if (!is_digit(c) || !add_digit(req.http_version_minor, c)) {
                return bad;
            }
            return indeterminate;
        case request_line_lf:
            if (c != '\n') {
                return bad;
            }
            state_ = header_start;
            return indeterminate;
        case header_start:
            if (c == '\r') {
                state_ = final_lf;
                return indeterminate;
            }
            // A line starting with a blank continues the header before it. Without an earlier
            // header there is no value to append to, and the blank is refused as a bad name
            // character.
            if (!req.headers.empty() && (c == ' ' || c == '\t')) {
                state_ = header_continuation;
                return indeterminate;
            }
            if (!is_token_char(c)) {
                return bad;
            }
            req.headers.push_back(header{});
            req.headers.back().name.push_back(static_cast<char>(c));
            state_ = header_name;
            return indeterminate;
        case header_continuation:
            if (c == '\r') {
                state_ = header_lf;
                return indeterminate;
            }
            if (c == ' ' || c == '\t') {
                return indeterminate;
            }
            if (is_ctl(c)) {
                return bad;
            }
            req.headers.back().value.push_back(static_cast<char>(c));
            state_ = header_value_text;
            return indeterminate;
        case header_name:
            if (c == ':') {
                state_ = header_colon_space;
                return indeterminate;
            }
            if (!is_token_char(c)) {
                return bad;
            }
            req.headers.back().name.push_back(static_cast<char>(c));
            return indeterminate;
        case header_colon_space:
            // Blanks after the colon are optional and not part of the value.
            if (c == ' ' || c == '\t') {
                return indeterminate;
            }
            // The first byte that is not a blank already belongs to the value and is handled by
            // the next case; a line break here gives an empty value.
            state_ = header_value_text;
            [[fallthrough]];
        case header_value_text:
            if (c == '\r') {
                state_ = header_lf;
                return indeterminate;
            }
            if (is_ctl(c)) {
                return bad;
            }
            req.headers.back().value.push_back(static_cast<char>(c));
            return indeterminate;
        case header_lf:
            if (c != '\n') {
                return bad;
            }
            state_ = header_start;
            return indeterminate;
        case final_lf:
            if (c != '\n') {
                return bad;
            }
            return end_of_head(req);
        // consume() deals with body bytes itself, so this case only completes the switch.
        case body:
            break;
    }
    return bad;
}

// The first check that fails decides the status, so a request with a wrong version gets 505
// whatever its headers say.
request_parser::result_type request_parser::end_of_head(request& req) {
    if (req.http_version_major != 1 || req.http_version_minor > 1) {
        return fail(reply::http_version_not_supported);
    }
    // No transfer coding is understood: refused, never a body silently left unread.
    if (std::any_of(req.headers.begin(), req.headers.end(),
                    [](const header& h) { return boost::iequals(h.name, "Transfer-Encoding"); })) {
        return fail(reply::not_implemented);
    }
    const std::optional<std::uint64_t> length = content_length_of(req);
    if (!length) {
        return bad;
    }
    // Judged by the declared length, before any body byte is stored.
    if (*length > max_body_) {
        return fail(reply::payload_too_large);
    }
    content_length_ = *length;
    // Without a body the request must be finished here, as no further byte may come to complete
    // it.
    if (content_length_ == 0) {
        return good;
    }
    state_ = body;
    return indeterminate;
}

namespace {

// "42" and "+42" both give 42; an empty text, a lone "+", "-1" and "12a" give nothing.
std::optional<std::uint64_t> parse_length(std::string_view digits) {
    if (!digits.empty() && digits.front() == '+') {
        digits.remove_prefix(1);
    }
    if (digits.empty()) {
        return std::nullopt;
    }
    std::uint64_t length = 0;
    for (const char c : digits) {
        if (!is_digit(static_cast<unsigned char>(c))) {
            return std::nullopt;
        }
        const auto value = static_cast<std::uint64_t>(c - '0');
        // The same test before multiplying as in add_digit(): after 1844674407370955161 the digit
        // 5 just fits, and 6 is refused.
        if (length > (std::numeric_limits<std::uint64_t>::max() - value) / 10) {
            return std::nullopt;
        }
        length = length * 10 + value;
    }
    return length;
}

}  // namespace

std::optional<std::uint64_t> request_parser::content_length_of(const request& req) {
    // Starts as 0 and not as empty, because empty stands for an error while a missing header means
    // no body.
    std::optional<std::uint64_t> length = 0;
    bool seen = false;
    for (const header& h : req.headers) {
        if (!boost::iequals(h.name, "Content-Length")) {
            continue;
        }
        // Repeated headers are compared as numbers, so "5" and "+5" agree, while "5" and "6" give
        // nothing.
        const auto value = parse_length(h.value);
        // Two lengths that differ leave the body's end unknown.
        if (!value || (seen && value != length)) {
            return std::nullopt;
        }
        length = value;
        seen = true;
    }
    return length;
}

}  // namespace kelvor::http::server
