/*
 * Quotes a field only when a reader would otherwise split it: a"b becomes "a""b".
 */
#include "base/CsvField.hpp"

namespace kelvor {

std::string csvField(const std::string& text, const std::string& delimiter) {
    // An empty delimiter is tested first because find would match it in every text and quote every
    // field.
    const bool plain = text.find_first_of("\"\r\n") == std::string::npos &&
                       (delimiter.empty() || text.find(delimiter) == std::string::npos);
    if (plain) {
        return text;
    }
    std::string quoted = "\"";
    for (const char c : text) {
        quoted += c;
        if (c == '"') {
            quoted += '"';
        }
    }
    quoted += '"';
    return quoted;
}

}  // namespace kelvor
