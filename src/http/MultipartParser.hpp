#pragma once

#include "http/Header.hpp"

#include <string>
#include <utility>
#include <vector>

namespace kelvor::http::server {

// One part of a multipart/form-data body.
struct multipartdata {
    std::vector<header> headers;
    std::vector<unsigned char> content;
};

// Incremental parser of one multipart body (RFC 2046): a preamble before the first delimiter and an
// epilogue after the closing one are skipped. Feed it the body in as many pieces as it arrives in.
class multipart_parser {
public:
    enum result_type { bad, part_complete, need_more };

    // `boundary` as given by the Content-Type parameter, without the two dashes of the delimiter.
    explicit multipart_parser(std::string boundary);

    // Consumes bytes until a part is complete or the input is bad; returns the result and the position
    // after the byte that produced it, or need more and `end`.
    template <typename InputIterator>
    std::pair<result_type, InputIterator> parse(multipartdata& part, InputIterator begin, InputIterator end) {
        while (begin != end) {
            const result_type result = consume(part, static_cast<unsigned char>(*begin++));
            if (result != need_more) {
                return {result, begin};
            }
        }
        return {need_more, end};
    }

    result_type consume(multipartdata& part, unsigned char byte);

    // True once the closing delimiter has been read: the body was complete.
    bool finished() const { return state_ == epilogue; }

private:
    enum state_type {
        preamble,
        preamble_after_cr,
        delimiter,
        header_start,
        header_name,
        header_after_colon,
        header_value_text,
        header_lf,
        headers_end_lf,
        content,
        content_after_cr,
        epilogue
    };

    result_type match_delimiter(multipartdata& part, unsigned char byte);
    // A delimiter candidate turned out to be data: its bytes belong to the content (or to the preamble).
    void give_up_candidate(multipartdata& part, unsigned char byte);
    void release_held(multipartdata& part);

    std::string boundary_;
    std::size_t match_count_ = 0;
    std::vector<unsigned char> held_;
    state_type state_ = delimiter;
    bool in_preamble_ = true;
};

}  // namespace kelvor::http::server
