/*
 * Keeps a map of nodes, ordered by path, in step with the folders on disk, beside two lists of the
 * selected and the opened paths. rebuild makes the nodes: it lists the start folders, works out
 * each entry's place, fills a node from its status and finally replaces the map and both lists.
 * refresh has it start from an empty map, loadNodes from the present one. Flags in the nodes and
 * paths in the lists describe the same state, and the lists are what carries it over to nodes made
 * anew.
 */
#include "dialog/FileTree.hpp"

#include "base/HexText.hpp"
#include "base/Logging.hpp"
#include "base/QuotedPath.hpp"
#include "dialog/FolderEntries.hpp"

#include <boost/regex.hpp>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

namespace kelvor {

namespace fs = std::filesystem;

namespace {

bool contains(const std::vector<std::string>& list, const std::string& value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

void appendOnce(std::vector<std::string>& list, const std::string& value) {
    if (!contains(list, value)) {
        list.push_back(value);
    }
}

// The whole name has to match, with case: "Velmar-1.tar" does, "Velmar-1.tar.gz" does not.
bool isUpdateArchiveName(const std::string& name) {
    static const boost::regex pattern("Velmar.*\\.tar", boost::regex::perl);
    return boost::regex_match(name, pattern);
}

}  // namespace

// roots_ is built from config_ because the parameter has been moved from; members are initialised
// in the order of their declaration, so config_ must be declared before roots_.
FileTree::FileTree(std::string elementId, RfmConfig config, bool showsSoftwareUpdates)
    : elementId_(std::move(elementId)),
      config_(std::move(config)),
      roots_(config_.roots),
      showsSoftwareUpdates_(showsSoftwareUpdates) {}

// With keepState, nodes already known stay as they are, unread, and only missing ones are added.
// Without it everything is read anew, and a selected or opened path that gets no node drops out of
// its list.
bool FileTree::rebuild(const std::vector<std::string>& startFolders, bool keepState) {
    RfmNodeMap built = keepState ? nodes_ : RfmNodeMap();
    std::vector<std::string> selected = keepState ? selectedPaths_ : std::vector<std::string>();
    std::vector<std::string> opened = keepState ? openedPaths_ : std::vector<std::string>();
    // Where the last node went, and the place after it: a folder's entries come in the order of their
    // names, so each goes right after the one before; a search of the whole map for each of thousands of
    // entries cost more than reading their status.
    auto next = built.end();
    const auto placeInMap = [&](const std::string& path) {
        // Both neighbours are checked, so a wrong guess costs only a search. If "/d/a" is known
        // and already has the child "/d/a/x", next stands on that child when "/d/b" comes; the
        // child sorts before "/d/b", so lower_bound finds the place.
        const bool followsLast = (next == built.begin() || std::prev(next)->first < path) &&
                                 (next == built.end() || !(next->first < path));
        return followsLast ? next : built.lower_bound(path);
    };
    // A path neither known yet nor left out by its mount rule becomes a node.
    const auto add = [&](NodePlace place, const struct stat& status, std::optional<bool> hasEntries) {
        const auto at = placeInMap(place.path);
        if (at != built.end() && at->first == place.path) {
            next = std::next(at);
            return;
        }
        next = at;
        if (!config_.checkMountPoint(place.path)) {
            return;
        }
        RfmNode node;
        // place is moved away here; from now on the path is read from the node.
        if (!fillFromStatus(std::move(place), status, hasEntries, node)) {
            return;
        }
        node.id = makeNodeId(node.path);
        if (node.selected) {
            appendOnce(selected, node.path);
        }
        if (node.opened) {
            appendOnce(opened, node.path);
        }
        const std::string key = node.path;
        next = std::next(built.emplace_hint(at, key, std::move(node)));
    };
    const auto addWithOwnStatus = [&](const std::string& path) {
        struct stat status {};
        if (readStatus(path, status)) {
            add(placeOf(path), status, std::nullopt);
        }
    };
    for (const std::string& folder : startFolders) {
        std::error_code error;
        if (!fs::exists(folder, error) || !roots_.contains(folder)) {
            QO_LOG(logging::warning) << "Directory " << quotedPath(folder) << " not found.";
            continue;
        }
        if (config_.lazyLoading) {
            // Worked out once per folder when all its entries share root and read-only state;
            // otherwise each entry's place is derived from its whole path.
            const std::optional<EntryPlaces> places = entryPlacesOf(folder);
            for (const FolderEntry& entry : readFolderEntries(folder, isRoot(folder))) {
                if (places) {
                    // An entry whose status could not be read becomes no node.
                    if (entry.statusRead) {
                        add(places->of(entry.name), entry.status, entry.hasEntries);
                    }
                    continue;
                }
                const std::string path = genericPath(fs::path(folder) / entry.name);
                // A root inside another may be a link, which only its own status follows.
                if (isRoot(path)) {
                    addWithOwnStatus(path);
                } else if (entry.statusRead) {
                    add(placeOf(path), entry.status, entry.hasEntries);
                }
            }
        } else {
            for (const std::string& path : listDirectory(folder, true)) {
                addWithOwnStatus(path);
            }
        }
        // A listing does not contain the folder itself, and a root may appear in no other listing,
        // so its node is added here.
        addWithOwnStatus(genericPath(folder));
    }
    // The members are replaced only now: until here fillFromStatus has read the former lists to
    // set the flags of the new nodes.
    selectedPaths_ = std::move(selected);
    openedPaths_ = std::move(opened);
    // The result speaks of the map alone; a difference in the two path lists does not count by
    // itself.
    const bool changed = built != nodes_;
    nodes_ = std::move(built);
    return changed;
}

// With lazy loading the start folders are the opened ones, the roots, and the chain from each
// selected entry up to its root. For the root "/data" and the selected file "/data/a/b/f.txt" that
// chain is "/data/a/b", "/data/a", "/data". Opened folders that are gone are skipped by rebuild.
bool FileTree::refresh() {
    std::vector<std::string> startFolders;
    if (config_.lazyLoading) {
        startFolders = openedPaths_;
        for (const std::string& root : roots_.roots()) {
            appendOnce(startFolders, root);
        }
        // The folder the list shows keeps its entries: a row chosen right after a refresh still names a node.
        // The folders between it and its root are listed again too: a sibling of one of them, made since
        // they were last read (a new recording beside the one shown), would be missing from the tree.
        for (const std::string& path : selectedPaths_) {
            std::error_code error;
            std::string folder =
                fs::is_directory(path, error) ? path : genericPath(fs::path(path).parent_path());
            // Climbs until it reaches a root, a missing folder or a place outside the roots.
            // appendOnce keeps a folder shared by several selected entries from being listed
            // twice.
            while (fs::is_directory(folder, error) && roots_.contains(folder)) {
                appendOnce(startFolders, folder);
                if (isRoot(folder)) {
                    break;
                }
                folder = genericPath(fs::path(folder).parent_path());
            }
        }
    } else {
        startFolders = roots_.roots();
    }
    return rebuild(startFolders, false);
}

void FileTree::loadNodes(const std::vector<std::string>& ids, bool open) {
    if (ids.empty() && !config_.lazyLoading) {
        return;
    }
    // A copy, because rebuild replaces nodes_ while this loop is still running.
    const RfmNodeMap known = nodes_;
    for (const auto& [path, node] : known) {
        if (!contains(ids, node.id)) {
            continue;
        }
        rebuild({path}, true);
        // node belongs to the copy, so the live node has to be looked up again before its flag is
        // set.
        const auto live = nodes_.find(path);
        if (open && live != nodes_.end()) {
            live->second.opened = true;
            openedPaths_.push_back(path);
        }
    }
}

// The ids replace the whole selection, and unknown ones select nothing. Paths are collected in map
// order, whatever the order of the ids. False means the list stayed the same.
bool FileTree::selectNodes(const std::vector<std::string>& ids) {
    std::vector<std::string> selected;
    for (auto& [path, node] : nodes_) {
        node.selected = contains(ids, node.id);
        if (node.selected) {
            selected.push_back(path);
        }
    }
    if (selected == selectedPaths_) {
        return false;
    }
    selectedPaths_ = std::move(selected);
    return true;
}

// Opened paths without a loaded node drop out, since the new list is gathered from the nodes
// alone.
void FileTree::setOpenedNodes(const std::vector<std::string>& ids) {
    std::vector<std::string> opened;
    for (auto& [path, node] : nodes_) {
        node.opened = contains(ids, node.id);
        if (node.opened) {
            appendOnce(opened, path);
        }
    }
    openedPaths_ = std::move(opened);
}

bool FileTree::isRoot(const std::string& path) const {
    return contains(roots_.roots(), path) || contains(roots_.roots(), genericPath(path));
}

bool FileTree::readStatus(const std::string& path, struct stat& status) const {
    // A configured root may itself be a link; below the roots links are not followed.
    return (isRoot(path) ? ::stat(path.c_str(), &status) : ::lstat(path.c_str(), &status)) == 0;
}

// Reads one entry from disk without touching the map. The node's id is not filled in; rebuild sets
// it separately.
bool FileTree::fillNode(const std::string& path, RfmNode& node) const {
    struct stat status {};
    return readStatus(path, status) && fillFromStatus(placeOf(path), status, std::nullopt, node);
}

// The key is the root's index and the path from the root's own name on. With the roots "/data" and
// "/usb", "/usb/rec/a.txt" gives "_1_usb/rec/a.txt" and, by its two separators, level 2; "/usb"
// itself has level 0. The index keeps roots with equal last names apart.
NodePlace FileTree::placeOf(const std::string& path) const {
    const fs::path p(path);
    NodePlace place;
    place.path = genericPath(p);
    place.name = p.filename().string();
    place.root = roots_.rootOf(path);
    const auto rootAt = std::find(roots_.roots().begin(), roots_.roots().end(), place.root);
    place.treeKey = "_" + std::to_string(rootAt - roots_.roots().begin()) + "_" +
                    genericPath(relativePath(place.path, place.root, true));
    place.level = static_cast<uint64_t>(std::count(place.treeKey.begin(), place.treeKey.end(), '/'));
    place.readonly = isReadOnly(place.path);
    return place;
}

// Gives what all entries of the folder have in common, so that of() only has to append a name. A
// read-only path or another root below the folder could make entries differ, so there is no common
// answer then. The result must equal what placeOf gives for each entry.
std::optional<FileTree::EntryPlaces> FileTree::entryPlacesOf(const std::string& folder) const {
    const bool readOnlyBelow = std::any_of(
        config_.pathProperties.begin(), config_.pathProperties.end(), [&folder](const auto& configured) {
            return configured.second.readonly && isBelow(configured.first, folder);
        });
    if (readOnlyBelow || roots_.hasRootBelow(folder)) {
        return std::nullopt;
    }
    // Without a trailing separator, as the entries' paths hold the folder: the entries of a root given as
    // "/data/" have keys from "data/" on, as their whole paths give.
    std::string trimmed = genericPath(folder);
    // The length test keeps "/" from becoming empty.
    if (trimmed.size() > 1 && trimmed.back() == '/') {
        trimmed.pop_back();
    }
    NodePlace place = placeOf(trimmed);
    EntryPlaces places;
    places.pathPrefix = childPath(place.path, "");
    places.keyPrefix = childPath(place.treeKey, "");
    places.root = std::move(place.root);
    // Counted with the trailing separator, which puts the entries one level below their folder:
    // "_0_data/rec/" gives 2.
    places.level = static_cast<uint64_t>(std::count(places.keyPrefix.begin(), places.keyPrefix.end(), '/'));
    places.readonly = place.readonly;
    return places;
}

NodePlace FileTree::EntryPlaces::of(const std::string& name) const {
    return NodePlace{pathPrefix + name, name, root, keyPrefix + name, level, readonly};
}

// Only regular files and folders become nodes; links, sockets and devices return false. Without
// hasEntries the folder is opened to find out whether it is empty.
bool FileTree::fillFromStatus(NodePlace place, const struct stat& status, std::optional<bool> hasEntries,
                              RfmNode& node) const {
    if (S_ISREG(status.st_mode)) {
        node.type = fileTypeOfName(place.name);
        node.size = static_cast<uint64_t>(status.st_size);
        node.isFolder = false;
    } else if (S_ISDIR(status.st_mode)) {
        node.type = "Folder";
        node.isFolder = true;
    } else {
        return false;
    }
    node.text = displayName(place);
    node.hasChildren =
        node.isFolder &&
        visibleChildren(place.path, hasEntries ? *hasEntries : isNonEmptyDirectory(place.path));
    node.selected = contains(selectedPaths_, place.path);
    // A folder that has lost its visible children also loses its opened state.
    node.opened = node.hasChildren && contains(openedPaths_, place.path);
    node.swupdate = !node.isFolder && showsSoftwareUpdates_ && isUpdateArchiveName(place.name);
    node.readonly = place.readonly;
    node.modified = status.st_mtim.tv_sec;
    node.level = place.level;
    // The place's texts are moved last, because the steps above still read them.
    node.root = std::move(place.root);
    node.path = std::move(place.path);
    node.treeKey = std::move(place.treeKey);
    return true;
}

bool FileTree::hasVisibleChildren(const std::string& path) const {
    return visibleChildren(path, isNonEmptyDirectory(path));
}

// Only a folder named in pathProperties has its entries tested, by the same mount rule with which
// rebuild leaves entries out. Other folders need no listing here.
bool FileTree::visibleChildren(const std::string& path, bool nonEmpty) const {
    if (!nonEmpty) {
        return false;
    }
    if (config_.pathProperties.count(path) == 0) {
        return true;
    }
    const std::vector<std::string> entries = listDirectory(path, false);
    return std::any_of(entries.begin(), entries.end(),
                       [this](const std::string& entry) { return config_.checkMountPoint(entry); });
}

std::string FileTree::displayName(const NodePlace& place) const {
    const auto configured = config_.pathProperties.find(place.path);
    return configured != config_.pathProperties.end() ? configured->second.display : place.name;
}

// Read-only state passes down to everything below, compared by elements: a read-only "/data/ref"
// covers "/data/ref/a" but not "/data/ref2".
bool FileTree::isReadOnly(const std::string& path) const {
    for (const auto& [configured, properties] : config_.pathProperties) {
        if (properties.readonly && isAtOrBelow(path, configured)) {
            return true;
        }
    }
    return false;
}

std::string FileTree::makeNodeId(const std::string& path) const {
    // FNV-1a over the path: short ids for folders of thousands of entries, the same in every session.
    uint64_t hash = 0xcbf29ce484222325u;
    for (const char c : path) {
        // Without the cast, a byte above 127 could be sign-extended and change the upper bits of
        // the hash as well.
        hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3u;
    }
    std::vector<std::uint8_t> bytes;
    // Highest byte first, so the id does not depend on the machine's byte order.
    for (int shift = 56; shift >= 0; shift -= 8) {
        bytes.push_back(static_cast<std::uint8_t>(hash >> shift));
    }
    return elementId_ + "jstree_" + toHex(bytes);
}

// A hash cannot be turned back into its path, so the loaded nodes are searched; an id that none of
// them has gives an empty string.
std::string FileTree::pathOfId(const std::string& id) const {
    for (const auto& [path, node] : nodes_) {
        if (node.id == id) {
            return path;
        }
    }
    return {};
}

// Changes the list only; the node's flag follows when a refresh makes the node anew.
void FileTree::addOpenedPath(const std::string& path) {
    appendOnce(openedPaths_, path);
}

// Works on nodes already loaded, so a build has to come first. Roots are level 0, so an
// initOpenLevel of 2 opens levels 0 and 1. The first configured root becomes selected. Paths are
// appended without a check for doubles, so it belongs once, on a tree with nothing opened or
// selected yet.
void FileTree::openInitialLevels() {
    const std::string firstRoot = roots_.roots().empty() ? std::string() : roots_.roots().front();
    for (auto& [path, node] : nodes_) {
        if (node.level < static_cast<uint64_t>(config_.initOpenLevel)) {
            node.opened = true;
            openedPaths_.push_back(path);
        }
        if (path == firstRoot) {
            node.selected = true;
            selectedPaths_.push_back(path);
        }
    }
}

}  // namespace kelvor
