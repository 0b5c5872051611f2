#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "datafile/NumberedDirectories.hpp"
#include "node/NodeTree.hpp"

namespace kelvor {

// Saves node trees as MAT files: directory/base_NNN/base_FFFFF.mat, one file per save, the folder number
// moving on when a save finishes the folder. A folder that exists when a new one is started is never
// reused: the next free number is taken. Counters change only after a file is complete.
class MATInterfaceWrapper {
public:
    MATInterfaceWrapper(const std::string& directory, const std::string& baseName, uint64_t directoryCounter);

    // The whole tree into the next file of the folder; returns the folder counter.
    uint64_t save(const DAQNodeTree& tree);
    // As save, finishing the folder when the tree's stop flag is set.
    uint64_t saveTree(const DAQNodeTree& tree);
    // Only the nodes whose path equals a listed one.
    uint64_t saveFiltered(const DAQNodeTree& tree, const std::vector<std::string>& paths);
    // Moves on to a higher folder number (restarting the file count); a lower one is ignored.
    void setDirectoryCounter(uint64_t counter);

    uint64_t getDirectoryCounter() const { return directories.counter(); }
    uint64_t getFileCounter() const { return fileCounter; }
    uint64_t getSavedBytes() const { return savedBytes; }

private:
    template <typename Filter>
    void save1Lookup(const DAQNodeTree& tree, bool finishDirectory, const Filter& filter);

    NumberedDirectories directories;
    uint64_t fileCounter = 0;
    uint64_t directoryBytes = 0;
    uint64_t savedBytes = 0;
};

}  // namespace kelvor
