/*
 * Makes text fit for a JSON string literal; escapeJson repairs the UTF-8 first and then passes the
 * result through escapeJsonString.
 */
#include "base/JsonEscape.hpp"

#include "base/Utf8Text.hpp"

#include <cstdio>

namespace kelvor {

std::string escapeJsonString(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                // Where char is signed, bytes from 0x80 up are negative and would pass for control
                // characters without the cast.
                if (static_cast<unsigned char>(c) < 0x20) {
                    char escaped[8];
                    std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
                    out += escaped;
                } else {
                    out += c;
                }
        }
    }
    return out;
}

void escapeJson(std::string& text) {
    text = escapeJsonString(repairUtf8(text));
}

}  // namespace kelvor
