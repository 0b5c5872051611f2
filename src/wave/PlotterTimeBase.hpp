#pragma once

#include "wave/DataProcessorBase.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace kelvor {

class DAQNodeTree;

// The newest time stamp of a plotter plot: all its waves scroll to it together. It grows with the data;
// after a device clock reset it starts again from the new time, or the plot would stand still until the
// new clock passed the old one (a data server that restarted starts its clock again). A reset is a node
// whose own newest time went back, or a time older than the plot's newest by more than the history.
class PlotterTimeBase {
public:
    // True when the plot's waves must move to t.
    bool accept(uint64_t t, std::optional<uint64_t> historyTicks);
    // The newest chunk time of the node at the path when the plot must move to it; none when the tree
    // lacks the node or its data, or the time is not new.
    std::optional<uint64_t> acceptNode(const DAQNodeTree* tree, const std::string& path, double historySeconds);
    uint64_t newest() const { return newestTimestamp; }

private:
    uint64_t newestTimestamp = 0;
    // The newest time seen of each followed node: nodes of one device differ a little, so only a node's
    // own time going back shows a reset of the clock.
    std::map<std::string, uint64_t> newestOfNode;
};

// Moves a wave's processor to the time origin t; a change redraws both axes.
void moveTimeOrigin(DataProcessorBase& processor, uint64_t t);

}  // namespace kelvor
