#pragma once

#include <string>
#include <string_view>

namespace kelvor {

// Escapes text for XHTML element content, leaving what is already escaped: an "&" that starts a complete
// reference ("&lt;", "&gt;", "&amp;", or a character reference to a character XML allows, each with its
// ";") stays, every other "&" and every "<" and ">" is escaped. Characters XML forbids (control
// characters other than tab, line feed and carriage return, U+FFFE, U+FFFF) and bytes that are not UTF-8
// become U+FFFD. Escaping the result again changes nothing, and the result is always well-formed; quotes
// stay as they are, so it is not fit for an attribute value. For text that may hold references of its
// own (a file name "&lt;b&gt;"), use escapeXhtmlText.
void escapeXml(std::string& text);

// Escapes any text for XHTML element content so that the browser shows exactly that text: every "&",
// "<" and ">" is escaped, characters XML forbids and bytes that are not UTF-8 become U+FFFD.
std::string escapeXhtmlText(std::string_view text);

// Escapes text for a quoted XHTML attribute value: as escapeXhtmlText, and '"' and "'" too.
std::string escapeXmlAttribute(std::string_view text);

}  // namespace kelvor
