/*
 * Files keys into a tree of path levels once, then writes the part of that tree that a build shows
 * as nested JSON. Levels refer to each other by index into one growing list, with the root at
 * index 0. A build stamps the levels above its shown keys with a fresh build number, and the
 * writer skips children with an older stamp, so nothing is reset between builds. Keys must be
 * filed before they are shown.
 */
#include "ui/NodeTreeLayout.hpp"

#include "ui/UpdateFragment.hpp"

#include <algorithm>
#include <string_view>

namespace kelvor::detail {

namespace {

constexpr std::size_t kRoot = 0;

std::string keyMembersOf(const std::string& key) {
    std::string members = ",\"key\":\"";
    appendFragmentJsonString(members, key);
    members += key.find('.') != std::string::npos ? "\",\"icon\":\"signal.svg\"" : "\",\"icon\":false";
    return members;
}

}  // namespace

NodeTreeLayout::Level::Level(const std::string& name, std::size_t parentLevel) : parent(parentLevel) {
    appendFragmentJsonString(title, name);
}

NodeTreeLayout::NodeTreeLayout() {
    levels.emplace_back("root", kNoLevel);
}

void NodeTreeLayout::file(KeyIndex key, const std::string& keyText, const std::string& readablePath) {
    std::size_t at = kRoot;
    for (std::size_t start = 0; start < readablePath.size();) {
        const std::size_t end = std::min(readablePath.find('/', start), readablePath.size());
        const std::string_view name(readablePath.data() + start, end - start);
        start = end + 1;
        if (name.empty()) {
            continue;
        }
        std::map<std::string, std::size_t, std::less<>>& children = levels[at].children;
        auto child = children.find(name);
        if (child == children.end()) {
            // The new level's index is the list's size before it is appended, so the map entry has
            // to be made first.
            child = children.emplace(name, levels.size()).first;
            levels.emplace_back(child->first, at);
        }
        at = child->second;
    }
    if (placeOfKey.size() <= key) {
        placeOfKey.resize(key + 1, kNoLevel);
        keyMembers.resize(key + 1);
    }
    placeOfKey[key] = at;
    keyMembers[key] = keyMembersOf(keyText);
}

void NodeTreeLayout::writeJson(std::string& out, const std::vector<KeyIndex>& shownKeys) {
    ++build;
    for (const KeyIndex key : shownKeys) {
        Level& place = levels[placeOfKey[key]];
        place.keyShownIn = build;
        place.shownKey = key;
        // The walk up stops at a level already stamped in this build, because the levels above it
        // were stamped along with it.
        for (std::size_t at = placeOfKey[key]; at != kNoLevel && levels[at].shownIn != build;
             at = levels[at].parent) {
            levels[at].shownIn = build;
        }
    }
    writeLevel(out, levels[kRoot]);
}

void NodeTreeLayout::writeLevel(std::string& out, const Level& level) const {
    out += "{\"title\":\"";
    out += level.title;
    out += '"';
    bool isFolder = false;
    for (const auto& [name, childLevel] : level.children) {
        const Level& child = levels[childLevel];
        if (child.shownIn != build) {
            continue;
        }
        // The first shown child opens the array and later ones add a comma; without a shown child
        // the level ends as a leaf.
        out += isFolder ? "," : ",\"isFolder\":true,\"icon\":false,\"children\":[";
        isFolder = true;
        writeLevel(out, child);
    }
    if (isFolder) {
        out += "]}\n";
        return;
    }
    if (level.keyShownIn == build) {
        out += keyMembers[level.shownKey];
    }
    out += ",\"isFolder\":false}\n";
}

}  // namespace kelvor::detail
