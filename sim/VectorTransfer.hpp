#pragma once

#include "sim/SimNode.hpp"
#include "sim/SimWire.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace kelvor {

// One block of a vector write (message 31) as the client sent it.
struct SimVectorBlock {
    std::uint64_t totalElements = 0;
    std::uint64_t offset = 0;  // elements
    std::uint32_t elementCount = 0;
    std::uint8_t elementType = 0;
    const std::uint8_t* elements = nullptr;  // elementCount * element size bytes
};

// The state of vector transfers to one node, as the status request reports it.
enum class SimVectorStatus : std::uint16_t { idle = 0, inProgress = 1, failed = 2 };

// Collects the blocks of vector writes to one node. A block at offset 0 starts a transfer; every further
// block must continue it exactly.
class SimVectorAssembler {
public:
    // Takes one block: the result code to answer with (0 accepted). On the last block the node receives
    // the vector and `completed` is set.
    std::uint16_t add(const SimVectorBlock& block, SimNode& node, bool& completed);
    SimVectorStatus status() const { return status_; }

private:
    SimVectorStatus status_ = SimVectorStatus::idle;
    std::vector<std::uint8_t> buffer_;
    std::uint64_t total_ = 0;
    std::uint64_t collected_ = 0;
    std::uint8_t elementType_ = 0;
};

// The vector events (value type 67) that carry a node's vector to a subscriber, at most `blockBytes`
// element bytes each (a multiple of 8).
std::vector<SimFrame> encodeVectorEvents(const SimNode& node, std::size_t blockBytes = 16384);

}  // namespace kelvor
