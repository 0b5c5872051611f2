#pragma once

#include "base/PathSignalPair.hpp"

#include <cstdint>
#include <string>
#include <utility>

namespace kelvor {

// One signal of a plot's list, at the index of its wave, and one entry of a signal group. Two entries
// name the same signal when their pairs are equal; alias, flag and colour do not count.
struct PlotSignal {
    PlotSignal() = default;
    explicit PlotSignal(PathSignalPair signalPair, bool isActive = true)
        : pair(std::move(signalPair)), active(isActive) {}

    PathSignalPair pair;
    // Shown in the legend.
    bool active = true;
    // Picks the wave colour class "waveColor<n>".
    int64_t colorIndex = 0;
    // The name the signal grouping tree shows.
    std::string alias;
};

// Orders group entries by path, then signal name.
struct PlotSignalLess {
    bool operator()(const PlotSignal& a, const PlotSignal& b) const { return a.pair < b.pair; }
};

}  // namespace kelvor
