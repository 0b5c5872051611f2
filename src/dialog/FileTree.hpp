#pragma once

#include "dialog/FileRoots.hpp"
#include "model/RfmConfig.hpp"

#include <sys/stat.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kelvor {

// One file or folder the file manager shows.
struct RfmNode {
    // Made from the path alone: an id the page still holds after the entry went names nothing, never the
    // entry that took its place in the listing.
    std::string id;
    // The configured root the path lies under, as configured.
    std::string root;
    // Generic path; the node's key.
    std::string path;
    // "_" + root index + "_" + the path from the root's own name on: the node's place in the tree.
    std::string treeKey;
    uint64_t level = 0;
    // Display name as it is; each writer escapes it for where it goes.
    std::string text;
    // Files: the extension without its dot; folders: "Folder".
    std::string type;
    uint64_t size = 0;
    bool hasChildren = true;
    bool selected = false;
    bool opened = false;
    bool readonly = false;
    bool swupdate = false;
    bool isFolder = true;
    // Last write, seconds since 1970 UTC.
    int64_t modified = 0;

    // What the browser sees of a node changed; ids and open states are not compared.
    bool operator==(const RfmNode& other) const {
        return text == other.text && path == other.path && modified == other.modified && size == other.size &&
               selected == other.selected;
    }
};

using RfmNodeMap = std::map<std::string, RfmNode>;

// What a node takes from its path alone, apart from its status.
struct NodePlace {
    // Generic path.
    std::string path;
    // The last element.
    std::string name;
    std::string root;
    std::string treeKey;
    uint64_t level = 0;
    bool readonly = false;
};

// The files and folders below the roots that the file manager knows, with the selection and the open
// folders. Links below the roots are left out: neither a listing nor a preview or download leaves the roots.
// Used on the session thread only.
class FileTree {
public:
    FileTree(std::string elementId, RfmConfig config, bool showsSoftwareUpdates);

    // The maps of the given folders (one level with lazy loading, whole subtrees without); keepState adds
    // to the known nodes, otherwise the map is made anew and the selection and open folders are kept for
    // the paths that still exist. True when what the browser sees changed.
    bool rebuild(const std::vector<std::string>& startFolders, bool keepState);
    // Rebuilds from the roots and the open folders; true when what the browser sees changed.
    bool refresh();
    // Loads the folders of the node ids (one level with lazy loading) and, with open, opens them.
    void loadNodes(const std::vector<std::string>& ids, bool open);
    // Selects exactly the nodes of the ids; true when the selected paths changed.
    bool selectNodes(const std::vector<std::string>& ids);
    void setOpenedNodes(const std::vector<std::string>& ids);

    bool fillNode(const std::string& path, RfmNode& node) const;
    bool hasVisibleChildren(const std::string& path) const;
    // The path or a configured folder above it is read-only: a read-only root protects all it holds.
    bool isReadOnly(const std::string& path) const;
    std::string makeNodeId(const std::string& path) const;
    // The path of the first node with the id, or empty.
    std::string pathOfId(const std::string& id) const;

    const RfmNodeMap& nodes() const { return nodes_; }
    const FileRoots& roots() const { return roots_; }
    const RfmConfig& config() const { return config_; }
    const std::vector<std::string>& selectedPaths() const { return selectedPaths_; }
    const std::vector<std::string>& openedPaths() const { return openedPaths_; }

    void setSelectedPaths(std::vector<std::string> paths) { selectedPaths_ = std::move(paths); }
    // Adds the folder to the open ones unless it is there.
    void addOpenedPath(const std::string& path);
    void eraseNode(const std::string& path) { nodes_.erase(path); }
    // Opens the nodes above the configured level and selects the first root, as a fresh element shows.
    void openInitialLevels();

private:
    // What the entries of a listed folder share: an entry's place is this one with its name appended to
    // path and tree key. A refresh lists thousands of entries; parsing each whole path cost more than
    // reading its status.
    struct EntryPlaces {
        std::string pathPrefix;
        std::string keyPrefix;
        std::string root;
        uint64_t level = 0;
        bool readonly = false;

        NodePlace of(const std::string& name) const;
    };

    bool isRoot(const std::string& path) const;
    // The path's own status; a root's is its target's.
    bool readStatus(const std::string& path, struct stat& status) const;
    // The place of a path from all its elements.
    NodePlace placeOf(const std::string& path) const;
    // The place the folder's entries share; none when a root or a read-only folder lies below the folder,
    // whose entries then take their place from their whole paths.
    std::optional<EntryPlaces> entryPlacesOf(const std::string& folder) const;
    // The node of a path from its own status (a root's: its target's); hasEntries, when the caller read
    // the folder already, saves opening it again.
    bool fillFromStatus(NodePlace place, const struct stat& status, std::optional<bool> hasEntries,
                        RfmNode& node) const;
    // The configured display name, else the path's last element.
    std::string displayName(const NodePlace& place) const;
    bool visibleChildren(const std::string& path, bool nonEmpty) const;

    std::string elementId_;
    RfmConfig config_;
    FileRoots roots_;
    bool showsSoftwareUpdates_;
    RfmNodeMap nodes_;
    std::vector<std::string> selectedPaths_;
    std::vector<std::string> openedPaths_;
};

}  // namespace kelvor
