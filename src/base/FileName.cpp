#include "base/FileName.hpp"

#include <boost/algorithm/string/erase.hpp>

#include <algorithm>

namespace kelvor {

bool isPlainFileName(std::string_view name) {
    if (name.empty() || name == "." || name == "..") {
        return false;
    }
    return std::none_of(name.begin(), name.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return c == '/' || c == '\\' || byte < 0x20 || byte == 0x7f;
    });
}

bool isRelativeNameInside(std::string_view name) {
    if (name.empty()) {
        return false;
    }
    std::size_t start = 0;
    while (true) {
        const std::size_t separator = name.find_first_of("/\\", start);
        const std::string_view part = name.substr(start, separator - start);
        if (!isPlainFileName(part)) {
            return false;
        }
        if (separator == std::string_view::npos) {
            return true;
        }
        start = separator + 1;
    }
}

void sanitizeFileName(std::string& name) {
    for (const char* part : {"../", "/", "..\\", "\\"}) {
        boost::algorithm::erase_all(name, part);
    }
}

}  // namespace kelvor
