#pragma once

#include <string>

namespace kelvor {

// One field of a delimited text line: as it stands, or, when it holds the delimiter, a double quote, CR or
// LF, in double quotes with its own double quotes doubled, so that a reader keeps the columns.
std::string csvField(const std::string& text, const std::string& delimiter);

}  // namespace kelvor
