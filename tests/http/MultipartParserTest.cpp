/*
 * Builds multipart bodies from string helpers, runs them through multipart_parser and compares the
 * parts that come out with what went in. parse_multipart_in_pieces keeps one parser for a whole
 * body and gathers the completed parts, the bad result and the finished flag into a parse_outcome.
 * Well-formed bodies run at several piece sizes, because a cut may fall on any byte; malformed
 * ones run at one size and must leave the parser unfinished.
 */
#include "http/MultipartParser.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace kelvor::http::server {
namespace {

const std::string boundary = "----qoB0undary";

// The CRLF after the content belongs to the delimiter that follows, so a part is complete only
// when another part() or closing() comes after it.
std::string part(const std::string& disposition, const std::string& content) {
    return "--" + boundary + "\r\nContent-Disposition: " + disposition +
           "\r\nContent-Type: text/plain\r\n\r\n" + content + "\r\n";
}

std::string closing() {
    return "--" + boundary + "--\r\n";
}

std::string text_of(const multipartdata& data) {
    return std::string(data.content.begin(), data.content.end());
}

struct parse_outcome {
    std::vector<multipartdata> parts;
    bool bad = false;
    bool finished = false;
};

// Feeds the body in pieces of `piece` bytes, as a connection would deliver it.
parse_outcome parse_multipart_in_pieces(const std::string& body, std::size_t piece) {
    multipart_parser parser(boundary);
    parse_outcome outcome;
    multipartdata current;
    // std::min shortens the last piece: 20 bytes in pieces of 7 give 0-7, 7-14 and 14-20. A piece
    // of 0 would never advance.
    for (std::size_t offset = 0; offset < body.size() && !outcome.bad; offset += piece) {
        auto begin = body.begin() + static_cast<std::ptrdiff_t>(offset);
        const auto end = body.begin() + static_cast<std::ptrdiff_t>(std::min(body.size(), offset + piece));
        // parse() can return before the end of the piece, as it does when a part completes, so the
        // rest is handed back in until the piece is used up.
        while (begin != end) {
            const auto [result, next] = parser.parse(current, begin, end);
            begin = next;
            if (result == multipart_parser::bad) {
                outcome.bad = true;
                break;
            }
            if (result == multipart_parser::part_complete) {
                outcome.parts.push_back(std::move(current));
                // A moved-from object holds unspecified values, and the next part must start
                // without headers or content.
                current = {};
            }
        }
    }
    outcome.finished = parser.finished();
    return outcome;
}

class MultipartPieces : public ::testing::TestWithParam<std::size_t> {};

TEST_P(MultipartPieces, OneFile) {
    const auto outcome = parse_multipart_in_pieces(
        part(R"(form-data; name="file"; filename="a.csv")", "1,2\n3,4") + closing(), GetParam());
    ASSERT_FALSE(outcome.bad);
    EXPECT_TRUE(outcome.finished);
    ASSERT_EQ(outcome.parts.size(), 1u);
    EXPECT_EQ(text_of(outcome.parts[0]), "1,2\n3,4");
    ASSERT_EQ(outcome.parts[0].headers.size(), 2u);
    EXPECT_EQ(outcome.parts[0].headers[0].name, "Content-Disposition");
    EXPECT_EQ(outcome.parts[0].headers[0].value, R"(form-data; name="file"; filename="a.csv")");
    EXPECT_EQ(outcome.parts[0].headers[1].value, "text/plain");
}

TEST_P(MultipartPieces, SeveralFilesWithPreambleAndEpilogue) {
    // The boundary followed by "x" sits in the preamble and must be skipped, not refused. The full
    // delimiter after closing() must not open a fourth part.
    const std::string body = "This is the preamble.\r\n--" + boundary + "x is not a delimiter\r\n" +
                             part(R"(form-data; name="a"; filename="a.txt")", "first") +
                             part(R"(form-data; name="b"; filename="b.txt")", "") +
                             part(R"(form-data; name="c"; filename="c.txt")", "third") + closing() +
                             "epilogue, ignored\r\n--" + boundary + "\r\n";
    const auto outcome = parse_multipart_in_pieces(body, GetParam());
    ASSERT_FALSE(outcome.bad);
    EXPECT_TRUE(outcome.finished);
    ASSERT_EQ(outcome.parts.size(), 3u);
    EXPECT_EQ(text_of(outcome.parts[0]), "first");
    EXPECT_EQ(text_of(outcome.parts[1]), "");
    EXPECT_EQ(text_of(outcome.parts[2]), "third");
}

// Runs that look like the start of a delimiter stay content, also when the real delimiter follows at once,
// and a file ending in CR keeps it.
TEST_P(MultipartPieces, BoundaryLikeRunsInsideTheContent) {
    // The content ends in CR and part() adds CRLF, so CR CR LF stands before the delimiter: the
    // first CR is content, the other two bytes are not.
    const std::string content =
        "a\r\n-b\r\n--" + boundary.substr(0, 6) + "\r\n--" + boundary.substr(0, 9) + "\r\r\n\r\n--\r\n-\r";
    const auto outcome = parse_multipart_in_pieces(
        part(R"(form-data; name="f"; filename="x.bin")", content) + closing(), GetParam());
    ASSERT_FALSE(outcome.bad);
    ASSERT_EQ(outcome.parts.size(), 1u);
    EXPECT_EQ(text_of(outcome.parts[0]), content);
}

TEST_P(MultipartPieces, BinaryContentIsKeptByteForByte) {
    std::string content;
    for (int i = 0; i < 256; ++i) {
        content += static_cast<char>(i);
    }
    const auto outcome = parse_multipart_in_pieces(
        part(R"(form-data; name="f"; filename="x.bin")", content + content) + closing(), GetParam());
    ASSERT_EQ(outcome.parts.size(), 1u);
    EXPECT_EQ(text_of(outcome.parts[0]), content + content);
}

// 1 cuts between all bytes, 2 and 7 move the cuts around inside delimiters and headers, and
// 1000000 delivers each body in one call.
INSTANTIATE_TEST_SUITE_P(Pieces, MultipartPieces, ::testing::Values(1u, 2u, 7u, 1000000u));

struct malformed_case {
    const char* what;
    std::string body;
    std::size_t complete_parts;
    bool bad;
};

class MalformedBodies : public ::testing::TestWithParam<malformed_case> {};

TEST_P(MalformedBodies, AreNotFinished) {
    const auto outcome = parse_multipart_in_pieces(GetParam().body, 3);
    EXPECT_FALSE(outcome.finished);
    EXPECT_EQ(outcome.bad, GetParam().bad);
    EXPECT_EQ(outcome.parts.size(), GetParam().complete_parts);
}

// Input that merely stops early is unfinished but not bad. A part is reported only once the
// delimiter after it is recognised: a boundary with nothing behind it still leaves 0 parts, while
// two parts without closing() give 1. Junk after the boundary is bad, and the part before it is
// not reported either.
INSTANTIATE_TEST_SUITE_P(
    Bodies, MalformedBodies,
    ::testing::Values(
        malformed_case{"not multipart", "name=value&other=1", 0, false},
        malformed_case{"empty", "", 0, false},
        malformed_case{"no closing delimiter", part("form-data; name=a; filename=a", "x") + "--" + boundary,
                       0, false},
        malformed_case{
            "cut after one part",
            part("form-data; name=a; filename=a", "x") + part("form-data; name=b; filename=b", "y"), 1,
            false},
        malformed_case{"header without space after colon",
                       "--" + boundary + "\r\nContent-Type:text/plain\r\n\r\nx\r\n" + closing(), 0, true},
        malformed_case{"separator in a header name",
                       "--" + boundary + "\r\nContent Type: text/plain\r\n\r\nx\r\n" + closing(), 0, true},
        malformed_case{"junk after the boundary",
                       part("form-data; name=a", "x") + "--" + boundary + "junk\r\n", 0, true}),
    [](const auto& testInfo) {
        // GoogleTest allows no spaces in test names.
        std::string name = testInfo.param.what;
        std::replace(name.begin(), name.end(), ' ', '_');
        return name;
    });

}  // namespace
}  // namespace kelvor::http::server
