/*
 * Writes the data elements that carry new values to the page, with the target, the kind and an
 * optional index as attributes. The functions differ in who escapes the content: the caller, or
 * the function itself for plain text and JSON strings.
 */
#include "ui/UpdateFragment.hpp"

#include "base/JsonEscape.hpp"
#include "base/Utf8Text.hpp"
#include "base/XmlEscape.hpp"

#include <algorithm>

namespace kelvor {

void writeUpdateFragment(std::ostream& out, const std::string& targetId, const std::string& kind,
                         std::string_view content, std::optional<std::size_t> index) {
    out << "<data childid=\"" << escapeXmlAttribute(targetId) << "\" type=\"" << escapeXmlAttribute(kind)
        << '"';
    // Tests for presence, not value, so index 0 is written too.
    if (index) {
        out << " index=\"" << *index << '"';
    }
    out << '>' << content << "</data>\n";
}

void appendFragmentJsonString(std::string& out, const std::string& text) {
    const bool plain = std::none_of(text.begin(), text.end(), [](char c) {
        // Without the cast, bytes from 0x80 up would be negative where char is signed and count as
        // control characters.
        return static_cast<unsigned char>(c) < 0x20 || c == '"' || c == '\\' || c == '&' || c == '<' ||
               c == '>';
    }) && firstInvalidUtf8(text) == std::string::npos;
    if (plain) {
        out += text;
        return;
    }
    out += escapeXhtmlText(escapeJsonString(text));
}

void writeUpdateFragmentText(std::ostream& out, const std::string& targetId, const std::string& kind,
                             std::string text, std::optional<std::size_t> index) {
    // Escapes the function's own copy, which is why the text comes by value.
    escapeXml(text);
    writeUpdateFragment(out, targetId, kind, text, index);
}

}  // namespace kelvor
