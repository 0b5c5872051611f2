#pragma once

#include <cstdint>
#include <vector>

namespace kelvor {

struct QOVectorData;

// One completed vector transfer: its element type code and the raw bytes of all elements.
struct CoreVectorData {
    // Collects the blocks of one transfer. A node keeps one in its last value.
    struct BlockAssembler {
        bool complete = false;
        bool inProgress = false;
        uint32_t elementType = 0;
        uint32_t nextBlock = 0;
        uint64_t collected = 0;
        uint64_t total = 0;
        uint32_t sequenceNumber = 0;
        uint64_t timestamp = 0;
        std::vector<uint8_t> buffer;

        // Errors abandon the transfer (logged, never thrown); later blocks of it are skipped.
        void addBlock(const QOVectorData& block);
    };

    void addBlock(const QOVectorData& block) { assembler.addBlock(block); }

    uint64_t timestamp = 0;
    uint32_t elementType = 0;
    std::vector<uint8_t> data;
    BlockAssembler assembler;
};

}  // namespace kelvor
