#pragma once

#include <cstdint>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "node/GridCounts.hpp"
#include "node/GridWindow.hpp"
#include "node/StreamingTransition.hpp"

namespace kelvor {

class ChunkHeaderBase;
class DAQNodeVisitor;
struct QOEvent;

// One node of a data tree: an ordered list of chunks of samples of one element type (see qoData<T>).
// Users hold nodes through boost::shared_ptr<qoNode> and reach the element type through accept().
class qoNode {
public:
    explicit qoNode(uint8_t stamped) : timestamped(stamped) {}
    qoNode(const qoNode&) = delete;
    qoNode& operator=(const qoNode&) = delete;

    virtual ~qoNode() = default;
    // A node of the same element type and time stamping with the same clock base and no chunks.
    virtual boost::shared_ptr<qoNode> createEmpty() const = 0;
    // The same, holding a copy of the newest chunk (none when this node has none).
    virtual boost::shared_ptr<qoNode> createWithLastChunk() const = 0;
    // True when the newest chunk holds no sample (and for nodes without samples of their own).
    virtual bool empty() const { return true; }
    virtual bool allChunksEmpty() const { return true; }
    virtual uint64_t chunkCount() const = 0;
    // Appends n empty chunks with the newest chunk's header.
    virtual void addChunks(uint64_t n) = 0;
    // Appends one value to the newest chunk; nodes of another element type raise QOAPIException.
    virtual void push_back(const uint64_t& value);
    virtual void push_back(const int64_t& value);
    virtual void push_back(const double& value);
    virtual void push_back(const uint8_t& value);
    // Appends the event's samples to the newest chunk (raises on an event of another value type).
    virtual void appendData(const QOEvent& event);
    // Replaces the newest chunk's samples and header by the event's.
    virtual void replaceData(const QOEvent& event);
    // The newest value as a double; NaN where the element type has none.
    virtual double getLastDouble() const;
    virtual void accept(DAQNodeVisitor& visitor) = 0;
    // Keeps exactly n chunks: drops the oldest or adds empty ones.
    virtual void resizeChunks(uint64_t) {}
    // Demodulator nodes: drops the newest chunk's samples before the time, or raises the time to its first
    // sample when that is later. True when the chunk now starts at the (returned) time. Other nodes: true.
    virtual bool trimFrontTo(uint64_t&) { return true; }
    // The two switches of every chunk: raise on lost samples, and fill gaps of the time line.
    virtual void setThrowOnSampleLossOfAllChunks(bool) {}
    virtual void setFillGapsOfAllChunks(bool) {}
    // A new chunk with the other node's samples in [t0, t1) (widened by one sample on each side when asked)
    // and the trigger; false for element types that cannot be cut by time. Raises for another element type.
    virtual bool appendChunkFrom(const qoNode* other, uint64_t t0, uint64_t t1, uint64_t trigger,
                                 bool widen) = 0;
    // Resamples the other node's samples into one row of a grid chunk; counts holds the hits per cell
    // across passes. True when a new grid chunk was started.
    virtual bool appendWindowFrom(const qoNode* other, GridCounts& counts, const GridWindow& window) = 0;
    // Like appendChunkFrom, but continues the newest chunk with the samples newer than its last one when
    // that chunk reaches into the window; true only when a new chunk was made.
    virtual bool appendNewDataFrom(const qoNode* other, uint64_t t0, uint64_t t1, uint64_t trigger,
                                   bool widen) = 0;
    virtual boost::shared_ptr<ChunkHeaderBase> getLastChunkExtra() const = 0;
    // Stamps the newest sample and the newest chunk with the time.
    virtual void setLastTimestamp(uint64_t ts) = 0;
    virtual void setLastChunkTimestamp(uint64_t ts) = 0;
    virtual uint64_t getLastChunkTimestamp() const = 0;
    // Moves the oldest chunk, emptied but with its storage, behind the newest with the newest's header.
    virtual void recycleFirstChunk() = 0;
    // Keeps the newest sample as the last value and empties the newest chunk (storage shrunk to twice its
    // use).
    virtual void updateLastValue() = 0;
    // Appends copies of exactly `count` chunks (all of them) to the target; raises on another count or type.
    virtual void copyTo(boost::shared_ptr<qoNode> target, uint64_t count) const = 0;
    // Moves the oldest `count` chunks to the target; raises when there are fewer.
    virtual void transfer(boost::shared_ptr<qoNode> target, uint64_t count) = 0;
    // Moves the oldest `count` chunks, emptied, to the target with the target's newest header.
    virtual void transferAndClear(boost::shared_ptr<qoNode> target, uint64_t count) = 0;
    // The same, adding empty chunks to the target when this node has fewer than `count`.
    virtual void transferRecycle(boost::shared_ptr<qoNode> target, uint64_t count) = 0;
    // Cuts the samples at the streaming switches into pieces, one node per streaming period.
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
