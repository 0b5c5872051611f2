#pragma once

#include <filesystem>
#include <string>

namespace kelvor {

// A path as shown in messages: in double quotes, with '&' escaping a quote or '&' inside it.
std::string quotedPath(const std::filesystem::path& path);

}  // namespace kelvor
