#pragma once

#include <cstdint>
#include <string>

namespace kelvor {

// The numbered save folders directory/base_NNN of one writer. A folder is made when first needed; one that
// exists then belongs to another save, so the next free number is taken. The counter never goes down.
class NumberedDirectories {
public:
    NumberedDirectories(std::string directory, std::string baseName, uint64_t counter)
        : directory_(std::move(directory)), baseName_(std::move(baseName)), counter_(counter) {}

    std::string path(uint64_t counter) const;
    // Makes the folder of the counter unless made already; returns the counter.
    uint64_t ensure();
    // Goes on to a higher counter (a lower one is ignored); its folder is made when needed.
    void moveTo(uint64_t counter);
    // Raises unless the directory and base name are fit for file names.
    void checkNames() const;

    uint64_t counter() const { return counter_; }
    bool ready() const { return ready_; }
    // Puts back the state before a failed save, removing a folder the save made if it is empty.
    void restore(uint64_t counter, bool ready);
    const std::string& baseName() const { return baseName_; }

private:
    std::string directory_;
    std::string baseName_;
    uint64_t counter_;
    bool ready_ = false;
};

}  // namespace kelvor
