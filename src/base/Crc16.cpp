/*
 * Computes the checksum one byte at a time, using a 256-entry table built at compile time in place
 * of eight shifts per byte.
 */
#include "base/Crc16.hpp"

#include <array>

namespace kelvor {
namespace {

constexpr std::array<std::uint16_t, 256> makeCrc16Table() {
    std::array<std::uint16_t, 256> table{};
    for (std::uint32_t byte = 0; byte < 256; ++byte) {
        std::uint16_t value = static_cast<std::uint16_t>(byte << 8);
        for (int bit = 0; bit < 8; ++bit) {
            // Byte 1 starts as 0x0100, reaches 0x8000 after seven shifts, and the eighth pushes
            // the bit out and leaves 0x1021.
            value = static_cast<std::uint16_t>((value & 0x8000) != 0 ? (value << 1) ^ 0x1021 : value << 1);
        }
        table[byte] = value;
    }
    return table;
}

constexpr std::array<std::uint16_t, 256> kCrc16Table = makeCrc16Table();

}  // namespace

// With size 0 the result is the start value 0xFFFF.
std::uint16_t crc16CcittFalse(const void* data, std::size_t size) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    std::uint16_t crc = 0xFFFF;
    for (std::size_t i = 0; i < size; ++i) {
        crc = static_cast<std::uint16_t>((crc << 8) ^ kCrc16Table[((crc >> 8) ^ bytes[i]) & 0xFF]);
    }
    return crc;
}

}  // namespace kelvor
