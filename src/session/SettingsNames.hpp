#pragma once

#include <cstdint>
#include <string>

#include "base/FileName.hpp"

namespace kelvor {

// The name attributes of the preferences file.
std::string themeName(int32_t theme);
std::string gridTypeName(int64_t gridType);
std::string resamplingMethodName(int64_t method);
std::string csvDelimiterName(int64_t selection);

}  // namespace kelvor
