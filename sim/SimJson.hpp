#pragma once

#include <string>

namespace kelvor {

// A JSON string literal of the text, quotes included.
std::string jsonString(const std::string& text);

}  // namespace kelvor
