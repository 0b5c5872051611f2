/*
 * Encodes single client WebSocket frames as raw bytes and joins them with +, so that a test can
 * send several in one write.
 */
#pragma once

// Frames as a browser sends them: masked, with the shortest length form.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace kelvor::http::server::testing {

inline std::vector<std::uint8_t> client_frame(std::uint8_t opcode, const std::string& payload,
                                              bool fin = true,
                                              std::array<std::uint8_t, 4> key = {0x37, 0xFA, 0x21, 0x3D}) {
    std::vector<std::uint8_t> bytes;
    bytes.push_back(static_cast<std::uint8_t>((fin ? 0x80 : 0x00) | opcode));
    const std::uint64_t size = payload.size();
    // Lengths up to 125 fit into the second byte. A payload of 300 is sent as the marker 126 and
    // then 0x01, 0x2C, high byte first; above 65535, eight length bytes follow 127.
    if (size <= 125) {
        bytes.push_back(static_cast<std::uint8_t>(0x80 | size));
    } else if (size <= 0xFFFF) {
        bytes.push_back(0x80 | 126);
        bytes.push_back(static_cast<std::uint8_t>(size >> 8));
        bytes.push_back(static_cast<std::uint8_t>(size));
    } else {
        bytes.push_back(0x80 | 127);
        for (int shift = 56; shift >= 0; shift -= 8) {
            bytes.push_back(static_cast<std::uint8_t>(size >> shift));
        }
    }
    bytes.insert(bytes.end(), key.begin(), key.end());
    for (std::size_t i = 0; i < payload.size(); ++i) {
        bytes.push_back(static_cast<std::uint8_t>(payload[i]) ^ key[i % 4]);
    }
    return bytes;
}

// The first operand is a copy, so a chain such as a + b + c leaves the caller's frames as they
// were.
inline std::vector<std::uint8_t> operator+(std::vector<std::uint8_t> first,
                                           const std::vector<std::uint8_t>& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

}  // namespace kelvor::http::server::testing
