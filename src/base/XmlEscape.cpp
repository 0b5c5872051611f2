#include "base/XmlEscape.hpp"

#include <cstdint>

#include "base/Utf8Text.hpp"

namespace kelvor {
namespace {

constexpr std::string_view replacementCharacter = "\xEF\xBF\xBD";

bool startsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// The characters of XML 1.0's Char production.
bool allowedInXml(uint32_t code) {
    return code == 0x9 || code == 0xA || code == 0xD || (code >= 0x20 && code <= 0xD7FF) ||
           (code >= 0xE000 && code <= 0xFFFD) || (code >= 0x10000 && code <= 0x10FFFF);
}

int digitValue(char c, bool hexadecimal) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (hexadecimal && c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (hexadecimal && c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// True when the text after an "&" completes a reference an XML reader accepts: "lt;", "gt;", "amp;", or
// "#" decimal digits ";" or "#x" hexadecimal digits ";" naming a character XML allows.
bool completesReference(std::string_view rest) {
    if (startsWith(rest, "lt;") || startsWith(rest, "gt;") || startsWith(rest, "amp;")) {
        return true;
    }
    if (!startsWith(rest, "#")) {
        return false;
    }
    const bool hexadecimal = startsWith(rest, "#x");
    std::size_t at = hexadecimal ? 2 : 1;
    const std::size_t first = at;
    uint32_t code = 0;
    for (; at < rest.size(); ++at) {
        const int digit = digitValue(rest[at], hexadecimal);
        if (digit < 0) {
            break;
        }
        // Past the largest character: no reference, however many digits follow.
        code = code > 0x10FFFF ? code : code * (hexadecimal ? 16 : 10) + static_cast<uint32_t>(digit);
    }
    return at > first && at < rest.size() && rest[at] == ';' && allowedInXml(code);
}

// The UTF-8 sequence at the start of a valid text: its length and the character it encodes.
std::size_t sequenceAt(std::string_view text, uint32_t& code) {
    const auto lead = static_cast<unsigned char>(text[0]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    code = length == 1 ? lead : length == 2 ? lead & 0x1Fu : length == 3 ? lead & 0x0Fu : lead & 0x07u;
    for (std::size_t i = 1; i < length; ++i) {
        code = (code << 6) | (static_cast<unsigned char>(text[i]) & 0x3Fu);
    }
    return length;
}

// Escapes "<", ">", "&" (all of them, or only those that start no complete reference), and the quotes
// when asked; characters XML forbids become U+FFFD.
std::string escape(std::string_view input, bool keepReferences, bool quotes) {
    const std::string valid = repairUtf8(input);
    const std::string_view text(valid);
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    for (std::size_t i = 0; i < text.size();) {
        uint32_t code = 0;
        const std::size_t length = sequenceAt(text.substr(i), code);
        switch (code) {
            case '&':
                out += keepReferences && completesReference(text.substr(i + 1)) ? "&" : "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += quotes ? "&quot;" : "\"";
                break;
            case '\'':
                out += quotes ? "&#39;" : "'";
                break;
            default:
                if (allowedInXml(code)) {
                    out.append(text.substr(i, length));
                } else {
                    out += replacementCharacter;
                }
        }
        i += length;
    }
    return out;
}

}  // namespace

void escapeXml(std::string& text) {
    text = escape(text, true, false);
}

std::string escapeXhtmlText(std::string_view text) {
    return escape(text, false, false);
}

std::string escapeXmlAttribute(std::string_view text) {
    return escape(text, false, true);
}

}  // namespace kelvor
