/*
 * Replaces XML entities and character references with the characters they stand for, in one pass.
 * decodeXmlText tries the five names first, then referencedCodePoint, whose result appendUtf8
 * encodes; a reference neither accepts stays as written. sameShownText compares two texts through
 * that decoding.
 */
#include "base/XmlDecode.hpp"

#include <cctype>
#include <utility>

namespace kelvor {
namespace {

bool isDecimal(char c) {
    return c >= '0' && c <= '9';
}

// The code point of a character reference body ("#956", "#x3bc"), or 0 when it is none.
char32_t referencedCodePoint(std::string_view body) {
    if (body.size() < 2 || body[0] != '#') {
        return 0;
    }
    const bool hex = body[1] == 'x';
    const std::string_view digits = body.substr(hex ? 2 : 1);
    // Eight digits keep the sum within 32 bits even for "ffffffff". Leading zeros count too, so a
    // nine-digit reference is refused.
    if (digits.empty() || digits.size() > 8) {
        return 0;
    }
    char32_t value = 0;
    for (const char c : digits) {
        const int lower = std::tolower(static_cast<unsigned char>(c));
        if (!(isDecimal(c) || (hex && lower >= 'a' && lower <= 'f'))) {
            return 0;
        }
        // For "#x3bc" the value runs 3, 3 * 16 + 11 = 59, 59 * 16 + 12 = 956.
        value = value * (hex ? 16 : 10) + static_cast<char32_t>(isDecimal(c) ? c - '0' : lower - 'a' + 10);
    }
    const bool surrogate = value >= 0xD800 && value <= 0xDFFF;
    // 0 doubles as the failure result, so "&#0;" stays undecoded.
    return value <= 0x10FFFF && !surrogate ? value : 0;
}

// Expects a code point already checked for range and surrogates; 0x3BC becomes CE BC.
void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

}  // namespace

std::string decodeXmlText(std::string_view text) {
    static constexpr std::pair<std::string_view, char> kNamed[] = {
        {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const std::size_t end = text[i] == '&' ? text.find(';', i) : std::string_view::npos;
        if (end == std::string_view::npos) {
            out += text[i];
            continue;
        }
        const std::string_view body = text.substr(i + 1, end - i - 1);
        bool decoded = false;
        for (const auto& [name, character] : kNamed) {
            if (body == name) {
                out += character;
                decoded = true;
            }
        }
        if (const char32_t c = decoded ? 0 : referencedCodePoint(body); c != 0) {
            appendUtf8(out, c);
            decoded = true;
        }
        if (decoded) {
            // Resumes after the ";" without rereading the output, so "&amp;lt;" becomes "&lt;" and
            // not "<".
            i = end;
        } else {
            // Copies just the "&", so a reference further on is still found: "a & b &lt;" becomes
            // "a & b <".
            out += text[i];
        }
    }
    return out;
}

bool sameShownText(std::string_view a, std::string_view b) {
    if (a == b) {
        return true;
    }
    // Without an "&" decoding changes nothing, so texts that differ here stay different.
    const bool entities = a.find('&') != std::string_view::npos || b.find('&') != std::string_view::npos;
    return entities && decodeXmlText(a) == decodeXmlText(b);
}

}  // namespace kelvor
