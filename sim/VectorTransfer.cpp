/*
 * Carries node vectors in both directions: SimVectorAssembler gathers a client's blocks and
 * replaces the node's bytes only when the last one is in, and encodeVectorEvents() cuts a node's
 * bytes into numbered event messages.
 */
#include "sim/VectorTransfer.hpp"

#include "client/QOEvent.hpp"
#include "client/QOVectorData.hpp"

#include <algorithm>

namespace kelvor {

std::uint16_t SimVectorAssembler::add(const SimVectorBlock& block, SimNode& node, bool& completed) {
    completed = false;
    const std::size_t size = vectorElementSize(block.elementType);
    const bool continues = status_ == SimVectorStatus::inProgress && block.offset == collected_ &&
                           block.totalElements == total_ && block.elementType == elementType_;
    // Vectors are instrument memories: far below the cap of one data-server message.
    const std::uint64_t maxBytes = 256u << 20;
    // The order matters: the size is known to be nonzero before the division, and the offset is 0
    // or equal to collected_ before the sum, which therefore cannot wrap. With 10 elements, 6 at
    // offset 0 and 4 at offset 6 complete the vector, but 5 at offset 6 fail. After a failure only
    // a block at offset 0 is accepted.
    if (size == 0 || (block.offset != 0 && !continues) || block.totalElements > maxBytes / size ||
        block.offset + block.elementCount > block.totalElements) {
        status_ = SimVectorStatus::failed;
        return simresult::commandFailed;
    }
    if (block.offset == 0) {
        total_ = block.totalElements;
        elementType_ = block.elementType;
        collected_ = 0;
        buffer_.clear();
        buffer_.reserve(total_ * size);
        status_ = SimVectorStatus::inProgress;
    }
    buffer_.insert(buffer_.end(), block.elements, block.elements + std::size_t{block.elementCount} * size);
    collected_ += block.elementCount;
    // An empty vector completes with its first block and clears the node's bytes.
    if (collected_ == total_) {
        node.bytes.assign(buffer_.begin(), buffer_.end());
        node.vectorElementType = elementType_;
        status_ = SimVectorStatus::idle;
        completed = true;
    }
    return simresult::success;
}

std::vector<SimFrame> encodeVectorEvents(const SimNode& node, std::size_t blockBytes) {
    const std::size_t total = node.bytes.size();
    // Rounds up, with one event even for an empty vector: 40,000 bytes in blocks of 16,384 give
    // three events, the last with 7,232 bytes. `blockBytes` must not be 0.
    const std::size_t blocks = std::max<std::size_t>(1, (total + blockBytes - 1) / blockBytes);
    std::vector<SimFrame> events;
    for (std::size_t index = 0; index < blocks; ++index) {
        const std::size_t offset = index * blockBytes;
        const std::size_t bytes = std::min(blockBytes, total - offset);
        SimFrameBuilder out(simtype::value, 0, 64 + node.path.size() + bytes);
        out.put<std::uint16_t>(QO_VALUE_TYPE_VECTOR_DATA).put<std::uint32_t>(1).putString(node.path);
        out.put<std::uint64_t>(node.timestamp);
        // Covers the 32 bytes of fields that follow plus the elements; being 16 bits wide, it
        // limits a block to 65,503 bytes.
        out.put<std::uint16_t>(static_cast<std::uint16_t>(32 + bytes));
        out.put<std::uint32_t>(static_cast<std::uint32_t>(blocks));
        out.put<std::uint32_t>(static_cast<std::uint32_t>(index));
        out.put<std::uint32_t>(node.vectorElementType);
        out.put<std::uint64_t>(total);
        // The offset is in units of 4 bytes, while the total before it is in bytes.
        out.put<std::uint64_t>(offset / 4);
        out.put<std::uint32_t>(0);
        out.putBytes(node.bytes.data() + offset, bytes);
        events.push_back(out.finish());
    }
    return events;
}

}  // namespace kelvor
