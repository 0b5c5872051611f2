#pragma once

#include <cstdint>

#include <boost/shared_ptr.hpp>

namespace kelvor {

class ChunkHeaderSWTrigger;

class ChunkHeaderVisitor {
public:
    virtual ~ChunkHeaderVisitor() = default;
    // Kept so that the header slot keeps its place; no header type calls it.
    virtual void visitNone() {}
    virtual void visit(ChunkHeaderSWTrigger& header) = 0;
};

// Optional extra header of a chunk, owned by the module that attaches it. Chunk copies clone it so
// that two chunks never share one.
class ChunkHeaderBase {
public:
    virtual ~ChunkHeaderBase() = default;
    virtual boost::shared_ptr<ChunkHeaderBase> clone() const = 0;
    virtual void accept(ChunkHeaderVisitor& visitor) = 0;
};

// What the software trigger records about one segment, attached to the segment's chunk.
class ChunkHeaderSWTrigger : public ChunkHeaderBase {
public:
    // Grid shape; 0 x 0 outside grid mode.
    uint32_t rows = 0;
    uint32_t cols = 0;
    // Window start in device ticks.
    int64_t timeStamp = 0;
    uint64_t triggerNumber = 0;
    uint32_t repetitions = 0;
    // 0 while a grid is still being filled.
    uint32_t complete = 0;

    boost::shared_ptr<ChunkHeaderBase> clone() const override;
    void accept(ChunkHeaderVisitor& visitor) override { visitor.visit(*this); }
};

}  // namespace kelvor
