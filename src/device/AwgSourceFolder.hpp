#pragma once

#include <string>
#include <vector>

namespace kelvor::detail {

// The AWG tab's files below the server's data folder: "awg/<sub-folder>". The AWG module creates them (and
// the tab's watch of its source folder, where the session has one).
std::string awgFolder(const std::string& dataFolder, const std::string& subFolder);
// The regular files directly in the folder whose names do not begin with ".", in byte order; none (and a
// warning) when the folder is missing.
std::vector<std::string> listAwgFiles(const std::string& dataFolder, const std::string& subFolder);
// The file that keeps unsaved edits of a source: ".<name>.swap" beside it.
std::string swapFileName(const std::string& name);
// A source name of the page: "\.hidden\.(.+)" as a whole; the suffix after ".hidden.".
bool isHiddenName(const std::string& name);
std::string hiddenSuffix(const std::string& name);

}  // namespace kelvor::detail
