#pragma once

namespace kelvor {

// Room that formatGeneral needs to take its fast road; with less it falls back to std::to_chars.
inline constexpr int kFormatGeneralRoom = 32;

// Writes the value as printf's "%.<precision>g" in the C locale, exactly the text of std::to_chars with
// chars_format::general and that precision, into [first, last) and returns its end (first when it does
// not fit). Normal finite values and precisions up to 17 are rounded in integer arithmetic, several times
// faster than the library; other values go to std::to_chars.
char* formatGeneral(char* first, char* last, double value, int precision);

}  // namespace kelvor
