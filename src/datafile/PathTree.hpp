#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "node/Node.hpp"

namespace kelvor {

// One step of a node path: a field name and the index of the element of that field.
using PathElement = std::pair<std::string, uint64_t>;

// Splits a node path at "/", skipping empty elements; a numeric element is the index of the next name,
// and a path ending in a number adds the field "value": /dev8/sigouts/0/enables/2 gives (dev8, 0),
// (sigouts, 0), (enables, 0), (value, 2).
std::deque<PathElement> parseNodePath(const std::string& path);

// The least the MAT walk needs of a tree of named fields: every field a list of child trees, one per
// index; children skipped over by a larger index stay empty.
class PathTree {
public:
    // Reaches (creating) the tree node at the path.
    PathTree& at(const std::deque<PathElement>& path);

    std::map<std::string, std::vector<PathTree>> fields;
    qoNodePtr value;
};

}  // namespace kelvor
