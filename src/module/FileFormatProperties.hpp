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

constexpr int32_t kZViewFileFormat = 2;

// Whether a writer of that number exists.
constexpr bool isKnownFileFormat(int64_t format) {
    return format >= 0 && format <= 2;
}
// Raises "Invalid file format number: " + the number for a format no writer knows.
void requireKnownFileFormat(int64_t format);

}  // namespace kelvor
