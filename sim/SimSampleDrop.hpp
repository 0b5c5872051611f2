#pragma once

#include "client/QOSamples.hpp"
#include "sim/SimNodeTree.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace kelvor {

// For tests of what a client does with samples lost on their way: "<base>sim/drop/count" samples of every
// "<base>sim/drop/every" on a stream's time grid are never sent (those whose grid index, time stamp divided
// by the spacing, modulo `every` is below `count`). Both 0 by default: nothing is dropped.
class SimSampleDrop {
public:
    SimSampleDrop(SimNodeTree& tree, const std::string& base);

    // Removes the dropped samples; `spacing` is the device clock ticks between two samples of the stream.
    void apply(std::vector<QODemodSample>& samples, std::uint64_t spacing) const;

private:
    SimNode* count_;
    SimNode* every_;
};

}  // namespace kelvor
