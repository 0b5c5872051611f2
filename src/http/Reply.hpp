#pragma once

#include "base/FileBody.hpp"
#include "http/Header.hpp"

#include <boost/asio/buffer.hpp>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kelvor::http::server {

// The reply a connection writes for one request.
struct reply {
    // The codes with a status line of their own; any other status is sent with the 500 line.
    enum status_type : std::int32_t {
        switching_protocols = 101,
        ok = 200,
        created = 201,
        accepted = 202,
        no_content = 204,
        multiple_choices = 300,
        moved_permanently = 301,
        moved_temporarily = 302,
        not_modified = 304,
        bad_request = 400,
        unauthorized = 401,
        forbidden = 403,
        not_found = 404,
        method_not_allowed = 405,
        payload_too_large = 413,
        request_header_fields_too_large = 431,
        internal_server_error = 500,
        not_implemented = 501,
        bad_gateway = 502,
        service_unavailable = 503,
        http_version_not_supported = 505
    };

    // 0 until the request handler fills the reply.
    std::int32_t status = 0;
    std::vector<header> headers;
    std::string content;
    // A body shared read-only with the file cache; sent in place of `content` when set, never copied.
    std::shared_ptr<const std::string> shared_content;

    // A file sent after the head in place of `content`, one block at a time as the client takes them; the
    // route gives it a Content-Length of the file's size. Shared only so that a reply stays copyable: it is
    // sent once.
    std::shared_ptr<FileBody> file_body;

    const std::string& body() const { return shared_content ? *shared_content : content; }

    // Writes the head (status line, headers, blank line) into `head`, replacing what it held, and returns
    // the buffers of head and content: a reply goes out in one system call however many headers it has.
    // The head and the reply must outlive the write and stay unchanged during it.
    std::array<boost::asio::const_buffer, 2> gather_buffers(std::string& head) const;

    // A complete reply with the fixed page of the status, a Content-Length and a text/html Content-Type.
    static reply stock_reply(std::int32_t status);
};

// The status line of a code, "\r\n" included; the 500 line for codes without one.
const std::string& status_line(std::int32_t status);

}  // namespace kelvor::http::server
