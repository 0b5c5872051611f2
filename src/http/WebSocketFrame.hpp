#pragma once

#include "http/ConnectionLimits.hpp"

#include <boost/asio/buffer.hpp>

#include <array>
#include <cstdint>
#include <tuple>
#include <vector>

namespace kelvor::http::server {

enum class frame_type : std::int32_t {
    continuation = 0,
    text = 1,
    binary = 2,
    close = 3,
    ping = 4,
    pong = 5,
    // Any opcode without a meaning here; sent as 0xF.
    unknown = 6
};

// One WebSocket frame, received or to be sent.
struct websocket_frame {
    bool fin = true;
    frame_type type = frame_type::text;
    // Mask bit of a received frame; frames sent are never masked.
    bool masked = false;
    // Header bytes of an outgoing frame, filled by wire_buffers.
    std::uint8_t first_byte = 0;
    std::uint8_t length_byte = 0;
    // 7-bit length field of a received frame.
    std::uint8_t length_code = 0;
    // Extended lengths: host order when received, network order when sent.
    std::uint16_t length16 = 0;
    std::uint64_t length64 = 0;
    std::array<std::uint8_t, 4> mask_key{};
    std::vector<std::uint8_t> payload;

    // The header and payload of this frame as buffers for one gather write, pointing into this record: it
    // must stay in place and unchanged until the write has completed.
    std::vector<boost::asio::const_buffer> wire_buffers();
};

// Incremental parser of the frames a client sends. Client frames must be masked, carry no reserved bit or
// opcode, and stay within the payload limit; control frames are unfragmented and at most 125 bytes. A frame
// breaking a rule is bad, and close_status() tells the close code to answer with.
class websocket_frame_parser {
public:
    enum result_type { good, bad, indeterminate };

    explicit websocket_frame_parser(std::uint64_t max_payload = connection_limits{}.max_websocket_message);

    // Consumes bytes until the frame is complete (good) or refused (bad), or the bytes run out
    // (indeterminate: read more and continue with the same frame). Returns the position after the last byte
    // consumed.
    std::tuple<result_type, const std::uint8_t*> parse(websocket_frame& frame, const std::uint8_t* begin,
                                                       const std::uint8_t* end);

    // One step of the state machine.
    result_type consume(websocket_frame& frame, std::uint8_t input);

    // Ready for the next frame. The caller empties the payload.
    void reset() { state_ = frame_start; }

    // 1009 for a payload over the limit, 1002 for any other broken rule.
    std::uint16_t close_status() const { return close_status_; }

private:
    enum state_type {
        frame_start = 0,
        frame_length = 1,
        ext_length_1 = 2,
        ext_length_8 = 9,
        mask_key_1 = 10,
        mask_key_4 = 13,
        payload_bytes = 14
    };

    result_type after_length(websocket_frame& frame);
    result_type payload_complete_or_more(const websocket_frame& frame) const;
    std::uint64_t declared_length(const websocket_frame& frame) const;

    int state_ = frame_start;
    std::uint64_t max_payload_;
    std::uint16_t close_status_ = 0;
};

// Status codes of a close frame.
inline constexpr std::uint16_t close_protocol_error = 1002;
inline constexpr std::uint16_t close_policy_violation = 1008;
inline constexpr std::uint16_t close_message_too_big = 1009;

// True for a close frame payload a client may send: empty, or a status code it may use and an optional
// reason.
bool valid_close_payload(const std::vector<std::uint8_t>& payload);

}  // namespace kelvor::http::server
