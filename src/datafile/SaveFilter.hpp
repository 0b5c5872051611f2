#pragma once

#include <algorithm>
#include <string>
#include <vector>

namespace kelvor {

// Which nodes of a tree a save writes: all of them, or those whose path equals a listed one.
struct SaveUnfiltered {
    bool includes(const std::string&) const { return true; }
};

struct SaveFiltered {
    const std::vector<std::string>& paths;
    bool includes(const std::string& path) const {
        return std::find(paths.begin(), paths.end(), path) != paths.end();
    }
};

}  // namespace kelvor
