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

// The software trigger's grid shape, attached to the chunks it records.
class ChunkHeaderSWTrigger : public ChunkHeaderBase {
public:
    uint32_t gridRows = 0;
    uint32_t gridCols = 0;

    boost::shared_ptr<ChunkHeaderBase> clone() const override;
    void accept(ChunkHeaderVisitor& visitor) override { visitor.visit(*this); }
};

}  // namespace kelvor
