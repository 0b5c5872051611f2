#pragma once

#include <ctime>
#include <string>

namespace kelvor {

// The user-editable pattern of ZView files: every line but the last is the header, the last line the
// pattern of one data line; ${name} placeholders are replaced when writing.
struct ZViewTemplate {
    static constexpr const char* kFileName = "savefile_template.txt";

    // Loads folder/savefile_template.txt, creating it with the default ZPLOT2 text when missing. Raises
    // when the default cannot be created or an existing template cannot be read.
    static ZViewTemplate load(const std::string& folder);
    static const std::string& defaultText();

    // The header for a number of points at the given local time.
    std::string headerFor(uint64_t points, const std::tm& local) const;

    std::string path;
    std::string header;
    std::string line;
};

}  // namespace kelvor
