#pragma once

// Where the program's well-known folders live on Linux. Each returns an empty path when it cannot tell.

#include <filesystem>

namespace kelvor::known_folders {

// $XDG_DOCUMENTS_DIR, else $HOME/Documents.
std::filesystem::path documents();

// $XDG_CONFIG_HOME, else $HOME/.config.
std::filesystem::path applicationData();

// <folder of the executable>/../share: an installation keeps its data there, and a build links the source
// tree's resources into the same place.
std::filesystem::path programFiles();

}  // namespace kelvor::known_folders
