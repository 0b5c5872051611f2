#pragma once

#include <string>
#include <string_view>

namespace kelvor {

// left + "/" + right, without doubling a separator that ends left; an empty side gives the other one.
std::string joinPath(std::string_view left, std::string_view right);

// The folder joined with a file name that must stay inside it: an absolute name, a ".." step or a symbolic
// link that leads out of the folder raises QOException with code 0x8011. An empty name gives the folder.
std::string fileInsideFolder(const std::string& folder, const std::string& fileName);

// Makes the folder and its parents and checks that files can be written in it. Returns true or raises
// QOException with code 0x8011.
bool createDirectories(const std::string& path);

// True when a file can be created in the folder. Leaves nothing behind.
bool isWritableDirectory(const std::string& path);

}  // namespace kelvor
