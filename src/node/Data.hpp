#pragma once

#include <concepts>
#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "node/AdvisorWave.hpp"
#include "node/DataChunk.hpp"
#include "node/Node.hpp"
#include "node/NodeVisitor.hpp"
#include "node/PwaWave.hpp"
#include "node/Samples.hpp"
#include "node/ScopeWave.hpp"
#include "node/SweeperWave.hpp"
#include "node/VectorData.hpp"
#include "node/ZoomFFTWave.hpp"

namespace kelvor {

// A data node holding chunks of elements of type T, oldest chunk first. The member bodies live in
// node/DataImpl.hpp and are compiled once per element type in this folder.
template <typename T>
class qoData : public qoNode {
public:
    using Chunk = qoDataChunk<T>;
    using ChunkPtr = boost::shared_ptr<Chunk>;
    using ElementIterator = typename std::vector<T>::const_iterator;

    explicit qoData(uint8_t timestamped);
    qoData(uint8_t timestamped, const Chunk& first);
    // A node of one chunk holding one value.
    qoData(uint8_t timestamped, const T& firstValue) requires(std::same_as<T, CoreDouble> ||
                                                              std::same_as<T, CoreInteger> ||
                                                              std::same_as<T, std::string>);

    // The last chunk; raises "Accessing last data chunk on empty data." on a node without chunks.
    Chunk& lastDataChunk();
    const Chunk& lastDataChunk() const;
    // The newest element, or the kept last value when the node holds none. Never throws.
    const T& getLastValue() const;
    const T& lastSample() const { return getLastValue(); }

    // Appends a copy of the chunk (header, samples, clone of its extra header).
    void appendChunkCopy(const Chunk& chunk);
    // A new piece node for split: one chunk with the source chunk's header, this node's last value.
    Chunk& addPiece(const Chunk& source, std::vector<qoNodePtr>& pieces) const;
    void addPieceRange(ElementIterator first, ElementIterator last, const Chunk& source,
                       std::vector<qoNodePtr>& pieces) const;

    qoNodePtr createEmpty() const override;
    qoNodePtr createWithLastChunk() const override;
    bool empty() const override { return chunks.empty(); }
    bool allChunksEmpty() const override;
    uint64_t chunkCount() const override { return chunks.size(); }
    void addChunks(uint64_t n) override;
    void appendData(const QOEvent& event) override;
    void replaceData(const QOEvent& event) override;
    double getLastDouble() const override;
    void accept(DAQNodeVisitor& visitor) override { visitor.visit(*this); }
    void resizeChunks(uint64_t n) override;
    bool trimFrontTo(uint64_t& timestamp) override;
    void setThrowOnSampleLossOfAllChunks(bool value) override;
    void setFillGapsOfAllChunks(bool value) override;
    bool appendChunkFrom(const qoNode* other, uint64_t t0, uint64_t t1, uint64_t trigger,
                         bool widen) override;
    bool appendWindowFrom(const qoNode* other, GridCounts& counts, const GridWindow& window) override;
    bool appendNewDataFrom(const qoNode* other, uint64_t t0, uint64_t t1, uint64_t trigger,
                           bool widen) override;
    boost::shared_ptr<ChunkHeaderBase> getLastChunkExtra() const override;
    void setLastTimestamp(uint64_t ts) override;
    void setLastChunkTimestamp(uint64_t ts) override;
    uint64_t getLastChunkTimestamp() const override;
    void recycleFirstChunk() override;
    void updateLastValue() override;
    void copyTo(qoNodePtr target, uint64_t count) const override;
    void transfer(qoNodePtr target, uint64_t count) override;
    void transferAndClear(qoNodePtr target, uint64_t count) override;
    void transferRecycle(qoNodePtr target, uint64_t count) override;
    void split(std::vector<qoNodePtr>& pieces,
               const std::vector<StreamingTransition>& transitions) const override;
    qoNodePtr createWithLastHeader() const override;
    void setLastChunkExtra(boost::shared_ptr<ChunkHeaderBase> extra) override;

    std::list<ChunkPtr> chunks;
    T lastValue;

private:
    // The target as a node of this type; raises "Nodes of different types cannot be transferred.".
    static qoData& sameType(qoNode* target);
    static const qoData& sameType(const qoNode* other);
    // Moves up to count oldest chunks, emptied and given the target's last header, to the target.
    uint64_t moveClearedChunks(qoData& target, uint64_t count);
    // Appends n empty chunks carrying the last chunk's header (all zero on an empty node).
    void appendEmptyChunks(uint64_t n);
};

// Compiled once in this folder, for the element types filled from the data server and by the modules.
extern template class qoData<CoreDouble>;
extern template class qoData<CoreInteger>;
extern template class qoData<CoreAsyncReply>;
extern template class qoData<CoreCounterSample>;
extern template class qoData<CoreImpedanceSample>;
extern template class qoData<qoAuxInSample>;
extern template class qoData<qoDemodSample>;
extern template class qoData<qoDioSample>;
extern template class qoData<CoreVectorData>;
extern template class qoData<qoPwaWave>;
extern template class qoData<qoScopeWave>;
extern template class qoData<qoTreeChanged>;
extern template class qoData<std::string>;
extern template class qoData<qoWaveProperty>;
extern template class qoData<CoreSweeperWave>;
extern template class qoData<CoreSpectrumWave>;
extern template class qoData<CoreAdvisorWave>;

}  // namespace kelvor
