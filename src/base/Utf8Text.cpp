/*
 * Checks and repairs UTF-8 by stepping through the text one sequence at a time. Both public
 * functions rely on validSequenceLength, whose 0 marks a byte that starts no valid sequence;
 * repairUtf8 copies the valid prefix that firstInvalidUtf8 finds and tests sequence by sequence
 * from there.
 */
#include "base/Utf8Text.hpp"

namespace kelvor {

namespace {

// The length of the valid UTF-8 sequence at the start of the text, or 0.
std::size_t validSequenceLength(const unsigned char* at, std::size_t available) {
    const unsigned char lead = at[0];
    if (lead < 0x80) {
        return 1;
    }
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // Narrowing the second byte's range shuts out overlong forms after E0 and F0, surrogates
        // after ED and values above U+10FFFF after F4.
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    // The length test must come first, or at[1] could lie past the end.
    if (available < length || at[1] < low || at[1] > high) {
        return 0;
    }
    for (std::size_t i = 2; i < length; ++i) {
        if (at[i] < 0x80 || at[i] > 0xBF) {
            return 0;
        }
    }
    return length;
}

const unsigned char* bytesOf(std::string_view text) {
    return reinterpret_cast<const unsigned char*>(text.data());
}

}  // namespace

std::size_t firstInvalidUtf8(std::string_view text) {
    const unsigned char* bytes = bytesOf(text);
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = validSequenceLength(bytes + at, text.size() - at);
        if (length == 0) {
            return at;
        }
        at += length;
    }
    return std::string_view::npos;
}

std::string repairUtf8(std::string_view text) {
    std::size_t at = firstInvalidUtf8(text);
    std::string valid(text.substr(0, at));
    const unsigned char* bytes = bytesOf(text);
    while (at < text.size()) {
        const std::size_t length = validSequenceLength(bytes + at, text.size() - at);
        if (length == 0) {
            valid += "\xEF\xBF\xBD";
            // Advances one byte only, so a cut-off E2 82 at the end becomes two replacement
            // characters.
            ++at;
        } else {
            valid.append(text.substr(at, length));
            at += length;
        }
    }
    return valid;
}

}  // namespace kelvor
