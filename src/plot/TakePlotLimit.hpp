#pragma once

#include "model/Limit.hpp"

namespace kelvor {

// A wave's copy of a plot axis follows the plot: all of it, or (its group keeps a range of its own) only
// the screen geometry.
inline void takePlotLimit(Limit& own, const Limit& plotLimit, bool all) {
    if (all) {
        own.setScreenGeometryAndLimits(plotLimit);
    } else {
        own.setScreenGeometry(plotLimit);
    }
}

}  // namespace kelvor
