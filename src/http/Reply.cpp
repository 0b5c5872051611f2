/*
 * Turns a reply into the bytes of an HTTP response head and supplies ready-made pages for fixed
 * statuses. Both paths look up one table by code and fall back to its 500 row, so an unknown code
 * still gets a well-formed status line. The head is built in a string of the caller's, and the
 * body is referred to where it lies, without a copy.
 */
#include "http/Reply.hpp"

#include <algorithm>
#include <array>

namespace kelvor::http::server {

namespace {

// The page is the body used by stock_reply and is empty for 101 and 200; the line carries its own
// line end.
struct status_entry {
    std::int32_t code;
    std::string line;
    std::string page;
};

std::string page_for(const char* title, const char* heading) {
    return std::string("<html><head><title>") + title + "</title></head><body><h1>" + heading +
           "</h1></body></html>";
}

// Built once at start-up; gather_buffers points into these strings.
const std::array<status_entry, 21> status_table{{
    {101, "HTTP/1.1 101 Switching Protocols\r\n", ""},
    {200, "HTTP/1.0 200 OK\r\n", ""},
    {201, "HTTP/1.0 201 Created\r\n", page_for("Created", "201 Created")},
    {202, "HTTP/1.0 202 Accepted\r\n", page_for("Accepted", "202 Accepted")},
    // The heading really is "204 Content": browsers have always been shown this page.
    {204, "HTTP/1.0 204 No Content\r\n", page_for("No Content", "204 Content")},
    {300, "HTTP/1.0 300 Multiple Choices\r\n", page_for("Multiple Choices", "300 Multiple Choices")},
    {301, "HTTP/1.0 301 Moved Permanently\r\n", page_for("Moved Permanently", "301 Moved Permanently")},
    {302, "HTTP/1.0 302 Moved Temporarily\r\n", page_for("Moved Temporarily", "302 Moved Temporarily")},
    {304, "HTTP/1.0 304 Not Modified\r\n", page_for("Not Modified", "304 Not Modified")},
    {400, "HTTP/1.0 400 Bad Request\r\n", page_for("Bad Request", "400 Bad Request")},
    {401, "HTTP/1.0 401 Unauthorized\r\n", page_for("Unauthorized", "401 Unauthorized")},
    {403, "HTTP/1.0 403 Forbidden\r\n", page_for("Forbidden", "403 Forbidden")},
    {404, "HTTP/1.0 404 Not Found\r\n", page_for("Not Found", "404 Not Found")},
    {405, "HTTP/1.0 405 Method Not Allowed\r\n", page_for("Method Not Allowed", "405 Method Not Allowed")},
    {413, "HTTP/1.0 413 Payload Too Large\r\n", page_for("Payload Too Large", "413 Payload Too Large")},
    {431, "HTTP/1.0 431 Request Header Fields Too Large\r\n",
     page_for("Request Header Fields Too Large", "431 Request Header Fields Too Large")},
    {500, "HTTP/1.0 500 Internal Server Error\r\n",
     page_for("Internal Server Error", "500 Internal Server Error")},
    {501, "HTTP/1.0 501 Not Implemented\r\n", page_for("Not Implemented", "501 Not Implemented")},
    {502, "HTTP/1.0 502 Bad Gateway\r\n", page_for("Bad Gateway", "502 Bad Gateway")},
    {503, "HTTP/1.0 503 Service Unavailable\r\n", page_for("Service Unavailable", "503 Service Unavailable")},
    {505, "HTTP/1.0 505 HTTP Version Not Supported\r\n",
     page_for("HTTP Version Not Supported", "505 HTTP Version Not Supported")},
}};

const status_entry& entry_for(std::int32_t status) {
    const auto found = std::find_if(status_table.begin(), status_table.end(),
                                    [status](const status_entry& entry) { return entry.code == status; });
    if (found != status_table.end()) {
        return *found;
    }
    // Ends after one more call because the table has a 500 row; without that row this would
    // recurse without end. Status 0, the value of an unfilled reply, also lands here.
    return entry_for(reply::internal_server_error);
}

const std::string name_value_separator = ": ";
const std::string crlf = "\r\n";

}  // namespace

const std::string& status_line(std::int32_t status) {
    return entry_for(status).line;
}

std::array<boost::asio::const_buffer, 2> reply::gather_buffers(std::string& head) const {
    head = status_line(status);
    // Headers go out in their stored order and nothing is added, so a Content-Length has to be in
    // the list already.
    for (const header& h : headers) {
        head += h.name;
        head += name_value_separator;
        head += h.value;
        head += crlf;
    }
    head += crlf;
    // The buffers are taken only once the head is finished, since appending can move the string's
    // storage and leave a buffer pointing at freed memory.
    return {boost::asio::buffer(head), boost::asio::buffer(body())};
}

reply reply::stock_reply(std::int32_t status) {
    reply stock;
    stock.status = status;
    stock.content = entry_for(status).page;
    // The size is read from the page just stored: the 404 page gives 85, the empty 200 page gives
    // 0.
    stock.headers = {{"Content-Length", std::to_string(stock.content.size())}, {"Content-Type", "text/html"}};
    return stock;
}

}  // namespace kelvor::http::server
