#pragma once

#include <cstdint>
#include <string>

namespace kelvor {

// Removes every "../", then every "/", then every "..\", then every "\": what remains is a plain name.
void sanitizeFileName(std::string& name);

// The name attributes of the preferences file.
std::string themeName(int32_t theme);
std::string gridTypeName(int64_t gridType);
std::string resamplingMethodName(int64_t method);
std::string csvDelimiterName(int64_t selection);

}  // namespace kelvor
