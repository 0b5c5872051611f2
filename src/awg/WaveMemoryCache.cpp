/*
 * Decides where each waveform sits in a modelled waveform memory and whether it is held whole or
 * streamed through two halves. A request runs from allocate, which picks the shape, through
 * allocateBlock, which rounds the size, and findSpace, which picks the address, to insert, which
 * records the result. They share one list of block records, kept sorted by address and free of
 * overlaps. Later plays change the states of those records, and a record gives its space back once
 * its state is free.
 */
#include "awg/WaveMemoryCache.hpp"

#include "awg/ErrorMessages.hpp"
#include "awg/Wavetable.hpp"

#include <algorithm>

namespace kelvor {
namespace {

// A missing waveform counts as having no name, so two blocks without one match on address and size
// alone. The state is left out, so a block still matches after a play has marked it.
bool sameBlock(const Cache::Pointer& a, const Cache::Pointer& b) {
    const std::string& nameA = a.waveform ? a.waveform->name : std::string();
    const std::string& nameB = b.waveform ? b.waveform->name : std::string();
    return a.address == b.address && a.size == b.size && nameA == nameB;
}

}  // namespace

std::shared_ptr<Cache> Cache::copy() const {
    auto copied = std::make_shared<Cache>(size_, 32);
    copied->blocks_ = blocks_;
    return copied;
}

Cache::Block Cache::allocate(const std::shared_ptr<Waveform>& waveform, uint32_t request, uint32_t paths,
                             bool allResident) {
    uint32_t used = 0;
    for (const Block& block : blocks_) {
        if (block->state != Pointer::free) {
            used += block->size;
        }
    }
    const uint32_t freeUnits = size_ - std::min(used, size_);
    const uint32_t per = paths == 0 ? 0 : freeUnits / paths;
    // A request that exactly fills one path's share stays plain only with allResident: with 1024
    // units free and 2 paths, 512 is plain then and a double buffer otherwise.
    if (request <= per && (allResident || request < per)) {
        return allocateBlock(waveform, request, false);
    }
    // A double buffer needs a half of at least one unit; none fits when nothing is free per path.
    if (per == 0) {
        throw CacheException(formatMessage(13));
    }
    const uint32_t halves = request / (size_ / 2);
    const uint32_t parts = request / per + 1;
    // Dividing by parts brings the buffer below one path's share before rounding. With size 1024,
    // a share of 512 and a request of 1000, parts is 2 and halves is 1, so 500 units are
    // requested, which granularity 32 rounds to 512.
    const uint32_t d = std::max(parts, halves);
    Block block = allocateBlock(waveform, request / d, true);
    if (block->size < 2) {
        throw CacheException(formatMessage(13));
    }
    // An xnor with this mask flips just the bits in which the two half addresses differ: for
    // address 0 and a half of 256 the register goes 0, 256, 0.
    block->toggleMask = ~(block->address ^ (block->address + block->size / 2));
    // For the request of 1000 with halves of 256 this gives 3 + 1 = 4 pieces, the last one partly
    // filled.
    block->pieces = static_cast<int32_t>(request / (block->size / 2) + 1);
    return block;
}

Cache::Block Cache::allocateBlock(const std::shared_ptr<Waveform>& waveform, uint32_t request, bool doubleBuffer) {
    const uint32_t unit = doubleBuffer ? 2 * granularity_ : granularity_;
    // A double buffer rounds to twice the granularity so that each half is itself a multiple of
    // it. The sum is done in 64 bits because a request near the 32-bit limit would wrap to a small
    // size.
    const uint64_t rounded = (static_cast<uint64_t>(request) + unit - 1) / unit * unit;
    if (rounded > size_) {
        throw CacheException(formatMessage(13));
    }
    Block block = findSpace(static_cast<uint32_t>(rounded), false);
    if (!block) {
        throw CacheException(formatMessage(13));
    }
    block->state = Pointer::inUse;
    block->waveform = waveform;
    insert(block);
    return block;
}

Cache::Block Cache::findSpace(uint32_t request, bool bestFit) const {
    auto block = std::make_shared<Pointer>();
    block->size = request;
    if (blocks_.empty()) {
        return block;
    }
    uint32_t previousEnd = 0;
    uint32_t best = size_;
    uint32_t start = size_;
    for (const Block& candidate : blocks_) {
        // Without bestFit every block is skipped and the search falls through to the end of the
        // list. With it, free blocks are skipped, so their space merges into the gap between their
        // neighbours in use.
        if (candidate->state == Pointer::free || !bestFit) {
            continue;
        }
        const uint32_t gap = candidate->address - std::min(candidate->address, previousEnd);
        if (gap == request) {
            start = previousEnd;
            break;
        }
        if (gap > request && gap < best) {
            best = gap;
            start = previousEnd;
        }
        previousEnd = candidate->address + candidate->size;
    }
    if (start == size_) {
        if (bestFit) {
            uint32_t end = 0;
            for (const Block& candidate : blocks_) {
                if (candidate->state != Pointer::free) {
                    end = candidate->address + candidate->size;
                }
            }
            if (size_ - end < request) {
                return nullptr;
            }
            start = end;
        } else {
            const uint32_t end = blocks_.back()->address + blocks_.back()->size;
            if (size_ - std::min(end, size_) < request) {
                // The second pass reuses freed space: in a memory of 256 with 0-64 and 128-256 in
                // use and 64-128 free, a request of 64 lands at address 64.
                return findSpace(request, true);
            }
            start = end;
        }
    }
    block->address = start;
    return block;
}

void Cache::insert(const Block& block) {
    // Any record the new block touches is dropped whole, even on a partial overlap. Holders of the
    // dropped block can find out through contains.
    std::erase_if(blocks_, [&](const Block& q) {
        return (q->address < block->address && block->address < q->address + q->size) ||
               (block->address <= q->address && q->address < block->address + block->size);
    });
    const auto position = std::find_if(blocks_.begin(), blocks_.end(),
                                       [&](const Block& q) { return q->address > block->address; });
    blocks_.insert(position, block);
}

void Cache::play(const Block& block, int32_t releaseMode) {
    if (!block) {
        throw CacheException(formatMessage(15));
    }
    // The mark of the previous play is settled before the new one is set; in the other order this
    // play's own mark could be settled at once.
    for (const Block& pending : blocks_) {
        if (pending->state == Pointer::freedAtNextPlay || pending->state == Pointer::usedAgainAtNextPlay) {
            pending->state = pending->state == Pointer::freedAtNextPlay ? Pointer::free : Pointer::inUse;
            break;
        }
    }
    for (const Block& candidate : blocks_) {
        if (candidate->address == block->address && candidate->size == block->size) {
            candidate->state = releaseMode == 3 ? Pointer::freedAtNextPlay : Pointer::usedAgainAtNextPlay;
            break;
        }
    }
}

// Cancels a pending or completed release of the matching record; a block no longer listed is
// ignored. The block must not be null.
void Cache::keep(const Block& block) {
    for (const Block& candidate : blocks_) {
        if (sameBlock(*candidate, *block)) {
            candidate->state = Pointer::inUse;
            return;
        }
    }
}

bool Cache::contains(const Block& block) const {
    return std::any_of(blocks_.begin(), blocks_.end(), [&](const Block& q) { return sameBlock(*q, *block); });
}

}  // namespace kelvor
