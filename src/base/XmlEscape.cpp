#include "base/XmlEscape.hpp"

#include <cctype>
#include <string_view>

namespace kelvor {
namespace {

bool startsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

bool isDecimalDigit(char c) {
    return c >= '0' && c <= '9';
}
bool isHexDigit(char c) {
    return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

// True when the text after an "&" lets the ampersand stand: "gt", "lt", "amp", "#" with decimal digits
// among which one is not zero, or "#x" with hexadecimal digits ending in a non-zero digit and ";".
bool keepsAmpersand(std::string_view rest) {
    if (startsWith(rest, "gt") || startsWith(rest, "lt") || startsWith(rest, "amp")) {
        return true;
    }
    if (!startsWith(rest, "#")) {
        return false;
    }
    std::size_t i = 1;
    bool nonZeroDecimal = false;
    while (i < rest.size() && isDecimalDigit(rest[i])) {
        nonZeroDecimal = nonZeroDecimal || rest[i] != '0';
        ++i;
    }
    if (nonZeroDecimal) {
        return true;
    }
    if (!startsWith(rest.substr(1), "x")) {
        return false;
    }
    std::size_t end = 2;
    while (end < rest.size() && isHexDigit(rest[end])) {
        ++end;
    }
    return end > 2 && end < rest.size() && rest[end] == ';' && rest[end - 1] != '0';
}

}  // namespace

void escapeXml(std::string& text) {
    std::string out;
    out.reserve(text.size());
    const std::string_view view(text);
    for (std::size_t i = 0; i < view.size(); ++i) {
        switch (view[i]) {
            case '&':
                out += keepsAmpersand(view.substr(i + 1)) ? "&" : "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            default:
                out += view[i];
        }
    }
    text.swap(out);
}

std::string escapeXmlAttribute(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

}  // namespace kelvor
