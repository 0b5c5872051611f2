#pragma once

#include <filesystem>
#include <string>

namespace kelvor {

// Reads a whole file in one go, sized from the file; false when it cannot be opened or read.
bool readWholeFile(const std::filesystem::path& file, std::string& contents);

}  // namespace kelvor
