#pragma once

#include <string>

namespace kelvor {

// Escapes text for the inside of a JSON string literal: quotation mark, backslash and every control
// character. Bytes from 0x80 up pass unchanged, so UTF-8 text stays UTF-8.
std::string escapeJsonString(const std::string& text);

}  // namespace kelvor
