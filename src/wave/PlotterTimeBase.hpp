#pragma once

#include "wave/DataProcessorBase.hpp"

#include <cstdint>
#include <optional>

namespace kelvor {

// The newest time stamp of a plotter plot: all its waves scroll to it together. It grows with the data;
// after a device clock reset (a time stamp older than the newest by more than the history) it starts
// again from the new time, or the plot would never scroll again.
class PlotterTimeBase {
public:
    // True when the plot's waves must move to t.
    bool accept(uint64_t t, std::optional<uint64_t> historyTicks);
    uint64_t newest() const { return newestTimestamp; }

private:
    uint64_t newestTimestamp = 0;
};

// Moves a wave's processor to the time origin t; a change redraws both axes.
void moveTimeOrigin(DataProcessorBase& processor, uint64_t t);

}  // namespace kelvor
