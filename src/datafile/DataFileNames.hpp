#pragma once

#include <cstdint>
#include <string>

namespace kelvor {

// Longest file path a save creates.
inline constexpr std::size_t kMaxSavePathLength = 260;

// base + "_" + counter with at least three digits: sweep_007, sweep_1234.
std::string numberedDirectoryName(const std::string& baseName, uint64_t counter);
// name + "_" + counter with at least five digits + "." + extension: sweep_00003.mat.
std::string numberedFileName(const std::string& name, uint64_t counter, const std::string& extension);
// The path without its outer "/" and with every other "/" as "_": dev8_demods_0_sample.
std::string nodePathToName(const std::string& path);

// Raises QOAPIException "Too long path string '<path>'." for a path over kMaxSavePathLength characters.
void checkSavePathLength(const std::string& path);
// Raises QOException unless the base name is one path component without control characters, and the
// directory is not empty and holds no NUL or control character.
void checkSaveNames(const std::string& directory, const std::string& baseName);

}  // namespace kelvor
