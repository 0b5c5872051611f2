/*
 * Checks names byte by byte without touching the disk. isPlainFileName holds the basic rule; the
 * other two functions build on it, one to word a reason for the user, the other to test each step
 * of a path.
 */
#include "base/FileName.hpp"

#include <algorithm>

namespace kelvor {

bool isPlainFileName(std::string_view name) {
    if (name.empty() || name == "." || name == "..") {
        return false;
    }
    return std::none_of(name.begin(), name.end(), [](char c) {
        // Where char is signed, UTF-8 bytes would be negative and pass for control characters
        // without this cast.
        const auto byte = static_cast<unsigned char>(c);
        return c == '/' || c == '\\' || byte < 0x20 || byte == 0x7f;
    });
}

std::string fileNameRefusal(std::string_view name, std::string_view suffix) {
    if (name.find_first_of("/\\") != std::string_view::npos) {
        return "may not hold \"/\" or \"\\\": it names one file in its folder.";
    }
    if (name == "." || name == "..") {
        return "may not be \".\" or \"..\".";
    }
    // An empty name lands here too, since the search finds nothing in it.
    if (name.find_first_not_of(" \t") == std::string_view::npos) {
        return "may not be empty or blank.";
    }
    if (!isPlainFileName(name)) {
        return "may not hold control characters.";
    }
    // With the suffix ".json" a name of 250 bytes still fits and one of 251 is refused.
    if (name.size() + suffix.size() > kMaxFileNameBytes) {
        return "is longer than the file system allows (" + std::to_string(kMaxFileNameBytes) + " bytes" +
               (suffix.empty() ? std::string() : " with \"" + std::string(suffix) + "\"") + ").";
    }
    return {};
}

bool isRelativeNameInside(std::string_view name) {
    if (name.empty()) {
        return false;
    }
    std::size_t start = 0;
    while (true) {
        const std::size_t separator = name.find_first_of("/\\", start);
        // Without a further separator the count is huge and substr stops at the end of the name.
        const std::string_view part = name.substr(start, separator - start);
        // Empty parts are refused as well, so "/a", "a//b" and "a/" all fail.
        if (!isPlainFileName(part)) {
            return false;
        }
        if (separator == std::string_view::npos) {
            return true;
        }
        start = separator + 1;
    }
}

}  // namespace kelvor
