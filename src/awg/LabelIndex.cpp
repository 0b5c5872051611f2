/*
 * Finds names by linear probing in a block whose size is a power of two, so that a mask can
 * replace the modulo. Insertion and lookup walk from the hash's slot to the name or to the first
 * free slot. The walk ends because insertion grows the block before more than half of it is in
 * use.
 */
#include "awg/LabelIndex.hpp"

#include <algorithm>
#include <bit>
#include <functional>

namespace kelvor {
namespace {

// At most half the slots in use keeps linear probes short.
constexpr std::size_t kSlotsPerName = 2;
constexpr std::size_t kFewestSlots = 16;

uint32_t hashOf(std::string_view name) {
    return static_cast<uint32_t>(std::hash<std::string_view>{}(name));
}

}  // namespace

// Ten expected names ask for 20 slots and get 32; none at all still gets 16.
LabelIndex::LabelIndex(std::size_t expectedNames)
    : slots_(std::bit_ceil(std::max(kFewestSlots, expectedNames * kSlotsPerName))),
      mask_(slots_.size() - 1) {}

int32_t LabelIndex::insert(std::string_view name, int32_t position) {
    if ((used_ + 1) * kSlotsPerName > slots_.size()) {
        grow();
    }
    const uint32_t hash = hashOf(name);
    for (std::size_t k = slotOf(hash);; k = (k + 1) & mask_) {
        Slot& slot = slots_[k];
        // The position given must not be negative, or the slot would still read as free.
        if (slot.position < 0) {
            slot = {name, hash, position};
            ++used_;
            return position;
        }
        if (slot.hash == hash && slot.name == name) {
            return slot.position;
        }
    }
}

void LabelIndex::grow() {
    std::vector<Slot> old(slots_.size() * 2);
    old.swap(slots_);
    mask_ = slots_.size() - 1;
    for (const Slot& entry : old) {
        if (entry.position >= 0) {
            place(entry);
        }
    }
}

// Compares no names: the entries moved from the old block are already distinct.
void LabelIndex::place(const Slot& entry) {
    std::size_t k = slotOf(entry.hash);
    while (slots_[k].position >= 0) {
        k = (k + 1) & mask_;
    }
    slots_[k] = entry;
}

int32_t LabelIndex::find(std::string_view name) const {
    const uint32_t hash = hashOf(name);
    for (std::size_t k = slotOf(hash);; k = (k + 1) & mask_) {
        const Slot& slot = slots_[k];
        if (slot.position < 0) {
            return -1;
        }
        if (slot.hash == hash && slot.name == name) {
            return slot.position;
        }
    }
}

}  // namespace kelvor
