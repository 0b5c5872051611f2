/*
 * Turns WebSocket frames into bytes for sending and client bytes back into frames. Outgoing, a
 * frame builds its header in its own fields and lists them with the payload as buffers. Incoming,
 * parse feeds header bytes one at a time to the state machine in consume and unmasks payload in
 * runs; progress is kept partly in the parser's state and partly in the frame, so the same frame
 * must be passed until it is complete. After that the caller resets the parser and empties the
 * payload before the next frame.
 */
#include "http/WebSocketFrame.hpp"

#include <boost/endian/conversion.hpp>

#include <algorithm>

namespace kelvor::http::server {

namespace {

// Expects just the low four bits of the first byte. Opcodes 0x3 to 0x7 and 0xB to 0xF come back as
// unknown, which the parser refuses.
frame_type type_of_opcode(std::uint8_t opcode) {
    switch (opcode) {
        case 0x0:
            return frame_type::continuation;
        case 0x1:
            return frame_type::text;
        case 0x2:
            return frame_type::binary;
        case 0x8:
            return frame_type::close;
        case 0x9:
            return frame_type::ping;
        case 0xA:
            return frame_type::pong;
        default:
            return frame_type::unknown;
    }
}

std::uint8_t opcode_of_type(frame_type type) {
    switch (type) {
        case frame_type::continuation:
            return 0x0;
        case frame_type::text:
            return 0x1;
        case frame_type::binary:
            return 0x2;
        case frame_type::close:
            return 0x8;
        case frame_type::ping:
            return 0x9;
        case frame_type::pong:
            return 0xA;
        case frame_type::unknown:
            break;
    }
    return 0xF;
}

}  // namespace

std::vector<boost::asio::const_buffer> websocket_frame::wire_buffers() {
    first_byte = static_cast<std::uint8_t>((fin ? 0x80 : 0x00) | opcode_of_type(type));
    std::vector<boost::asio::const_buffer> buffers;
    // Four covers the longest case's three header pieces and the payload with no reallocation.
    buffers.reserve(4);
    buffers.emplace_back(&first_byte, 1);
    const std::size_t size = payload.size();
    // The shortest length form that fits is used: 125 goes into the length byte itself, 300 is
    // sent as 126 followed by 01 2C, and 65536 needs 127 and eight bytes.
    if (size <= 125) {
        length_byte = static_cast<std::uint8_t>(size);
        buffers.emplace_back(&length_byte, 1);
    } else if (size <= 0xFFFF) {
        length_byte = 126;
        length16 = boost::endian::native_to_big(static_cast<std::uint16_t>(size));
        buffers.emplace_back(&length_byte, 1);
        buffers.emplace_back(&length16, sizeof length16);
    } else {
        length_byte = 127;
        length64 = boost::endian::native_to_big(static_cast<std::uint64_t>(size));
        buffers.emplace_back(&length_byte, 1);
        buffers.emplace_back(&length64, sizeof length64);
    }
    buffers.emplace_back(payload.data(), size);
    return buffers;
}

websocket_frame_parser::websocket_frame_parser(std::uint64_t max_payload) : max_payload_(max_payload) {}

// The extended fields count only once all their bytes are in; before that the result is a partial
// number, which parse computes but does not use outside the payload state.
std::uint64_t websocket_frame_parser::declared_length(const websocket_frame& frame) const {
    switch (frame.length_code) {
        case 126:
            return frame.length16;
        case 127:
            return frame.length64;
        default:
            return frame.length_code;
    }
}

std::tuple<websocket_frame_parser::result_type, const std::uint8_t*> websocket_frame_parser::parse(
    websocket_frame& frame, const std::uint8_t* begin, const std::uint8_t* end) {
    while (begin != end) {
        const std::uint64_t length = declared_length(frame);
        if (state_ == payload_bytes && frame.payload.size() < length) {
            // Unmask the run of payload bytes at hand in one go.
            const std::size_t had = frame.payload.size();
            // With a length of 10, 6 bytes stored and 3 at hand, count is 3 and the mask continues
            // at index 6 % 4 = 2, so a payload may be split anywhere between reads.
            const auto count = static_cast<std::size_t>(
                std::min<std::uint64_t>(length - had, static_cast<std::size_t>(end - begin)));
            frame.payload.resize(had + count);
            for (std::size_t i = 0; i < count; ++i) {
                frame.payload[had + i] = begin[i] ^ frame.mask_key[(had + i) % 4];
            }
            begin += count;
            if (frame.payload.size() == length) {
                return {good, begin};
            }
            // Too few bytes for the whole payload means that all input was taken, so the loop ends
            // and the caller gets indeterminate.
            continue;
        }
        // Header bytes come this way, and so does a byte that follows a completed frame without a
        // reset. A frame with no payload is complete here, at its last mask byte.
        const result_type result = consume(frame, *begin++);
        if (result != indeterminate) {
            return {result, begin};
        }
    }
    return {indeterminate, begin};
}

bool is_control(frame_type type) {
    return type == frame_type::close || type == frame_type::ping || type == frame_type::pong;
}

// Runs once the length is fully known and before the mask or any payload is read, so an oversized
// frame is refused on its header alone. A length equal to max_payload_ still passes.
websocket_frame_parser::result_type websocket_frame_parser::after_length(websocket_frame& frame) {
    // A control frame is never fragmented and never longer than 125 bytes.
    if (is_control(frame.type) && (!frame.fin || declared_length(frame) > 125)) {
        close_status_ = close_protocol_error;
        return bad;
    }
    if (declared_length(frame) > max_payload_) {
        close_status_ = close_message_too_big;
        return bad;
    }
    state_ = mask_key_1;
    return indeterminate;
}

// Tells whether the frame is finished after a single step; a declared length of 0 makes it good as
// soon as the mask key is in.
websocket_frame_parser::result_type websocket_frame_parser::payload_complete_or_more(
    const websocket_frame& frame) const {
    return frame.payload.size() == declared_length(frame) ? good : indeterminate;
}

websocket_frame_parser::result_type websocket_frame_parser::consume(websocket_frame& frame,
                                                                    std::uint8_t input) {
    switch (state_) {
        case frame_start:
            frame.fin = (input & 0x80) != 0;
            frame.type = type_of_opcode(input & 0x0F);
            // No extension is negotiated, so no reserved bit may be set; a reserved opcode has no meaning.
            if ((input & 0x70) != 0 || frame.type == frame_type::unknown) {
                close_status_ = close_protocol_error;
                return bad;
            }
            state_ = frame_length;
            return indeterminate;
        case frame_length:
            frame.masked = (input & 0x80) != 0;
            frame.length_code = input & 0x7F;
            // Refused before any extended length or payload byte is taken.
            if (!frame.masked) {
                close_status_ = close_protocol_error;
                return bad;
            }
            // 126 announces two more length bytes and 127 eight; a smaller value is the length
            // itself.
            if (frame.length_code >= 126) {
                state_ = ext_length_1;
                return indeterminate;
            }
            return after_length(frame);
        case ext_length_1:
            // The bytes arrive highest first: 01 2C gives 0x0100, then 0x012C, which is 300.
            // Assigning on the first byte also clears what an earlier frame left in the field.
            if (frame.length_code == 126) {
                frame.length16 = static_cast<std::uint16_t>(input << 8);
            } else {
                frame.length64 = input;
            }
            state_ = ext_length_1 + 1;
            return indeterminate;
        case ext_length_1 + 1:
            if (frame.length_code == 126) {
                frame.length16 = static_cast<std::uint16_t>(frame.length16 | input);
                return after_length(frame);
            }
            // Only the eight-byte form gets past this state; it runs through states 2 to 9, one
            // for each byte, and ext_length_8 takes the last.
            frame.length64 = (frame.length64 << 8) | input;
            ++state_;
            return indeterminate;
        case ext_length_1 + 2:
        case ext_length_1 + 3:
        case ext_length_1 + 4:
        case ext_length_1 + 5:
        case ext_length_1 + 6:
            frame.length64 = (frame.length64 << 8) | input;
            ++state_;
            return indeterminate;
        case ext_length_8:
            frame.length64 = (frame.length64 << 8) | input;
            return after_length(frame);
        case mask_key_1:
        case mask_key_1 + 1:
        case mask_key_1 + 2:
        case mask_key_4:
            // States 10 to 13 map to mask bytes 0 to 3, so the numbering of state_type must stay
            // consecutive.
            frame.mask_key[static_cast<std::size_t>(state_ - mask_key_1)] = input;
            if (state_ != mask_key_4) {
                ++state_;
                return indeterminate;
            }
            state_ = payload_bytes;
            return payload_complete_or_more(frame);
        case payload_bytes:
            // A full payload here means that reset was not called after the last frame.
            if (frame.payload.size() >= declared_length(frame)) {
                return bad;
            }
            // The size before the push is the index of the new byte, and so selects its mask byte,
            // as in the run loop of parse.
            frame.payload.push_back(input ^ frame.mask_key[frame.payload.size() % 4]);
            return payload_complete_or_more(frame);
        default:
            return bad;
    }
}

bool valid_close_payload(const std::vector<std::uint8_t>& payload) {
    if (payload.empty()) {
        return true;
    }
    // A status code takes two bytes, so a single one cannot hold it.
    if (payload.size() == 1) {
        return false;
    }
    // The code is sent high byte first: 03 E8 reads as 3 * 256 + 232 = 1000.
    const auto code = static_cast<std::uint16_t>(payload[0] << 8 | payload[1]);
    // 1004 to 1006 and 1015 are reserved and never sent; 3000 to 4999 belong to libraries and applications.
    const bool defined = (code >= 1000 && code <= 1003) || (code >= 1007 && code <= 1014);
    return defined || (code >= 3000 && code <= 4999);
}

}  // namespace kelvor::http::server
