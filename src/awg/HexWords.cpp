/*
 * Formats 32-bit words as zero-padded hexadecimal text and joins them without separators, so that
 * 0x1F becomes 0000001f and 0 becomes 00000000.
 */
#include "awg/HexWords.hpp"

#include <cstdio>

namespace kelvor {

std::string hexWords(const uint32_t* words, std::size_t count) {
    std::string text;
    text.reserve(8 * count);
    for (std::size_t i = 0; i < count; ++i) {
        // Eight digits and the terminating null.
        char digits[9];
        std::snprintf(digits, sizeof digits, "%08x", static_cast<unsigned>(words[i]));
        text += digits;
    }
    return text;
}

}  // namespace kelvor
