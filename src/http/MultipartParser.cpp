/*
 * Splits a multipart body into parts one byte at a time, so a delimiter may be cut anywhere
 * between two pieces of input. Bytes that might belong to a delimiter wait in held_ until the
 * match succeeds, which drops them, or is given up, which hands them to the content or, in the
 * preamble, discards them. A part is only appended to and never cleared here, so the caller passes
 * the same part until part_complete and an empty one after it. Parsing starts inside a delimiter
 * because a body may open with one, without a line break before it.
 */
#include "http/MultipartParser.hpp"

#include <string_view>

namespace kelvor::http::server {
namespace {

bool is_control(unsigned char c) {
    return c < 32 || c == 127;
}

// Bytes from 128 up are refused as well as controls and separators, so a space before the colon
// makes the input bad.
bool is_header_name_char(unsigned char c) {
    static constexpr std::string_view separators = "()<>@,;:\\\"/[]?={} \t";
    return !is_control(c) && c < 128 && separators.find(static_cast<char>(c)) == std::string_view::npos;
}

}  // namespace

multipart_parser::multipart_parser(std::string boundary) : boundary_(std::move(boundary)) {}

void multipart_parser::release_held(multipartdata& part) {
    if (!in_preamble_) {
        part.content.insert(part.content.end(), held_.begin(), held_.end());
    }
    held_.clear();
}

void multipart_parser::give_up_candidate(multipartdata& part, unsigned char byte) {
    release_held(part);
    // A carriage return can begin a new candidate, so it is held instead of stored: in "\r\r\n--"
    // the first one is released and the second starts the match.
    if (byte == '\r') {
        // May open the real delimiter.
        held_.push_back(byte);
        state_ = in_preamble_ ? preamble_after_cr : content_after_cr;
        return;
    }
    if (!in_preamble_) {
        part.content.push_back(byte);
    }
    state_ = in_preamble_ ? preamble : content;
}

// match_count_ walks through the delimiter: with boundary "abc", 0 and 1 expect dashes, 2 to 4 the
// boundary, 5 a carriage return or a dash, and 6 the byte that completes the pair.
multipart_parser::result_type multipart_parser::match_delimiter(multipartdata& part, unsigned char byte) {
    const std::size_t b = boundary_.size();
    if (match_count_ < 2 + b) {
        const char expected = match_count_ < 2 ? '-' : boundary_[match_count_ - 2];
        if (byte != static_cast<unsigned char>(expected)) {
            give_up_candidate(part, byte);
            return need_more;
        }
        held_.push_back(byte);
        ++match_count_;
        return need_more;
    }
    if (match_count_ == 2 + b) {
        if (byte != '\r' && byte != '-') {
            if (in_preamble_) {
                give_up_candidate(part, byte);
                return need_more;
            }
            return bad;
        }
        held_.push_back(byte);
        ++match_count_;
        return need_more;
    }
    const bool opens_part = held_.back() == '\r' && byte == '\n';
    const bool closes_body = held_.back() == '-' && byte == '-';
    if (!opens_part && !closes_body) {
        return bad;
    }
    // The held line break belongs to the delimiter, so it must not reach the content.
    held_.clear();
    // Read before the flag is cleared: the first delimiter only ends the preamble, while each
    // later one, the closing one included, completes a part.
    const bool completes_part = !in_preamble_;
    in_preamble_ = false;
    state_ = opens_part ? header_start : epilogue;
    return completes_part ? part_complete : need_more;
}

multipart_parser::result_type multipart_parser::consume(multipartdata& part, unsigned char byte) {
    switch (state_) {
        case preamble:
        case content:
            if (byte == '\r') {
                held_.push_back(byte);
                state_ = state_ == preamble ? preamble_after_cr : content_after_cr;
            } else if (state_ == content) {
                part.content.push_back(byte);
            }
            return need_more;
        case preamble_after_cr:
        case content_after_cr:
            if (byte == '\n') {
                held_.push_back(byte);
                match_count_ = 0;
                state_ = delimiter;
                return need_more;
            }
            give_up_candidate(part, byte);
            return need_more;
        case delimiter:
            return match_delimiter(part, byte);
        case header_start:
            part.headers.emplace_back();
            state_ = header_name;
            [[fallthrough]];
        case header_name:
            if (byte == '\r') {
                // A blank line ends the headers; the empty entry that header_start added for it is
                // taken back.
                if (part.headers.back().name.empty()) {
                    part.headers.pop_back();
                }
                state_ = headers_end_lf;
                return need_more;
            }
            if (byte == ':') {
                state_ = header_after_colon;
                return need_more;
            }
            if (!is_header_name_char(byte)) {
                return bad;
            }
            part.headers.back().name += static_cast<char>(byte);
            return need_more;
        case header_after_colon:
            if (byte != ' ' && byte != '\t') {
                return bad;
            }
            state_ = header_value_text;
            return need_more;
        case header_value_text:
            if (byte == '\r') {
                state_ = header_lf;
                return need_more;
            }
            if (is_control(byte)) {
                return bad;
            }
            part.headers.back().value += static_cast<char>(byte);
            return need_more;
        case header_lf:
            if (byte != '\n') {
                return bad;
            }
            state_ = header_start;
            return need_more;
        case headers_end_lf:
            if (byte != '\n') {
                return bad;
            }
            held_.clear();
            state_ = content;
            return need_more;
        case epilogue:
            return need_more;
    }
    return bad;
}

}  // namespace kelvor::http::server
