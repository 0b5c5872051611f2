#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace kelvor::detail {

// The keys of a node tree filed under the levels of their readable paths, kept from one build to the
// next: finding a key's place costs signal-property lookups, so each key is filed once, when it is first
// shown, and a build only marks the levels that lead to the keys it shows.
class NodeTreeLayout {
public:
    // Keys are numbered by the caller; the numbers give the order in which keys at one place replace each
    // other.
    using KeyIndex = std::size_t;

    NodeTreeLayout();

    bool isFiled(KeyIndex key) const { return key < placeOfKey.size() && placeOfKey[key] != kNoLevel; }
    // Files the key under the non-empty parts of the readable path between "/" (none: at the root).
    void file(KeyIndex key, const std::string& keyText, const std::string& readablePath);

    // Appends the JSON of the tree of the given filed keys, in ascending order: where keys meet at one
    // place, the last of them shows; a level above a shown key is a folder and shows no key. Its strings
    // are escaped for the XML content of a fragment.
    void writeJson(std::string& out, const std::vector<KeyIndex>& shownKeys);

private:
    static constexpr std::size_t kNoLevel = SIZE_MAX;

    struct Level {
        Level(const std::string& name, std::size_t parentLevel);

        // Escaped for a fragment's JSON.
        std::string title;
        std::size_t parent;
        // By name, in ascending byte order.
        std::map<std::string, std::size_t, std::less<>> children;
        // The last build in which a shown key lay at or below this level.
        uint64_t shownIn = 0;
        // The last build in which a key at this level showed, and the last such key.
        uint64_t keyShownIn = 0;
        KeyIndex shownKey = 0;
    };

    void writeLevel(std::string& out, const Level& level) const;

    // A deque: levels never move while the tree grows.
    std::deque<Level> levels;
    std::vector<std::size_t> placeOfKey;
    // Per filed key: its "key" and "icon" members, escaped.
    std::vector<std::string> keyMembers;
    uint64_t build = 0;
};

}  // namespace kelvor::detail
