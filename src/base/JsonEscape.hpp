#pragma once

#include <string>

namespace kelvor {

// Escapes text for the inside of a JSON string literal: quotation mark, backslash and every control
// character. Bytes from 0x80 up pass unchanged, so UTF-8 text stays UTF-8.
std::string escapeJsonString(const std::string& text);

// Text from outside (file names, file contents) for a JSON string, in place: every byte sequence that is
// not valid UTF-8 becomes U+FFFD, then escapeJsonString.
void escapeJson(std::string& text);

}  // namespace kelvor
