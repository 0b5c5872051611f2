#include "dialog/FileTree.hpp"

#include "base/Logging.hpp"
#include "base/QuotedPath.hpp"
#include "base/XmlEscape.hpp"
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

bool isUpdateArchiveName(const std::string& name) {
    static const boost::regex pattern("Velmar.*\\.tar", boost::regex::perl);
    return boost::regex_match(name, pattern);
}

}  // namespace

FileTree::FileTree(std::string elementId, RfmConfig config, bool showsSoftwareUpdates)
    : elementId_(std::move(elementId)),
      config_(std::move(config)),
      roots_(config_.roots),
      showsSoftwareUpdates_(showsSoftwareUpdates) {}

bool FileTree::rebuild(const std::vector<std::string>& startFolders, bool keepState) {
    RfmNodeMap built = keepState ? nodes_ : RfmNodeMap();
    std::vector<std::string> selected = keepState ? selectedPaths_ : std::vector<std::string>();
    std::vector<std::string> opened = keepState ? openedPaths_ : std::vector<std::string>();
    // A path neither known yet nor left out by its mount rule becomes a node: from the status its folder
    // read gave, else from its own.
    const auto add = [&](const std::string& path, const FolderEntry* entry) {
        if (built.count(path) != 0 || !config_.checkMountPoint(path)) {
            return;
        }
        RfmNode node;
        const bool filled = entry != nullptr ? fillFromStatus(path, entry->status, entry->hasEntries, node)
                                             : fillNode(path, node);
        if (!filled) {
            return;
        }
        node.id = makeNodeId(built.size());
        if (node.selected) {
            appendOnce(selected, node.path);
        }
        if (node.opened) {
            appendOnce(opened, node.path);
        }
        const std::string key = node.path;
        built.emplace(key, std::move(node));
    };
    for (const std::string& folder : startFolders) {
        std::error_code error;
        if (!fs::exists(folder, error) || !roots_.contains(folder)) {
            QO_LOG(logging::warning) << "Directory " << quotedPath(folder) << " not found.";
            continue;
        }
        if (config_.lazyLoading) {
            const fs::path base(folder);
            for (const FolderEntry& entry : readFolderEntries(folder, isRoot(folder))) {
                const std::string path = genericPath(base / entry.name);
                // A root inside another may be a link, which only its own status follows.
                if (isRoot(path)) {
                    add(path, nullptr);
                } else if (entry.statusRead) {
                    add(path, &entry);
                }
            }
        } else {
            for (const std::string& path : listDirectory(folder, true)) {
                add(path, nullptr);
            }
        }
        add(genericPath(folder), nullptr);
    }
    selectedPaths_ = std::move(selected);
    openedPaths_ = std::move(opened);
    const bool changed = built != nodes_;
    nodes_ = std::move(built);
    return changed;
}

bool FileTree::refresh() {
    std::vector<std::string> startFolders;
    if (config_.lazyLoading) {
        startFolders = openedPaths_;
        for (const std::string& root : roots_.roots()) {
            appendOnce(startFolders, root);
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
    const RfmNodeMap known = nodes_;
    for (const auto& [path, node] : known) {
        if (!contains(ids, node.id)) {
            continue;
        }
        rebuild({path}, true);
        const auto live = nodes_.find(path);
        if (open && live != nodes_.end()) {
            live->second.opened = true;
            openedPaths_.push_back(path);
        }
    }
}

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

bool FileTree::fillNode(const std::string& path, RfmNode& node) const {
    // A configured root may itself be a link; below the roots links are not followed.
    struct stat status {};
    if ((isRoot(path) ? ::stat(path.c_str(), &status) : ::lstat(path.c_str(), &status)) != 0) {
        return false;
    }
    return fillFromStatus(path, status, std::nullopt, node);
}

bool FileTree::fillFromStatus(const std::string& path, const struct stat& status,
                              std::optional<bool> hasEntries, RfmNode& node) const {
    const fs::path p(path);
    const std::string generic = genericPath(p);
    if (S_ISREG(status.st_mode)) {
        node.type = fileType(p);
        node.size = static_cast<uint64_t>(status.st_size);
        node.isFolder = false;
    } else if (S_ISDIR(status.st_mode)) {
        node.type = "Folder";
        node.isFolder = true;
    } else {
        return false;
    }
    const RfmPathProperties properties = pathProperties(generic);
    node.text = properties.display;
    escapeXml(node.text);
    node.root = roots_.rootOf(path);
    node.path = generic;
    const auto rootAt = std::find(roots_.roots().begin(), roots_.roots().end(), node.root);
    node.treeKey = "_" + std::to_string(rootAt - roots_.roots().begin()) + "_" +
                   genericPath(relativePath(node.path, node.root, true));
    node.level = static_cast<uint64_t>(std::count(node.treeKey.begin(), node.treeKey.end(), '/'));
    node.hasChildren = node.isFolder &&
                       visibleChildren(node.path, hasEntries ? *hasEntries : isNonEmptyDirectory(node.path));
    node.selected = contains(selectedPaths_, node.path);
    node.opened = node.hasChildren && contains(openedPaths_, node.path);
    node.swupdate = !node.isFolder && showsSoftwareUpdates_ && isUpdateArchiveName(p.filename().string());
    node.readonly = isReadOnly(node.path);
    node.modified = status.st_mtim.tv_sec;
    return true;
}

bool FileTree::hasVisibleChildren(const std::string& path) const {
    return visibleChildren(path, isNonEmptyDirectory(path));
}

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

RfmPathProperties FileTree::pathProperties(const std::string& path) const {
    const auto found = config_.pathProperties.find(path);
    if (found != config_.pathProperties.end()) {
        return found->second;
    }
    RfmPathProperties defaults;
    defaults.display = fs::path(path).filename().string();
    return defaults;
}

bool FileTree::isReadOnly(const std::string& path) const {
    for (const auto& [configured, properties] : config_.pathProperties) {
        if (properties.readonly && isAtOrBelow(path, configured)) {
            return true;
        }
    }
    return false;
}

std::string FileTree::makeNodeId(uint64_t number) const {
    return elementId_ + "jstree_n" + std::to_string(number);
}

std::string FileTree::pathOfId(const std::string& id) const {
    for (const auto& [path, node] : nodes_) {
        if (node.id == id) {
            return path;
        }
    }
    return {};
}

void FileTree::addOpenedPath(const std::string& path) {
    appendOnce(openedPaths_, path);
}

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
