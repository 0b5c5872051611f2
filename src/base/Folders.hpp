#pragma once

#include <string>
#include <string_view>

namespace kelvor {

// left + "/" + right, without doubling a separator that ends left; an empty side gives the other one.
std::string joinPath(std::string_view left, std::string_view right);

// Makes the folder and its parents and checks that files can be written in it. Returns true or raises
// QOException with code 0x8011.
bool createDirectories(const std::string& path);

// True when a file can be created in the folder. Leaves nothing behind.
bool isWritableDirectory(const std::string& path);

}  // namespace kelvor
