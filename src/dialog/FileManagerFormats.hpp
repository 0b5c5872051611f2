#pragma once

#include "dialog/FileTree.hpp"

#include <cstdint>
#include <ostream>
#include <string>

namespace kelvor {

// The order of folder view rows: column 0 name (case folded), 1 size, 2 type, 3 modified, any other number
// size. "descending" puts the smaller first, anything else the larger: the browser's sort marks read so.
struct FolderViewCompare {
    uint64_t column = 3;
    std::string direction = "ascending";

    bool operator()(const RfmNode& a, const RfmNode& b) const;
};

// The tree as JSON for the page's tree widget: folders, and files with render-files; with lazy loading each
// leaf says whether it has children to fetch. Nothing for an empty tree.
void writeTree(std::ostream& out, const FileTree& tree);

// The folder the folder view lists: the one selected folder, or the common folder of the selected
// entries; empty otherwise.
std::string folderViewFolder(const FileTree& tree);
void writeFolderViewHead(std::ostream& out, const std::string& elementId, const FolderViewCompare& order);
// Lists the folder of the selection in the given order; with lazy loading an unopened folder is loaded.
void writeFolderViewBody(std::ostream& out, const std::string& elementId, FileTree& tree,
                         const FolderViewCompare& order);
std::string folderViewRow(const RfmNode& node);

// The preview of the one selected file, as JSON.
void writePreview(std::ostream& out, const FileTree& tree, bool heightChanged);

}  // namespace kelvor
