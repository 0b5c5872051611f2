#pragma once

#include <sys/stat.h>

#include <string>
#include <vector>

namespace kelvor {

// An entry of a folder with its own status: a link's, never its target's.
struct FolderEntry {
    std::string name;
    // False for a link or another kind the file manager never shows, when the folder read already told.
    bool statusRead = false;
    struct stat status {};
    // A folder that holds at least one entry.
    bool hasEntries = false;
};

// Reads the folder once and asks each entry's status relative to the open folder, so that an entry costs
// no walk of its full path; a sub-folder is opened the same way, never through a link. The folder itself
// is opened through a link only with followLink (a configured root may be one). The entries come in the
// order of their names. A folder that cannot be read gives nothing, and is logged unless permission is
// denied.
std::vector<FolderEntry> readFolderEntries(const std::string& folder, bool followLink);

}  // namespace kelvor
