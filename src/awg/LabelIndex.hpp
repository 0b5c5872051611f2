#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace kelvor {

// Names to positions in one open-addressed block, sized for the names it is told to expect. The back end
// looks up a label for every branch of a long program: a node-based hash table allocated a node per name
// and chased it out of the cache at every lookup. The names are views; their texts must outlive the
// index. Not thread-safe; each pass owns its own.
class LabelIndex {
public:
    explicit LabelIndex(std::size_t expectedNames);

    // A name given twice keeps its first position; returns the position the name holds.
    int32_t insert(std::string_view name, int32_t position);
    // The position of `name`, -1 for a name not inserted.
    int32_t find(std::string_view name) const;
    bool contains(std::string_view name) const { return find(name) >= 0; }

private:
    struct Slot {
        std::string_view name;
        // Compared before the texts, so that a probe past other names reads no text.
        uint32_t hash = 0;
        // -1 marks a free slot.
        int32_t position = -1;
    };

    std::size_t slotOf(uint32_t hash) const { return hash & mask_; }
    // Doubles the block when more names come than were expected.
    void grow();
    void place(const Slot& entry);

    std::vector<Slot> slots_;
    std::size_t mask_;
    std::size_t used_ = 0;
};

}  // namespace kelvor
