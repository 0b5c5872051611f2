#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "node/Data.hpp"
#include "node/NodeTree.hpp"

namespace kelvor {

// A flat read of the sweep results without copying them whole at every read. The sweeps of the history
// that are done are shared: the module only ever writes into a node's newest chunk. The newest chunk
// reaches the reader as a copy of its own, made once per sweep and then brought up to date with the
// points stored since the last read that was taken.
//
// The module side (`noteStored`, `give`) runs where the history tree is written: on the module thread
// while a sweep runs, else on the session thread under the module's settings lock. `give` and `take` run
// under the read hand-over's lock; the copies' contents are written only in `take`, on the reader's
// thread, so a give that no reader waits for any more (a read that timed out) never touches what the
// reader holds. The fields follow the history tree's rules; `taken_` is guarded by the hand-over's lock.
class SweepResultShare {
public:
    // A point of the path's newest sweep, of `points` points, was written.
    void noteStored(const std::string& path, uint64_t point, uint64_t points);
    // Fills `transfer` with the results a reader is handed: the same chunk counts and contents as a deep
    // copy of `history`, where the signals named in `rewritten` are those the module rewrites whole at
    // each point (the unwrapped phase). Raises like DAQNodeTree::copyFrom where chunk counts differ.
    void give(const DAQNodeTree& history, const std::vector<std::string>& rewritten, DAQNodeTree& transfer);
    // On the reader's thread: brings the handed copies up to date and swaps the results into `tree`.
    void take(DAQNodeTree& transfer, DAQNodeTree& tree);

private:
    using Chunk = qoDataChunk<CoreSweeperWave>;
    using ChunkPtr = boost::shared_ptr<Chunk>;

    // The values of the listed points, signal by signal in map order; a rewritten signal goes whole.
    struct Patch {
        ChunkPtr copy;
        DataChunkHeader header;
        uint64_t timestamp = 0;
        uint8_t flags = 0;
        uint8_t sampleformat = 0;
        uint8_t sweepmode = 0;
        uint8_t bandwidthmode = 0;
        std::vector<uint64_t> points;
        std::vector<std::vector<double>> doubles;
        std::vector<bool> wholeDoubles;
        std::vector<std::vector<uint64_t>> uints;
    };

    // What the reader's copy of a path's newest chunk stands for.
    struct Mirror {
        // The history chunk it copies, and the reader's copy.
        ChunkPtr source;
        ChunkPtr copy;
        // Points stored since the last taken read; the first `handed` of them went out in the last give.
        // More than the sweep has points, unread, and the next give copies the chunk instead.
        std::vector<uint64_t> pending;
        std::size_t handed = 0;
        bool overflowed = false;
    };

    qoNodePtr shareNode(const std::string& path, const qoData<CoreSweeperWave>& node,
                        const std::vector<std::string>& rewritten);
    // Whether the copy can follow the source point by point: the same layout, every pending point inside.
    static bool followsByPoints(const Mirror& mirror, const ChunkPtr& source);
    static Patch patchFor(const Mirror& mirror, const std::vector<std::string>& rewritten);
    static void apply(Patch& patch);

    std::map<std::string, Mirror> mirrors_;
    std::vector<Patch> patches_;
    bool taken_ = true;
};

}  // namespace kelvor
