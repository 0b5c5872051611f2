#pragma once

#include "sim/SimNode.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kelvor {

// Orders paths component by component, numbers by value: /demods/2 comes before /demods/10, so that
// listings hold instances in index order.
struct NaturalPathLess {
    bool operator()(std::string_view a, std::string_view b) const;
    using is_transparent = void;
};

// Bits of the listing flags a client sends with a node listing.
enum SimListFlags : std::uint32_t {
    listRecursive = 1,     // the whole subtree, not only the children
    listAbsolute = 2,      // absolute lower-case paths; otherwise upper-case names relative to the path
    listLeavesOnly = 4,    // no branch nodes
    listSettingsOnly = 8,  // only leaves a client may write
};

// The nodes of the simulated server (its own /qo/ tree and every instrument), by lower-case path.
class SimNodeTree {
public:
    SimNodeTree() = default;
    // find's index points into this tree's own nodes: a copy would point into the original. A move keeps
    // the nodes where they are.
    SimNodeTree(const SimNodeTree&) = delete;
    SimNodeTree& operator=(const SimNodeTree&) = delete;
    SimNodeTree(SimNodeTree&&) = default;
    SimNodeTree& operator=(SimNodeTree&&) = default;

    // Adds or replaces a node; the path is stored in lower case.
    SimNode& add(SimNode node);
    void removeBelow(std::string_view prefix);

    SimNode* find(std::string_view path);
    const SimNode* find(std::string_view path) const;

    // The leaves that a request path names: the node itself, or with '*' wildcards (one per path
    // component, matching any text inside it) or a branch path every leaf below. Case-insensitive.
    std::vector<SimNode*> resolve(std::string_view path);

    // The listing text of a node listing request: one entry per line, each ending with a line feed.
    // Leaves for which `include` answers false are left out, with branches that hold nothing else.
    std::string list(std::string_view path, std::uint32_t flags,
                     const std::function<bool(const SimNode&)>& include = {}) const;

    std::size_t size() const { return nodes_.size(); }
    template <typename Visitor>
    void forEach(Visitor&& visit) {
        for (auto& [path, node] : nodes_) {
            visit(node);
        }
    }

private:
    // Hashes a path as its text, so that a path already in lower case is looked up without a copy.
    struct PathHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view path) const { return std::hash<std::string_view>{}(path); }
    };

    std::map<std::string, SimNode, NaturalPathLess> nodes_;
    // The same nodes by path for find, which every streaming turn calls many times: a hash lookup instead
    // of a walk of the ordered tree. Kept in step by add and removeBelow.
    std::unordered_map<std::string, SimNode*, PathHash, std::equal_to<>> byPath_;
};

// Lower-case copy of a path without a trailing '/' (the root stays "/").
std::string normalisePath(std::string_view path);

}  // namespace kelvor
