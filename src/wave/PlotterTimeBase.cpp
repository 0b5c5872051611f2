/*
 * Decides whether data is new enough to move a plot's time on, and marks a processor for
 * recalculation when its origin moves. Time normally only advances, but a device clock may
 * restart, which shows as a large step back or as a node falling behind its own last timestamp.
 */
#include "wave/PlotterTimeBase.hpp"

#include "node/Node.hpp"
#include "node/NodeTree.hpp"
#include "wave/TimeWindow.hpp"

namespace kelvor {

bool PlotterTimeBase::accept(uint64_t t, std::optional<uint64_t> historyTicks) {
    const bool newer = t > newestTimestamp;
    // A small step back is late data, a large one a restart: with newest 1000 and a history of
    // 300, 800 is refused and 600 accepted. The subtraction can't wrap, since t is not newer here.
    const bool clockReset = !newer && historyTicks && newestTimestamp - t > *historyTicks;
    if (!newer && !clockReset) {
        return false;
    }
    newestTimestamp = t;
    return true;
}

std::optional<uint64_t> PlotterTimeBase::acceptNode(const DAQNodeTree* tree, const std::string& path,
                                                   double historySeconds) {
    if (tree == nullptr) {
        return std::nullopt;
    }
    const auto found = tree->find(path);
    if (found == tree->end() || !found->second || found->second->empty()) {
        return std::nullopt;
    }
    const qoNode& node = *found->second;
    const uint64_t newest = node.getLastChunkTimestamp();
    // Compared per node, since one node may merely lag behind another. The value is stored even if
    // accept then refuses it, so the next call compares with the node's latest state.
    uint64_t& ownNewest = newestOfNode[path];
    const bool wentBack = newest < ownNewest;
    ownNewest = newest;
    if (wentBack) {
        // Bypasses accept, which would refuse a step back shorter than the history.
        newestTimestamp = newest;
        return newest;
    }
    if (!accept(newest, ticksIn(historySeconds, node.clockBase))) {
        return std::nullopt;
    }
    return newest;
}

void moveTimeOrigin(DataProcessorBase& processor, uint64_t t) {
    // Must be compared before the assignment; an unchanged origin raises no flags and so causes no
    // needless recalculation.
    if (processor.xOrigin != t) {
        processor.xChanged = true;
        processor.yChanged = true;
    }
    processor.xOrigin = t;
}

}  // namespace kelvor
