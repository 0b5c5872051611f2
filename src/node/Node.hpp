#pragma once

#include <cstdint>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "node/GridCounts.hpp"
#include "node/StreamingTransition.hpp"

namespace kelvor {

class ChunkHeaderBase;
class DAQNodeVisitor;
struct QOEvent;

// One node of a data tree: an ordered list of chunks of samples of one element type (see qoData<T>).
// Users hold nodes through boost::shared_ptr<qoNode> and reach the element type through accept().
class qoNode {
public:
    explicit qoNode(uint8_t timestamped) : timestamped(timestamped) {}
    qoNode(const qoNode&) = delete;
    qoNode& operator=(const qoNode&) = delete;

    virtual ~qoNode() = default;
    virtual boost::shared_ptr<qoNode> createEmpty() const = 0;
    virtual boost::shared_ptr<qoNode> createWithLastChunk() const = 0;
    virtual bool empty() const { return true; }
    virtual bool allChunksEmpty() const { return true; }
    virtual uint64_t chunkCount() const = 0;
    virtual void addChunks(uint64_t n) = 0;
    virtual void push_back(const uint64_t& value);
    virtual void push_back(const int64_t& value);
    virtual void push_back(const double& value);
    virtual void push_back(const uint8_t& value);
    virtual void appendData(const QOEvent& event);
    virtual void replaceData(const QOEvent& event);
    virtual double getLastDouble() const;
    virtual void accept(DAQNodeVisitor& visitor) = 0;
    virtual void resizeChunks(uint64_t) {}
    virtual bool hasTimestamp(uint64_t&) { return true; }
    virtual void setSecondFlagOfAllChunks(bool) {}
    virtual void setFlagOfAllChunks(bool) {}
    virtual bool appendChunkFrom(const qoNode* other, uint64_t t0, uint64_t t1, uint64_t trigger,
                                 bool widen) = 0;
    virtual bool appendWindowFrom(const qoNode* other, GridCounts& counts, uint64_t start, uint64_t step,
                                  uint64_t trigger, uint64_t columns, int interpolation, bool average,
                                  bool newChunk, uint64_t row, uint64_t rows, int direction) = 0;
    virtual bool appendNewDataFrom(const qoNode* other, uint64_t t0, uint64_t t1, uint64_t trigger,
                                   bool widen) = 0;
    virtual boost::shared_ptr<ChunkHeaderBase> getLastChunkExtra() const = 0;
    virtual void setLastTimestamp(uint64_t ts) = 0;
    virtual void setLastChunkTimestamp(uint64_t ts) = 0;
    virtual uint64_t getLastChunkTimestamp() const = 0;
    virtual void recycleFirstChunk() = 0;
    virtual void updateLastValue() = 0;
    virtual void copyTo(boost::shared_ptr<qoNode> target, uint64_t count) const = 0;
    virtual void transfer(boost::shared_ptr<qoNode> target, uint64_t count) = 0;
    virtual void transferAndClear(boost::shared_ptr<qoNode> target, uint64_t count) = 0;
    virtual void transferRecycle(boost::shared_ptr<qoNode> target, uint64_t count) = 0;
    virtual void split(std::vector<boost::shared_ptr<qoNode>>& pieces,
                       const std::vector<StreamingTransition>& transitions) const = 0;

    // Used by the modules: a fresh node that starts where this one ends (one chunk with the last
    // chunk's header), and attaching a module's own header to the newest chunk.
    virtual boost::shared_ptr<qoNode> createWithLastHeader() const = 0;
    virtual void setLastChunkExtra(boost::shared_ptr<ChunkHeaderBase> extra) = 0;

    void setFlag(bool value) { flag = value; }

    // Set by modules on result nodes that keep one result per chunk.
    bool flag = false;
    // Whether the samples carry device time stamps of their own.
    const uint8_t timestamped;
    // Seconds per time-stamp tick.
    double clockBase = kDefaultClockBase;

    static constexpr double kDefaultClockBase = 1.0 / 210e6;
};

using qoNodePtr = boost::shared_ptr<qoNode>;

}  // namespace kelvor
