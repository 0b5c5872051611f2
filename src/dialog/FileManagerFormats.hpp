#pragma once

#include "dialog/FileTree.hpp"

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace kelvor {

// The order of folder view rows: column 0 name (case folded), 1 size, 2 type, 3 modified, any other number
// size. "descending" puts the smaller first, anything else the larger: the browser's sort marks read so.
// Rows equal in the column follow their paths.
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
// The entries of the selection's folder in the given order; with lazy loading an unopened folder is
// loaded.
std::vector<RfmNode> folderViewNodes(FileTree& tree, const FolderViewCompare& order);
// Writes the rows as the XHTML content of a fragment (wrapped for the page's parser).
void writeFolderViewRows(std::ostream& out, const std::vector<std::string>& rows);
// The body's element id; the page's table holds the rows in it.
std::string folderViewBodyId(const std::string& elementId);
std::string folderViewRow(const RfmNode& node);
// The id of the node's row: made from the node's id, so that an update names the row it changes.
std::string folderViewRowId(const RfmNode& node);

// The preview of the one selected file, as JSON.
void writePreview(std::ostream& out, const FileTree& tree, bool heightChanged);

}  // namespace kelvor
