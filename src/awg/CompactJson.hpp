#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelvor {

// Named text values of one JSON object, in order.
using JsonFields = std::vector<std::pair<const char*, std::string>>;

// A JSON string as the property tree's writer gives it: '"', '\\' and '/' escaped with a backslash,
// control characters as \b, \f, \n, \r, \t or \u00XX (upper-case hexadecimal); other bytes as they are.
void appendJsonString(std::string& out, std::string_view text);
// {"key":"value",...}
void appendJsonObject(std::string& out, const JsonFields& fields);

}  // namespace kelvor
