#pragma once

#include <string>
#include <string_view>

namespace kelvor {

// The text an XML reader shows for escaped content: the five named entities and decimal and hexadecimal
// character references become their characters (UTF-8); anything else stays as it is.
std::string decodeXmlText(std::string_view text);

// Whether two texts, each possibly holding entities, read the same on the page.
bool sameShownText(std::string_view a, std::string_view b);

}  // namespace kelvor
