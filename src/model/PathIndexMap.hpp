#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace kelvor {

class DAQConnection;
class SignalProps;

// One level of a signal tree. A branch's value is its path prefix (/dev1234/demods); a leaf added by a
// build holds its entry text instead. Children are ordered by plain character comparison.
class TreeBranch {
public:
    TreeBranch() = default;
    TreeBranch(std::string branchName, std::string branchValue, TreeBranch* parentBranch)
        : name(std::move(branchName)), value(std::move(branchValue)), parent(parentBranch) {}
    // Children point at their parent: a branch never moves.
    TreeBranch(const TreeBranch&) = delete;
    TreeBranch& operator=(const TreeBranch&) = delete;

    // The branch of a path below this one, creating the missing levels. Only the root takes a
    // non-empty path; "/" or "" give this branch itself.
    TreeBranch& getMakeBranch(const std::string& path);

    std::string name;
    std::string value;
    TreeBranch* parent = nullptr;
    std::map<std::string, TreeBranch> children;
};

// What a user-interface configuration rule says about a signal tree.
struct PathIndexRule {
    // List the signals of nodes that have any, instead of the node paths.
    bool useSignals = false;
    // Whole-text regular expression over the entry texts (path, or path "." signal).
    std::string pathMatcher;
    // The signal property that gives each entry its integer index; empty for none.
    std::string indexRef;
};

// The node paths and signals a configuration rule selects, as a tree by path levels, with a two-way map
// between entry texts and integer indices (the values of an instrument's input select).
class PathIndexMap {
public:
    // Fills the tree and the map from the listed node paths (compared in lower case). Raises the
    // regular-expression library's error for a broken path matcher.
    void build(const PathIndexRule& rule, const std::vector<std::string>& listedPaths,
               SignalProps& signalProps);

    // The first entry text in character order that has the index, or an empty text (logged).
    const std::string& pathForIndex(uint64_t index) const;
    // The entry's index, or 0 (logged).
    uint64_t indexForPath(const std::string& entry) const;

    bool isBuilt() const { return built_; }
    bool hasIndexRef() const { return hasIndexRef_; }
    const std::string& firstPath() const { return firstPath_; }
    const TreeBranch& root() const { return root_; }
    const std::vector<std::string>& paths() const { return paths_; }
    const std::map<std::string, uint64_t>& indexMap() const { return indexMap_; }

private:
    void addEntry(const std::string& treePath, const std::string& entry);

    bool built_ = false;
    bool hasIndexRef_ = false;
    std::vector<std::string> paths_;
    TreeBranch root_;
    std::string firstPath_;
    std::map<std::string, uint64_t> indexMap_;
};

// The node paths a signal tree is built from, in listing order: the instrument's nodes, its root path, the
// data server's own nodes, then the extra tree paths of the signal properties.
std::vector<std::string> listIndexMapPaths(DAQConnection& connection, const std::string& serial,
                                           const std::vector<std::string>& extraTreePaths);

}  // namespace kelvor
