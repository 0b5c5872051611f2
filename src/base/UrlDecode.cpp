/*
 * Turns the percent escapes and plus signs of a request URI back into bytes in one left-to-right
 * pass. decodeUrl copies ordinary characters itself and hands the two after a "%" to readEscape,
 * which gathers digits through hexDigitValue; an empty result there fails the whole decode.
 * Decoded bytes are not scanned again, so "%2541" yields "%41".
 */
#include "base/UrlDecode.hpp"

#include <optional>

namespace kelvor {
namespace {

bool isStreamSpace(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// Reads a number from exactly two characters as `stream >> std::hex >> int` would.
std::optional<char> readEscape(std::string_view two) {
    std::size_t i = 0;
    while (i < two.size() && isStreamSpace(two[i])) {
        ++i;
    }
    bool negative = false;
    if (i < two.size() && (two[i] == '+' || two[i] == '-')) {
        negative = two[i] == '-';
        ++i;
    }
    // Stays empty until a digit is read, which tells a real zero from no number: "4z" gives 4,
    // "zz" gives none.
    std::optional<int> value;
    for (; i < two.size(); ++i) {
        const auto digit = hexDigitValue(two[i]);
        if (!digit) {
            break;
        }
        value = value.value_or(0) * 16 + *digit;
    }
    if (!value) {
        return std::nullopt;
    }
    return static_cast<char>(static_cast<unsigned>(negative ? -*value : *value) & 0xFFu);
}

}  // namespace

std::optional<int> hexDigitValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return std::nullopt;
}

bool decodeUrl(std::string_view in, std::string& out) {
    out.clear();
    out.reserve(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
        if (in[i] == '%') {
            // The count includes the "%" itself, so "%4" at the end fails.
            if (in.size() - i < 3) {
                return false;
            }
            const auto byte = readEscape(in.substr(i + 1, 2));
            if (!byte) {
                return false;
            }
            out += *byte;
            i += 2;
        } else if (in[i] == '+') {
            out += ' ';
        } else {
            out += in[i];
        }
    }
    return true;
}

}  // namespace kelvor
