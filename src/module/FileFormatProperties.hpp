#pragma once

#include <cstdint>
#include <string>

namespace kelvor {

// How a module saves its results: 0 MAT, 1 CSV, 2 ZView; the delimiter and locale serve CSV.
struct FileFormatProperties {
    int32_t fileFormat = 0;
    std::string csvDelimiter;
    std::string locale;
    std::string reserved;
};

}  // namespace kelvor
