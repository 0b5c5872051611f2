#pragma once

#include "base/PathSignalPair.hpp"

#include <cstdint>

namespace kelvor {

// One signal of a plot's list, at the index of its wave.
struct PlotSignal {
    PathSignalPair pair;
    // Shown in the legend.
    bool active = true;
    // Picks the wave colour class "waveColor<n>".
    int64_t colorIndex = 0;
};

}  // namespace kelvor
