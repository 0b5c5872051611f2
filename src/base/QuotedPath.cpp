/*
 * Quotes a path with std::quoted, so that a&b is shown as "a&&b".
 */
#include "base/QuotedPath.hpp"

#include <iomanip>
#include <sstream>

namespace kelvor {

std::string quotedPath(const std::filesystem::path& path) {
    std::ostringstream text;
    text << std::quoted(path.string(), '"', '&');
    return text.str();
}

}  // namespace kelvor
