// The multipart body parser: a boundary and a body from the fuzzer. The body is parsed whole and again in
// fuzzer-chosen pieces; both must find the same parts with the same headers and contents, and no part may
// hold more bytes than the body.

#include "http/MultipartParser.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

using kelvor::http::server::multipart_parser;
using kelvor::http::server::multipartdata;

namespace {

// Splits the input into a boundary, a body and a piece size, then parses the body twice with fresh
// parsers, once whole and once in pieces. Each run gathers its completed parts and end state in an
// outcome, and any difference between the two aborts. Parts completed before a bad result stay in
// the list and are compared too.
struct outcome {
    std::vector<multipartdata> parts;
    bool bad = false;
    bool finished = false;
};

outcome parse_in_pieces(const std::string& boundary, const std::string& body, std::size_t piece) {
    multipart_parser parser(boundary);
    outcome out;
    multipartdata part;
    for (std::size_t start = 0; start < body.size() && !out.bad;) {
        const std::size_t end = std::min(body.size(), start + piece);
        auto next = body.begin() + static_cast<std::ptrdiff_t>(start);
        const auto stop = body.begin() + static_cast<std::ptrdiff_t>(end);
        // One piece can hold the end of a part and the start of the next, so parsing resumes at
        // rest until the piece is used up. A part still open then carries over to the next piece.
        while (next != stop) {
            const auto [result, rest] = parser.parse(part, next, stop);
            next = rest;
            if (result == multipart_parser::bad) {
                out.bad = true;
                // Leaves the inner loop only; the bad flag ends the outer one.
                break;
            }
            if (result == multipart_parser::part_complete) {
                out.parts.push_back(std::move(part));
                // A moved-from part has no dependable contents, so the next one starts from a
                // fresh object.
                part = multipartdata();
            }
        }
        start = end;
    }
    out.finished = parser.finished();
    return out;
}

bool same(const multipartdata& a, const multipartdata& b) {
    return a.content == b.content && a.headers == b.headers;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) {
        return 0;
    }
    const std::size_t boundary_size = 1 + data[0] % 40;
    const std::size_t piece = 1 + data[1] % 64;
    // A first byte of 45 gives a boundary of 1 + 45 % 40 = 6 bytes, so at least 8 bytes are
    // needed; the body may be empty.
    if (size < 2 + boundary_size) {
        return 0;
    }
    const std::string boundary(reinterpret_cast<const char*>(data + 2), boundary_size);
    const std::string body(reinterpret_cast<const char*>(data + 2 + boundary_size), size - 2 - boundary_size);

    const outcome whole = parse_in_pieces(boundary, body, body.size() + 1);
    const outcome pieces = parse_in_pieces(boundary, body, piece);
    // Equal part counts are established here, before the loop below indexes both lists with one
    // counter.
    if (whole.bad != pieces.bad || whole.finished != pieces.finished ||
        whole.parts.size() != pieces.parts.size()) {
        std::abort();
    }
    for (std::size_t i = 0; i < whole.parts.size(); ++i) {
        if (!same(whole.parts[i], pieces.parts[i]) || whole.parts[i].content.size() > body.size()) {
            std::abort();
        }
    }
    return 0;
}
