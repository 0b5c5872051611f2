#pragma once

#include <string>

namespace kelvor::QOFolder {

enum DirectoryType : int { DOCUMENTS = 0, APPLICATION_DATA = 1, PROGRAM_FILES = 2 };

// The folder of that kind, without a trailing separator. The documents and application-data folders are
// created when missing. Raises QOException when the folder cannot be had, std::runtime_error for an
// unknown kind.
std::string getQOFolder(DirectoryType type);

}  // namespace kelvor::QOFolder
