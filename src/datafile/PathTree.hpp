#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "node/Node.hpp"

namespace kelvor {

struct PathTreeLimits {
    // A numeric path element makes a struct array filled up to that index, so larger ones are refused.
    static constexpr uint64_t kMaxIndex = 65535;
};

// One step of a node path: a field name and the index of the element of that field.
using PathElement = std::pair<std::string, uint64_t>;

// Splits a node path at "/", skipping empty elements; a numeric element is the index of the next name,
// and a path ending in a number adds the field "value": /dev8/sigouts/0/enables/2 gives (dev8, 0),
// (sigouts, 0), (enables, 0), (value, 2). An index above PathTreeLimits::kMaxIndex raises QOException.
std::deque<PathElement> parseNodePath(const std::string& path);

// The least the MAT walk needs of a tree of named fields: every field a list of child trees, one per
// index; children skipped over by a larger index stay empty.
class PathTree {
public:
    // Hangs the node at its path. Two paths that reach the same place (/a/0/b and /a/b) raise
    // QOException: the file could hold only one of them.
    void place(const std::string& path, qoNodePtr node);
    // A tree node with fields writes no value of its own (/a/b beside /a/b/c, or the empty path beside
    // others). Such values move to element 0 of their field "value", where a path ending in a number puts
    // its value; when that place is taken, QOException.
    void moveValuesBesideFields();

    std::map<std::string, std::vector<PathTree>> fields;
    qoNodePtr value;
    // The node path that placed value.
    std::string valuePath;

private:
    PathTree& at(const std::deque<PathElement>& path);
};

}  // namespace kelvor
