/*
 * Checks both directions of the WebSocket frame code: parsing masked client frames that arrive in
 * arbitrary pieces, and laying out unmasked frames for sending. Apart from two tests that drive a
 * parser directly, the parser tests go through parse(), which runs a fresh parser over two reads
 * and copies out the result, bytes consumed, frame and close status. Refusals are expected as soon
 * as the bytes read so far settle the matter, with 1002 for protocol errors and 1009 for a payload
 * over the limit. The writer test joins wire_buffers() through wire() and compares the bytes with
 * literal headers.
 */
#include "ClientFrames.hpp"
#include "http/WebSocketFrame.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvor::http::server {
namespace {

using bytes = std::vector<std::uint8_t>;
using testing::client_frame;
using testing::operator+;

// What is left of a parse once its parser is gone. The result is that of the last read made, and
// consumed counts from the start of the data to where the parser stopped.
struct parsed {
    websocket_frame_parser::result_type result = websocket_frame_parser::indeterminate;
    std::size_t consumed = 0;
    websocket_frame frame;
    std::uint16_t close_status = 0;
};

// Feeds the bytes in two reads cut at `cut`; stops at the first complete or refused frame.
parsed parse(const bytes& data, std::size_t cut, std::uint64_t max_payload = 16 * 1024 * 1024) {
    websocket_frame_parser parser(max_payload);
    parsed out;
    const std::uint8_t* next = data.data();
    for (const std::uint8_t* end : {data.data() + cut, data.data() + data.size()}) {
        // The second read starts at the pointer the first one returned, so the parser must carry a
        // half-read header, key or payload from call to call. With a cut of 0 the first read is
        // empty and has to come back indeterminate.
        const auto [result, rest] = parser.parse(out.frame, next, end);
        next = rest;
        out.result = result;
        if (result != websocket_frame_parser::indeterminate) {
            break;
        }
    }
    out.consumed = static_cast<std::size_t>(next - data.data());
    out.close_status = parser.close_status();
    return out;
}

// Gives all the data to the first read. A frame still incomplete after it gets a second, empty
// read, which leaves the result indeterminate.
parsed parse(const bytes& data) {
    return parse(data, data.size());
}

std::string text_of(const std::vector<std::uint8_t>& payload) {
    return std::string(payload.begin(), payload.end());
}

TEST(WebSocketFrameParser, UnmasksTheExampleTextFrameAtItsLastByte) {
    // The masked "Hello" of RFC 6455, section 5.7.
    const bytes hello = {0x81, 0x85, 0x37, 0xfa, 0x21, 0x3d, 0x7f, 0x9f, 0x4d, 0x51, 0x58};
    websocket_frame_parser parser;
    websocket_frame frame;
    // The frame is 2 header bytes, 4 key bytes and 5 masked characters, so the first 10 bytes must
    // leave the parser wanting more. The first character unmasks as 0x7f ^ 0x37 = 0x48, 'H'.
    for (std::size_t i = 0; i + 1 < hello.size(); ++i) {
        ASSERT_EQ(websocket_frame_parser::indeterminate, parser.consume(frame, hello[i])) << "byte " << i;
    }
    ASSERT_EQ(websocket_frame_parser::good, parser.consume(frame, hello.back()));
    EXPECT_TRUE(frame.fin);
    EXPECT_TRUE(frame.masked);
    EXPECT_EQ(frame_type::text, frame.type);
    EXPECT_EQ("Hello", text_of(frame.payload));
}

TEST(WebSocketFrameParser, ReadsEveryLengthFormWhereverTheReadsAreCut) {
    // Sizes on both sides of the points where the length encoding changes: up to 125 fits the
    // second header byte, 126 to 65535 takes two more bytes, 65536 takes eight. 256 is 0x0100,
    // which would read as 1 if the length bytes were swapped.
    const std::string sizes_to_try[] = {std::string(),           std::string(125, 'a'),
                                        std::string(126, 'b'),   std::string(256, 'c'),
                                        std::string(65535, 'd'), std::string(65536, 'e')};
    for (const std::string& payload : sizes_to_try) {
        SCOPED_TRACE(payload.size());
        const bytes frame = client_frame(0x1, payload) + client_frame(0x9, "next");
        // The trailing "next" frame is 6 bytes of header and key plus 4 of payload. Requiring
        // consumed to equal first_size shows that the parser leaves the following frame unread.
        const std::size_t first_size = frame.size() - 6 - 4;
        // The longest header with its key is 2 + 8 + 4 = 14 bytes, so cuts up to 40 hit every
        // header position and reach into the longer payloads. The empty frame is just 6 bytes
        // long, hence the std::min.
        for (std::size_t cut = 0; cut <= std::min<std::size_t>(first_size, 40); ++cut) {
            const parsed out = parse(frame, cut);
            ASSERT_EQ(websocket_frame_parser::good, out.result) << "cut at " << cut;
            ASSERT_EQ(first_size, out.consumed);
            ASSERT_EQ(payload, text_of(out.frame.payload));
        }
        EXPECT_EQ(websocket_frame_parser::good, parse(frame, first_size - 1).result);
    }
}

TEST(WebSocketFrameParser, TakesTheDeclaredExtendedLengths) {
    // Length code 126 with 0x0100 needs 256 payload bytes; 127 with 0 0 0 0 0 1 0 0 needs 65536.
    bytes short_form = {0x82, 0x80 | 126, 0x01, 0x00, 0, 0, 0, 0};
    // The list above ends with the four key bytes and holds no payload, so this stops one byte
    // short of the 256 declared.
    short_form.resize(short_form.size() + 255, 0);
    EXPECT_EQ(websocket_frame_parser::indeterminate, parse(short_form).result);
    short_form.push_back(0);
    EXPECT_EQ(websocket_frame_parser::good, parse(short_form).result);

    bytes long_form = {0x82, 0x80 | 127, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0};
    long_form.resize(long_form.size() + 65535, 0);
    EXPECT_EQ(websocket_frame_parser::indeterminate, parse(long_form).result);
    long_form.push_back(0);
    const parsed out = parse(long_form);
    EXPECT_EQ(websocket_frame_parser::good, out.result);
    EXPECT_EQ(65536u, out.frame.length64);
}

TEST(WebSocketFrameParser, CompletesAnEmptyFrameAfterItsKeyAndGoesOnWithTheNext) {
    const bytes data = client_frame(0x1, "") + client_frame(0x1, "abc");
    websocket_frame_parser parser;
    websocket_frame frame;
    // An empty payload has no last byte to finish on, so the frame must complete at the end of the
    // key, byte 6, although more data is at hand.
    const auto [first, after_first] = parser.parse(frame, data.data(), data.data() + data.size());
    ASSERT_EQ(websocket_frame_parser::good, first);
    EXPECT_EQ(data.data() + 6, after_first);
    EXPECT_TRUE(frame.payload.empty());

    parser.reset();
    const auto [second, after_second] = parser.parse(frame, after_first, data.data() + data.size());
    ASSERT_EQ(websocket_frame_parser::good, second);
    EXPECT_EQ(data.data() + data.size(), after_second);
    EXPECT_EQ("abc", text_of(frame.payload));
}

TEST(WebSocketFrameParser, MapsOpcodesToTypes) {
    const std::pair<std::uint8_t, frame_type> cases[] = {
        {0x0, frame_type::continuation}, {0x1, frame_type::text}, {0x2, frame_type::binary},
        {0x8, frame_type::close},        {0x9, frame_type::ping}, {0xA, frame_type::pong},
    };
    for (const auto& [opcode, type] : cases) {
        // Fin is set and the payload is one byte because control frames may be neither fragmented
        // nor longer than 125 bytes.
        const parsed out = parse(client_frame(opcode, "x", true));
        ASSERT_EQ(websocket_frame_parser::good, out.result);
        // The cast prints the opcode as a number; a std::uint8_t would be streamed as a character.
        EXPECT_EQ(type, out.frame.type) << "opcode " << int(opcode);
        EXPECT_TRUE(out.frame.fin);
    }
    const parsed fragment = parse(client_frame(0x1, "x", false));
    ASSERT_EQ(websocket_frame_parser::good, fragment.result);
    EXPECT_FALSE(fragment.frame.fin);
}

TEST(WebSocketFrameParser, RefusesFramesAgainstTheProtocolWith1002) {
    struct refusal {
        std::string name;
        bytes frame;
    };
    // Each case is otherwise a well-formed masked frame, so the refusal can come only from the
    // rule it is named after.
    std::vector<refusal> cases;
    for (const std::uint8_t rsv : {0x40, 0x20, 0x10}) {
        bytes frame = client_frame(0x1, "x");
        // The reserved bits lie between fin and the opcode in the first byte: 0x81 | 0x40 = 0xC1.
        frame[0] |= rsv;
        cases.push_back({"reserved bit " + std::to_string(rsv), frame});
    }
    for (const std::uint8_t opcode : {0x3, 0x4, 0x5, 0x6, 0x7, 0xB, 0xC, 0xD, 0xE, 0xF}) {
        cases.push_back({"reserved opcode " + std::to_string(opcode), client_frame(opcode, "x")});
    }
    for (const std::uint8_t control : {0x8, 0x9, 0xA}) {
        cases.push_back({"control of 126 bytes " + std::to_string(control),
                         client_frame(control, std::string(126, 'p'))});
        cases.push_back({"fragmented control " + std::to_string(control), client_frame(control, "", false)});
    }
    for (const refusal& c : cases) {
        SCOPED_TRACE(c.name);
        const parsed out = parse(c.frame);
        EXPECT_EQ(websocket_frame_parser::bad, out.result);
        EXPECT_EQ(1002, out.close_status);
        EXPECT_TRUE(out.frame.payload.empty()) << "refused before the payload";
    }
    // 125 bytes is the largest control payload, so this ping passes where 126 bytes failed above.
    EXPECT_EQ(websocket_frame_parser::good, parse(client_frame(0x9, std::string(125, 'p'))).result);
}

TEST(WebSocketFrame, TellsTheCloseStatusesAClientMaySend) {
    // The first two payload bytes are the status, high byte first: 0x03 0xE8 is 1000 and 0x13 0x87
    // is 4999. No payload at all is valid, but a single byte cannot hold a status. The statuses
    // refused here are 999, 1004 to 1006, 1015 and 5000.
    const std::pair<bytes, bool> cases[] = {
        {{}, true},
        {{0x03}, false},
        {{0x03, 0xE8}, true},
        {{0x03, 0xEB}, true},
        {{0x03, 0xEC}, false},
        {{0x03, 0xED}, false},
        {{0x03, 0xEE}, false},
        {{0x03, 0xEF}, true},
        {{0x03, 0xF2}, true},
        {{0x03, 0xF7}, false},
        {{0x03, 0xE7}, false},
        {{0x0B, 0xB8}, true},
        {{0x13, 0x87}, true},
        {{0x13, 0x88}, false},
        {{0x03, 0xE8, 'b', 'y', 'e'}, true},
    };
    for (const auto& [payload, valid] : cases) {
        SCOPED_TRACE(payload.size() >= 2 ? payload[0] << 8 | payload[1] : -1);
        EXPECT_EQ(valid, valid_close_payload(payload));
    }
}

TEST(WebSocketFrameParser, RefusesUnmaskedFramesWithProtocolError) {
    const bytes unmasked = {0x81, 0x03, 'a', 'b', 'c'};
    const parsed out = parse(unmasked);
    EXPECT_EQ(websocket_frame_parser::bad, out.result);
    EXPECT_EQ(1002, out.close_status);
    // The mask bit is the top bit of the second byte, so 0x03 settles the refusal after two bytes.
    EXPECT_EQ(2u, out.consumed);
}

TEST(WebSocketFrameParser, RefusesAPayloadOverTheLimitAsSoonAsItsLengthIsKnown) {
    const std::uint64_t limit = 300;
    // A payload of exactly the limit passes. The cut of 0 is there because max_payload comes after
    // it in the argument list.
    EXPECT_EQ(websocket_frame_parser::good, parse(client_frame(0x1, std::string(300, 'a')), 0, limit).result);

    const bytes over = client_frame(0x1, std::string(301, 'a'));
    const parsed refused = parse(over, over.size(), limit);
    EXPECT_EQ(websocket_frame_parser::bad, refused.result);
    EXPECT_EQ(1009, refused.close_status);
    // A size of 301 uses the two-byte length form, so it is known after 2 + 2 bytes, before the
    // key.
    EXPECT_EQ(4u, refused.consumed);

    // A declared 2^63 bytes is refused without waiting for (or allocating) any of them.
    const bytes huge = {0x81, 0x80 | 127, 0x80, 0, 0, 0, 0, 0, 0, 0};
    // This runs under the default limit of 16 MiB. The data stops after the length bytes, without
    // a key, so the refusal cannot wait for more.
    const parsed huge_out = parse(huge);
    EXPECT_EQ(websocket_frame_parser::bad, huge_out.result);
    EXPECT_EQ(1009, huge_out.close_status);
}

// Joins the buffers into the bytes that would be sent. The buffers do not own their memory, so the
// frame has to stay alive while they are read.
std::string wire(websocket_frame& frame) {
    std::string out;
    for (const boost::asio::const_buffer& buffer : frame.wire_buffers()) {
        out.append(static_cast<const char*>(buffer.data()), buffer.size());
    }
    return out;
}

TEST(WebSocketFrame, WritesTheShortestLengthFormUnmasked) {
    struct wire_case {
        frame_type type;
        bool fin;
        std::size_t size;
        std::string header;
    };
    // Headers with a zero byte need an explicit length, or the literal would end there. In the
    // first byte 0x80 is fin and the low four bits are the opcode, so an unfinished text frame
    // starts with 0x01. 300 is 0x012C, hence 0x7E 0x01 0x2C.
    const wire_case cases[] = {
        {frame_type::text, true, 5, "\x81\x05"},
        {frame_type::text, true, 0, std::string("\x81\x00", 2)},
        {frame_type::binary, true, 300, "\x82\x7E\x01\x2C"},
        {frame_type::binary, true, 125, "\x82\x7D"},
        {frame_type::binary, true, 126, std::string("\x82\x7E\x00\x7E", 4)},
        {frame_type::binary, true, 65535, "\x82\x7E\xFF\xFF"},
        {frame_type::binary, true, 65536, std::string("\x82\x7F\x00\x00\x00\x00\x00\x01\x00\x00", 10)},
        {frame_type::close, true, 2, "\x88\x02"},
        {frame_type::pong, true, 1, "\x8A\x01"},
        {frame_type::unknown, true, 1, "\x8F\x01"},
        {frame_type::text, false, 1, "\x01\x01"},
        {frame_type::continuation, true, 1, "\x80\x01"},
    };
    for (const wire_case& c : cases) {
        SCOPED_TRACE(c.size);
        websocket_frame frame;
        frame.type = c.type;
        frame.fin = c.fin;
        frame.payload.assign(c.size, 'p');
        const std::size_t buffer_count = frame.wire_buffers().size();
        // An extended length adds one buffer to the usual three, and an empty payload does not
        // lower the count. The next line asks for the buffers a second time, so building them must
        // be repeatable.
        EXPECT_EQ(c.header.size() > 2 ? 4u : 3u, buffer_count);
        EXPECT_EQ(c.header + std::string(c.size, 'p'), wire(frame));
    }
}

}  // namespace
}  // namespace kelvor::http::server
