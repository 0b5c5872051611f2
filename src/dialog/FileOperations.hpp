#pragma once

#include <ostream>
#include <string>

namespace kelvor {

// The file manager's changes on disk. Each appends what failed, one line each, to the error text. None
// follows a symbolic link: a link is copied as nothing and removed as itself, never through its target.

// Copies a file, or a folder with everything in it, to a target that must not exist. True when every
// file was copied; a file that failed is listed and the others are copied all the same.
bool copyRecursively(const std::string& source, const std::string& target, std::ostream& errors);
// Removes the path and everything below it.
bool removeAll(const std::string& path, std::ostream& errors);
// Makes "New Folder", or "New Folder (n)" with the first free n, in the folder; its generic path, or empty.
std::string createNewFolder(const std::string& folder, std::ostream& errors);

}  // namespace kelvor
