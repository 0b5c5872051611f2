#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kelvor {

// Decodes a request URI: "%" and the two characters after it become one byte, "+" a space. The two
// characters are read as a base-16 number the way formatted stream input reads one (leading white space
// and a sign accepted, reading stops at the first non-digit); the low 8 bits of the value are kept.
// Returns false, leaving `out` undefined, when a "%" lacks two characters or they hold no number.
bool decodeUrl(std::string_view in, std::string& out);

// The value of one hex digit of either case; none for another character.
std::optional<int> hexDigitValue(char c);

}  // namespace kelvor
