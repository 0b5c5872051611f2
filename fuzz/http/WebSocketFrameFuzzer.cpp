// Any bytes as the frames a browser sends, cut into reads at fuzzer-chosen places and parsed frame after
// frame the way a connection does: no crash, no payload over the limit, and the same frames whatever the
// cuts.

#include "http/WebSocketFrame.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

using kelvor::http::server::websocket_frame;
using kelvor::http::server::websocket_frame_parser;

namespace {

// Parses the same bytes twice, in one read and in reads of a size taken from the first byte, and
// aborts unless both runs agree. Each run collects its finished frames, whether the parser refused
// the input and with which close status. The defaulted comparisons cover all of these fields, so a
// field added to either struct is compared as well.
constexpr std::uint64_t max_payload = 1024;

struct parsed_frame {
    bool fin;
    int type;
    std::vector<std::uint8_t> payload;
    bool operator==(const parsed_frame&) const = default;
};

struct outcome {
    std::vector<parsed_frame> frames;
    bool refused = false;
    std::uint16_t close_status = 0;
    bool operator==(const outcome&) const = default;
};

outcome parse(const std::uint8_t* data, std::size_t size, std::size_t step) {
    websocket_frame_parser parser(max_payload);
    websocket_frame frame;
    outcome out;
    // With 10 bytes and a step of 4 the reads are 0 to 4, 4 to 8 and 8 to 10; the minimum below
    // shortens the last.
    for (std::size_t offset = 0; offset < size && !out.refused; offset += step) {
        const std::uint8_t* next = data + offset;
        const std::uint8_t* const end = data + std::min(size, offset + step);
        while (next != end) {
            const auto [result, rest] = parser.parse(frame, next, end);
            next = rest;
            if (result == websocket_frame_parser::indeterminate) {
                // The frame needs more bytes. Parser and frame live outside both loops, so the
                // next read continues where this one stopped.
                break;
            }
            if (result == websocket_frame_parser::bad) {
                out.refused = true;
                out.close_status = parser.close_status();
                break;
            }
            if (frame.payload.size() > max_payload) {
                std::abort();
            }
            out.frames.push_back({frame.fin, static_cast<int>(frame.type), frame.payload});
            // The payload has been copied into the list by now. Clearing it and resetting the
            // parser lets the next frame start afresh, possibly within the same read.
            frame.payload.clear();
            parser.reset();
        }
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::size_t step = data[0] % 32 + 1;
    // The step is one more than the bytes passed, so a single read covers them all.
    const outcome whole = parse(data + 1, size - 1, size);
    const outcome pieces = parse(data + 1, size - 1, step);
    if (!(whole == pieces)) {
        std::abort();
    }
    // In the WebSocket protocol 1002 is a protocol error and 1009 a message too big; a refusal
    // must carry one of them.
    if (whole.refused && whole.close_status != 1002 && whole.close_status != 1009) {
        std::abort();
    }
    return 0;
}
