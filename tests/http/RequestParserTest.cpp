/*
 * Feeds request texts to request_parser and checks the result, the parsed request and how many
 * bytes were taken. parse_in_pieces() carries one parser and one request across all pieces and
 * stops at the first good or bad result; parse_whole() is the same with no cuts. Tests that need
 * the status of a refusal hold the parser themselves, because an outcome does not carry it.
 * Accepted input, refused input and the size limits each have their own tests.
 */
#include "http/RequestParser.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvor::http::server {
namespace {

struct outcome {
    request_parser::result_type result = request_parser::indeterminate;
    // Counted from the start of the whole text, not from the start of the last piece.
    std::size_t consumed = 0;
    request req;
};

// Feeds the text in pieces cut at the given offsets and stops at the first result that is not indeterminate.
outcome parse_in_pieces(const std::string& text, const std::vector<std::size_t>& cuts,
                        request_parser parser = request_parser()) {
    outcome out;
    std::size_t from = 0;
    // Cuts must be in ascending order and within the text. The text's size is added as the last
    // end: a cut at 4 in an 18-byte request gives the pieces 0-4 and 4-18.
    std::vector<std::size_t> ends = cuts;
    ends.push_back(text.size());
    for (const std::size_t to : ends) {
        const char* begin = text.data() + from;
        const auto [result, rest] = parser.parse(out.req, begin, text.data() + to);
        out.consumed = static_cast<std::size_t>(rest - text.data());
        out.result = result;
        if (result != request_parser::indeterminate) {
            break;
        }
        from = to;
    }
    return out;
}

outcome parse_whole(const std::string& text) {
    return parse_in_pieces(text, {});
}

void expect_same_request(const request& expected, const request& actual) {
    EXPECT_EQ(expected.method, actual.method);
    EXPECT_EQ(expected.uri, actual.uri);
    EXPECT_EQ(expected.http_version_major, actual.http_version_major);
    EXPECT_EQ(expected.http_version_minor, actual.http_version_minor);
    // Stops here on a difference, because the loop indexes both lists. ASSERT leaves only this
    // helper; the calling test goes on.
    ASSERT_EQ(expected.headers.size(), actual.headers.size());
    for (std::size_t i = 0; i < expected.headers.size(); ++i) {
        EXPECT_EQ(expected.headers[i].name, actual.headers[i].name);
        EXPECT_EQ(expected.headers[i].value, actual.headers[i].value);
    }
    EXPECT_EQ(expected.content, actual.content);
}

TEST(RequestParser, ParsesMinimalGet) {
    const outcome out = parse_whole("GET / HTTP/1.1\r\n\r\n");
    EXPECT_EQ(request_parser::good, out.result);
    EXPECT_EQ("GET", out.req.method);
    EXPECT_EQ("/", out.req.uri);
    EXPECT_EQ(1, out.req.http_version_major);
    EXPECT_EQ(1, out.req.http_version_minor);
    EXPECT_TRUE(out.req.headers.empty());
    EXPECT_TRUE(out.req.content.empty());
}

TEST(RequestParser, ParsesHeadersAndBodyAndStopsAtTheBodyEnd) {
    // The length is written with a plus sign, which is accepted. The second request in the same
    // text must stay unread, so that a caller can start the next parse at the returned position.
    const std::string text =
        "POST /pollAJAX?qoSessionId=3 HTTP/1.0\r\n"
        "Host: localhost:8006\r\n"
        "X-Folded: first\r\n"
        " \t second\r\n"
        "Content-Length: +5\r\n"
        "Host: again\r\n"
        "\r\n"
        "hello"
        "GET /next HTTP/1.0\r\n\r\n";
    const outcome out = parse_whole(text);
    ASSERT_EQ(request_parser::good, out.result);
    EXPECT_EQ("POST", out.req.method);
    EXPECT_EQ("/pollAJAX?qoSessionId=3", out.req.uri);
    EXPECT_EQ(0, out.req.http_version_minor);
    ASSERT_EQ(4u, out.req.headers.size());
    EXPECT_EQ("firstsecond", out.req.headers[1].value);  // folded line joined without separator
    EXPECT_EQ("Host", out.req.headers[3].name);          // duplicates kept in order
    EXPECT_EQ("again", out.req.headers[3].value);
    EXPECT_EQ("hello", out.req.content);
    EXPECT_EQ(text.find("GET /next"), out.consumed);
}

// Cutting the bytes into reads anywhere must not change what is parsed.
TEST(RequestParser, GivesTheSameResultForEverySplit) {
    // The set mixes results on purpose: a plain request, a folded header with a body, an empty
    // target and a header name with a space, which is bad. The body contains a CRLF, 5 + 2 + 5 =
    // 12 bytes, so it has to be counted and not searched for a line end.
    const std::vector<std::string> requests = {
        "GET / HTTP/1.1\r\n\r\n",
        "POST /upload HTTP/1.1\r\nContent-Type: text/plain\r\nX-Fold: a\r\n\tb\r\nContent-Length: 12\r\n\r\n"
        "hello\r\nworld",
        "GET  HTTP/1.1\r\nA:  two spaces\r\n\r\n",
        "GET /x HTTP/1.1\r\nBad Header: x\r\n\r\n",
    };
    for (const std::string& text : requests) {
        SCOPED_TRACE(text);
        const outcome whole = parse_whole(text);
        for (std::size_t cut = 1; cut < text.size(); ++cut) {
            const outcome split = parse_in_pieces(text, {cut});
            ASSERT_EQ(whole.result, split.result) << "cut at " << cut;
            // A bad request must be refused at the same byte too, wherever the cut falls.
            ASSERT_EQ(whole.consumed, split.consumed) << "cut at " << cut;
            expect_same_request(whole.req, split.req);
        }
        std::vector<std::size_t> every_byte;
        for (std::size_t cut = 1; cut < text.size(); ++cut) {
            every_byte.push_back(cut);
        }
        // With a cut after each byte, every state of the parser has to survive a return and a new
        // call.
        const outcome bytewise = parse_in_pieces(text, every_byte);
        EXPECT_EQ(whole.result, bytewise.result);
        expect_same_request(whole.req, bytewise.req);
    }
}

TEST(RequestParser, IsIndeterminateUntilTheLastByteOfARequest) {
    const std::string text = "GET / HTTP/1.1\r\n\r\n";
    request_parser parser;
    request req;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Only the final LF, at index 17 of 18 bytes, may turn the result to good. An earlier good
        // would cut the request short, and a later one would make the caller wait for bytes that
        // never come.
        const auto expected = i + 1 == text.size() ? request_parser::good : request_parser::indeterminate;
        EXPECT_EQ(expected, parser.consume(req, text[i])) << "byte " << i;
    }
}

TEST(RequestParser, CompletesTheBodyExactlyAtItsDeclaredLength) {
    const std::string head = "POST /a HTTP/1.1\r\nContent-Length: 5\r\n\r\n";
    // Four of five declared bytes: the request is still open, not bad.
    EXPECT_EQ(request_parser::indeterminate, parse_whole(head + "abcd").result);
    const outcome out = parse_whole(head + "abcdeXYZ");
    EXPECT_EQ(request_parser::good, out.result);
    EXPECT_EQ("abcde", out.req.content);
    // "XYZ" is left over for whatever the caller parses next.
    EXPECT_EQ(head.size() + 5, out.consumed);
}

TEST(RequestParser, AcceptsWhatBrowsersAndOldClientsSend) {
    struct accepted_case {
        const char* text;
        const char* uri;
        // nullptr means the case sends no header, while "" expects a header with an empty value.
        const char* first_header_value;
        const char* content;
    };
    const accepted_case cases[] = {
        // Two spaces after the method: an empty target.
        {"GET  HTTP/1.1\r\n\r\n", "", nullptr, ""},
        // Blanks after the colon are optional and not part of the value.
        {"GET / HTTP/1.1\r\nA:  b\r\n\r\n", "/", "b", ""},
        {"GET / HTTP/1.1\r\nA:b\r\n\r\n", "/", "b", ""},
        {"GET / HTTP/1.1\r\nA:\r\n\r\n", "/", "", ""},
        // Header names in any letter case.
        {"POST / HTTP/1.1\r\ncontent-length: 5\r\n\r\nhello", "/", "5", "hello"},
        {"POST / HTTP/1.0\r\nCONTENT-LENGTH: 2\r\nContent-Length: 2\r\n\r\nhi", "/", "2", "hi"},
        // Bytes above 127 in the target and in values are kept.
        {"GET /\xC3\xA4 HTTP/1.1\r\nA: \xFF\r\n\r\n", "/\xC3\xA4", "\xFF", ""},
        {"POST / HTTP/1.1\r\nContent-Length: 0\r\n\r\n", "/", "0", ""},
    };
    for (const accepted_case& c : cases) {
        SCOPED_TRACE(c.text);
        const outcome out = parse_whole(c.text);
        ASSERT_EQ(request_parser::good, out.result);
        EXPECT_EQ(c.uri, out.req.uri);
        if (c.first_header_value != nullptr) {
            ASSERT_FALSE(out.req.headers.empty());
            EXPECT_EQ(c.first_header_value, out.req.headers.front().value);
        }
        EXPECT_EQ(c.content, out.req.content);
    }
}

TEST(RequestParser, RefusesMalformedRequestsWith400) {
    // Close neighbours of input that is accepted elsewhere. A tab inside a value is bad although a
    // tab may start a folded line, and a folded line needs a header before it. Content-Length
    // takes "+5" but not "+" alone or "-5". 18446744073709551616 is 2^64, one more than 64 bits
    // can hold. "HTTP/1.x" is malformed and gives 400, whereas a well-formed but unsupported
    // version gives 505.
    const char* cases[] = {
        "G(ET / HTTP/1.1\r\n\r\n",
        " GET / HTTP/1.1\r\n\r\n",
        "GET / http/1.1\r\n\r\n",
        "GET / HTTP/1.x\r\n\r\n",
        "GET / HTTP/1.\r\n\r\n",
        "GET / HTTP/1.1\n\r\n",
        "GET /a\x01 HTTP/1.1\r\n\r\n",
        "GET / HTTP/99999999999.1\r\n\r\n",
        "GET / HTTP/1.1\r\nA B: c\r\n\r\n",
        "GET / HTTP/1.1\r\nA: b\x7F\r\n\r\n",
        "GET / HTTP/1.1\r\nA: b\tc\r\n\r\n",
        "GET / HTTP/1.1\r\n continuation first\r\n\r\n",
        "GET / HTTP/1.1\r\n\rX",
        "POST / HTTP/1.1\r\nContent-Length: five\r\n\r\n",
        "POST / HTTP/1.1\r\nContent-Length: \r\n\r\n",
        "POST / HTTP/1.1\r\nContent-Length: -5\r\n\r\n",
        "POST / HTTP/1.1\r\nContent-Length: +\r\n\r\n",
        "POST / HTTP/1.1\r\nContent-Length: 18446744073709551616\r\n\r\n",
    };
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        request_parser parser;
        request req;
        const std::string bytes = text;
        const auto [result, rest] = parser.parse(req, bytes.data(), bytes.data() + bytes.size());
        EXPECT_EQ(request_parser::bad, result);
        EXPECT_EQ(400, parser.bad_status());
    }
}

TEST(RequestParser, RefusesWhatItCannotServeWithItsOwnStatus) {
    // These are readable requests the server does not serve. Two lengths that differ give 400,
    // because the end of the body would be ambiguous. Transfer-Encoding gives 501 in any letter
    // case, even with a Content-Length beside it. Versions other than 1.0 and 1.1 give 505, the
    // older 0.9 as well as 1.2.
    const std::pair<const char*, std::int32_t> cases[] = {
        {"POST / HTTP/1.1\r\nContent-Length: 3\r\ncontent-length: 4\r\n\r\nabcd", 400},
        {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n", 501},
        {"POST / HTTP/1.1\r\ntransfer-encoding: gzip, chunked\r\nContent-Length: 3\r\n\r\nabc", 501},
        {"GET / HTTP/2.0\r\n\r\n", 505},
        {"GET / HTTP/1.2\r\n\r\n", 505},
        {"GET / HTTP/0.9\r\n\r\n", 505},
    };
    for (const auto& [text, status] : cases) {
        SCOPED_TRACE(text);
        request_parser parser;
        request req;
        const std::string bytes = text;
        EXPECT_EQ(request_parser::bad,
                  std::get<0>(parser.parse(req, bytes.data(), bytes.data() + bytes.size())));
        EXPECT_EQ(status, parser.bad_status());
        // The decision falls on the head alone, although some of these texts carry body bytes.
        EXPECT_TRUE(req.content.empty()) << "no body is read";
    }
}

TEST(RequestParser, ContentLengthHeadersMustAgree) {
    request req;
    // nullopt and 0 mean different things: lengths that contradict each other give nullopt, while
    // a request without the header has a body of 0 bytes. The largest 64-bit value is still a
    // valid length here; a size limit is applied separately.
    req.headers = {{"content-length", "3"}, {"Content-Length", "3"}};
    EXPECT_EQ(3u, request_parser::content_length_of(req));
    req.headers = {{"content-length", "9"}, {"Content-Length", "3"}};
    EXPECT_EQ(std::nullopt, request_parser::content_length_of(req));
    req.headers = {{"Content-Length", "18446744073709551615"}};
    EXPECT_EQ(18446744073709551615u, request_parser::content_length_of(req));
    req.headers.clear();
    EXPECT_EQ(0u, request_parser::content_length_of(req));
}

TEST(RequestParser, RefusesAHeadOverTheLimitWith431) {
    // Must match the parser's default head limit, since no limit is passed in. It covers the
    // request line, the headers and the closing blank line: 19 bytes of start, 65513 of filler and
    // 4 of end make 65536.
    const std::size_t limit = 64 * 1024;
    const std::string start = "GET / HTTP/1.1\r\nX: ";
    const std::string end = "\r\n\r\n";
    const std::string at_limit = start + std::string(limit - start.size() - end.size(), 'a') + end;
    ASSERT_EQ(limit, at_limit.size());
    EXPECT_EQ(request_parser::good, parse_whole(at_limit).result);

    const std::string over = start + std::string(limit - start.size() - end.size() + 1, 'a') + end;
    request_parser parser;
    request req;
    const auto [result, rest] = parser.parse(req, over.data(), over.data() + over.size());
    EXPECT_EQ(request_parser::bad, result);
    EXPECT_EQ(431, parser.bad_status());
    // The first byte over the limit is taken and causes the refusal, so parsing stops at 65537
    // bytes.
    EXPECT_EQ(over.data() + limit + 1, rest);
}

TEST(RequestParser, RefusesADeclaredBodyOverTheLimitWith413BeforeReadingIt) {
    const std::uint64_t max_body = 10;
    {
        // The first argument limits the head, the second the body. A body of exactly 10 bytes is
        // still accepted.
        request_parser parser(1024, max_body);
        request req;
        const std::string text = "POST / HTTP/1.1\r\nContent-Length: 10\r\n\r\n0123456789";
        EXPECT_EQ(request_parser::good,
                  std::get<0>(parser.parse(req, text.data(), text.data() + text.size())));
    }
    request_parser parser(1024, max_body);
    request req;
    // No body byte is sent. The declared 11 is enough for the refusal, so an oversized upload need
    // not be received first.
    const std::string head = "POST / HTTP/1.1\r\nContent-Length: 11\r\n\r\n";
    const auto [result, rest] = parser.parse(req, head.data(), head.data() + head.size());
    EXPECT_EQ(request_parser::bad, result);
    EXPECT_EQ(413, parser.bad_status());
    EXPECT_TRUE(req.content.empty());
}

}  // namespace
}  // namespace kelvor::http::server
