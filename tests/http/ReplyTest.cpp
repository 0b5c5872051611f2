/*
 * Checks the exact bytes a reply sends and the content type chosen for a file extension. flatten()
 * joins the buffers of gather_buffers() into one string, so that a test can compare a whole reply
 * at once. The caller supplies the string that holds the head, and the tests cover both a fresh
 * one and one reused for a second reply.
 */
#include "http/MimeTypes.hpp"
#include "http/Reply.hpp"

#include <gtest/gtest.h>

#include <string>

namespace kelvor::http::server {
namespace {

// Asio buffers only point at bytes owned elsewhere. The head string is therefore declared outside
// the loop and has to live until the last buffer is copied.
std::string flatten(const reply& rep) {
    std::string bytes;
    std::string head;
    for (const boost::asio::const_buffer& buffer : rep.gather_buffers(head)) {
        bytes.append(static_cast<const char*>(buffer.data()), buffer.size());
    }
    return bytes;
}

// Title and heading are separate because they do not always match: the 204 page has the title "No
// Content" but the heading "204 Content".
std::string page(const std::string& title, const std::string& heading) {
    return "<html><head><title>" + title + "</title></head><body><h1>" + heading + "</h1></body></html>";
}

TEST(Reply, SerialisesStatusLineHeadersInOrderAndContent) {
    reply rep;
    rep.status = reply::ok;
    rep.headers = {{"Content-Length", "3"}, {"Content-Type", "text/plain"}, {"Content-Type", "again"}};
    rep.content = "abc";
    EXPECT_EQ(
        "HTTP/1.0 200 OK\r\nContent-Length: 3\r\nContent-Type: text/plain\r\nContent-Type: again\r\n\r\nabc",
        flatten(rep));
}

// A connection keeps one head string for all its replies: each reply's head replaces the one before.
TEST(Reply, AKeptHeadStringHoldsOnlyTheLatestReplysHead) {
    std::string head;
    reply first = reply::stock_reply(reply::not_found);
    // The extra header makes the first head longer than the second, so leftovers or appended text
    // would show up in the comparison below.
    first.headers.push_back({"Connection", "keep-alive"});
    (void)first.gather_buffers(head);
    const reply second = reply::stock_reply(reply::ok);
    const auto buffers = second.gather_buffers(head);
    EXPECT_EQ(std::string(static_cast<const char*>(buffers[0].data()), buffers[0].size()),
              "HTTP/1.0 200 OK\r\nContent-Length: 0\r\nContent-Type: text/html\r\n\r\n");
    // A stock 200 has no content, so its head is the whole reply. flatten() starts from an empty
    // head string, which makes this a comparison of a reused head with a fresh one.
    EXPECT_EQ(flatten(second), std::string(static_cast<const char*>(buffers[0].data()), buffers[0].size()));
}

TEST(Reply, StockRepliesCarryTheFixedPages) {
    struct stock_case {
        int status;
        std::string status_line;
        std::string content;
    };
    const stock_case cases[] = {
        {101, "HTTP/1.1 101 Switching Protocols", ""},
        {200, "HTTP/1.0 200 OK", ""},
        {202, "HTTP/1.0 202 Accepted", page("Accepted", "202 Accepted")},
        {204, "HTTP/1.0 204 No Content", page("No Content", "204 Content")},
        {302, "HTTP/1.0 302 Moved Temporarily", page("Moved Temporarily", "302 Moved Temporarily")},
        {400, "HTTP/1.0 400 Bad Request", page("Bad Request", "400 Bad Request")},
        {404, "HTTP/1.0 404 Not Found", page("Not Found", "404 Not Found")},
        {405, "HTTP/1.0 405 Method Not Allowed", page("Method Not Allowed", "405 Method Not Allowed")},
        {413, "HTTP/1.0 413 Payload Too Large", page("Payload Too Large", "413 Payload Too Large")},
        {431, "HTTP/1.0 431 Request Header Fields Too Large",
         page("Request Header Fields Too Large", "431 Request Header Fields Too Large")},
        {503, "HTTP/1.0 503 Service Unavailable", page("Service Unavailable", "503 Service Unavailable")},
        // Codes without a line of their own go out as 500, with the 500 page.
        {418, "HTTP/1.0 500 Internal Server Error",
         page("Internal Server Error", "500 Internal Server Error")},
        {0, "HTTP/1.0 500 Internal Server Error", page("Internal Server Error", "500 Internal Server Error")},
    };
    for (const stock_case& c : cases) {
        SCOPED_TRACE(c.status);
        const reply rep = reply::stock_reply(c.status);
        // The status member keeps the requested code even where the status line falls back: 418
        // stays 418 in the reply while the line says 500.
        EXPECT_EQ(c.status, rep.status);
        EXPECT_EQ(c.status_line + "\r\nContent-Length: " + std::to_string(c.content.size()) +
                      "\r\nContent-Type: text/html\r\n\r\n" + c.content,
                  flatten(rep));
    }
}

TEST(MimeTypes, MapsExtensionsCaseSensitively) {
    // The whole extension must match, letter case included. "HTML", the prefix "ht", "html" with a
    // blank behind it and the unlisted "jpeg" all fall back to text/plain.
    const std::pair<const char*, const char*> cases[] = {
        {"gif", "image/gif"},
        {"htm", "text/html"},
        {"html", "text/html"},
        {"css", "text/css"},
        {"xml", "application/xhtml+xml"},
        {"jpg", "image/jpeg"},
        {"png", "image/png"},
        {"svg", "image/svg+xml"},
        {"svgz", "image/svg+xml"},
        {"js", "application/javascript"},
        {"ico", "image/x-icon"},
        {"txt", "text/plain"},
        {"bin", "application/octet-stream"},
        {"gz", "application/gzip"},
        {"gzip", "application/gzip"},
        {"HTML", "text/plain"},
        {"", "text/plain"},
        {"jpeg", "text/plain"},
        {"ht", "text/plain"},
        {"html ", "text/plain"},
    };
    for (const auto& [extension, type] : cases) {
        EXPECT_EQ(type, mime_type_for(extension)) << '"' << extension << '"';
    }
}

}  // namespace
}  // namespace kelvor::http::server
