/*
 * Quotes text for JSON answers, leaving the escaping to escapeJsonString.
 */
#include "sim/SimJson.hpp"

#include "base/JsonEscape.hpp"

namespace kelvor {

std::string jsonString(const std::string& text) {
    return "\"" + escapeJsonString(text) + "\"";
}

}  // namespace kelvor
