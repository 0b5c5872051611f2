/*
 * Rebuilds one vector from the numbered blocks it arrives in, appending their element bytes to a
 * single buffer. Block 0 resets the counters and fixes the sequence number, element type and
 * total; a later block must agree with these and continue at exactly the next index and element
 * offset. A mismatch is logged and clears inProgress, after which blocks are skipped until another
 * block 0 comes. The transfer is complete once the collected element count equals the total.
 */
#include "node/VectorData.hpp"

#include <algorithm>

#include "base/Logging.hpp"
#include "client/QOEvent.hpp"

namespace kelvor {

namespace {
// Up-front reservation for a transfer; a larger announced total grows the buffer as blocks come.
constexpr uint64_t kMaxReservedBytes = 256u << 20;
// The room an event's data area leaves for elements behind the vector header.
constexpr uint64_t kMaxBlockBytes = QOEvent::kDataAreaSize - QOVectorData::kElementsOffset;
}  // namespace

void CoreVectorData::BlockAssembler::addBlock(const QOVectorData& block) {
    if (block.blockIndex == 0) {
        if (block.blockOffset != 0) {
            QO_LOG(logging::error) << "Vector transfer: invalid block offset " << block.blockOffset
                                   << " for the first block";
            inProgress = false;
            return;
        }
        elementType = block.elementType;
        // Size 0 marks an unknown type; leaving here also keeps the division by the size below
        // from dividing by zero.
        if (vectorElementSize(elementType) == 0) {
            QO_LOG(logging::error) << "Vector transfer: invalid vector element type " << elementType;
            inProgress = false;
            return;
        }
        // The block's reserved field carries the sequence number that later blocks must repeat.
        sequenceNumber = block.reserved;
        nextBlock = 0;
        collected = 0;
        total = block.totalElements;
        timestamp = block.timestamp;
        buffer.clear();
        const uint64_t size = vectorElementSize(elementType);
        // Compared by division so that size * total cannot overflow: 8-byte elements are reserved
        // in full up to a total of 33554432, beyond that 256 MiB is reserved.
        buffer.reserve(total <= kMaxReservedBytes / size ? size * total : kMaxReservedBytes);
        inProgress = true;
    } else if (!inProgress) {
        QO_LOG(logging::error) << "Vector transfer: skipped block " << block.blockIndex
                               << " due to previous errors";
        return;
    } else {
        if (block.reserved != sequenceNumber) {
            QO_LOG(logging::error) << "Vector transfer: sequence number has changed during transfer: "
                                   << sequenceNumber << "->" << block.reserved;
            inProgress = false;
            return;
        }
        if (block.elementType != elementType) {
            QO_LOG(logging::error) << "Vector transfer: element type has changed during transfer: "
                                   << elementType << "->" << unsigned(block.elementType);
            inProgress = false;
            return;
        }
        // A repeated block fails here as well as a gap. With nextBlock 3, a block numbered 5
        // reports 3 - 4 as lost.
        if (block.blockIndex != nextBlock) {
            QO_LOG(logging::error) << "Vector transfer: lost block(s) " << nextBlock << " - "
                                   << (block.blockIndex - 1);
            inProgress = false;
            return;
        }
        // Offsets count elements, as collected does, not bytes.
        if (block.blockOffset != collected) {
            QO_LOG(logging::error) << "Vector transfer: block offset inconsistency " << collected
                                   << " != " << block.blockOffset;
            inProgress = false;
            return;
        }
        if (block.totalElements != total) {
            QO_LOG(logging::error) << "Vector transfer: total elements inconsistency " << total
                                   << " != " << block.totalElements;
            inProgress = false;
            return;
        }
    }
    // Capped so that a large announced element count cannot make the copy read beyond the event's
    // data area.
    const uint64_t bytes =
        std::min<uint64_t>(vectorElementSize(elementType) * block.blockElements, kMaxBlockBytes);
    buffer.insert(buffer.end(), block.elements(), block.elements() + bytes);
    QO_LOG(logging::debug) << "Collected: " << buffer.size();
    nextBlock += 1;
    collected += block.blockElements;
    // An empty vector completes on its block 0, where 0 collected equals a total of 0.
    if (collected == total) {
        complete = true;
    }
}

}  // namespace kelvor
