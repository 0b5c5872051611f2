#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace kelvor::http::server {

// The file of the resource folder a path names, or nothing when it is not a regular file or its canonical
// path (links followed) lies outside the folder.
std::optional<std::filesystem::path> resource_file(const std::string& resource_folder,
                                                   const std::string& path);

}  // namespace kelvor::http::server
