/*
 * Converts between bytes and hex text, high half first: the byte 0x4F becomes "4f". Empty input
 * gives empty output both ways.
 */
#include "base/HexText.hpp"

#include <stdexcept>

namespace kelvor {

std::string toHex(const std::vector<std::uint8_t>& bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (const std::uint8_t byte : bytes) {
        text += digits[byte >> 4];
        text += digits[byte & 0x0F];
    }
    return text;
}

std::vector<std::uint8_t> fromHex(const std::string& text) {
    // Checked up front because std::stoul would also accept pairs such as "+1" or " 1", with a
    // sign or a space.
    if (text.size() % 2 != 0 || text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
        throw std::invalid_argument("expected an even number of hex digits");
    }
    std::vector<std::uint8_t> bytes(text.size() / 2);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<std::uint8_t>(std::stoul(text.substr(2 * i, 2), nullptr, 16));
    }
    return bytes;
}

}  // namespace kelvor
