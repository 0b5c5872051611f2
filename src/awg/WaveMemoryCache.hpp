#pragma once

#include "awg/ComponentException.hpp"

#include <cstdint>
#include <memory>
#include <vector>

namespace kelvor {

struct Waveform;

class CacheException : public ComponentException {
public:
    explicit CacheException(std::string message = {}) : ComponentException(std::move(message), "Cache Exception") {}
};

// The compile-time model of the instrument's waveform memory: blocks handed to loads, freed or kept by
// the plays that use them. Memory fills from low addresses; when the end is reached a block goes into the
// smallest fitting gap. Copies share the block records (their states), not the list.
class Cache {
public:
    struct Pointer {
        enum State : int32_t { inUse = 0, freedAtNextPlay = 1, usedAgainAtNextPlay = 2, free = 3 };

        uint32_t address = 0;
        uint32_t size = 0;
        // For a double buffer: "xnori" of the block's address register with it switches halves.
        uint32_t toggleMask = 0;
        // Half-block pieces a streamed waveform is played in; 1 for a plain block.
        int32_t pieces = 1;
        std::shared_ptr<Waveform> waveform;
        int32_t state = free;
    };
    using Block = std::shared_ptr<Pointer>;

    Cache(uint32_t size, uint32_t granularity) : size_(size), granularity_(granularity) {}

    uint32_t getSize() const { return size_; }
    std::shared_ptr<Cache> copy() const;
    // A plain block when the request fits the free space per path, else a double buffer. Throws 13.
    Block allocate(const std::shared_ptr<Waveform>& waveform, uint32_t request, uint32_t paths, bool allResident);
    Block allocateBlock(const std::shared_ptr<Waveform>& waveform, uint32_t request, bool doubleBuffer);
    // A new, unrecorded block of the request's size, or none.
    Block findSpace(uint32_t request, bool bestFit) const;
    void insert(const Block& block);
    // The block pending from the previous play changes state; this one is freed or kept at the next play.
    void play(const Block& block, int32_t releaseMode);
    void keep(const Block& block);
    bool contains(const Block& block) const;
    const std::vector<Block>& blocks() const { return blocks_; }

private:
    uint32_t size_;
    uint32_t granularity_;
    std::vector<Block> blocks_;
};

}  // namespace kelvor
