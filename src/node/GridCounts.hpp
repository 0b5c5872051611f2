#pragma once

#include <cstdint>
#include <vector>

namespace kelvor {

// Hit bookkeeping of a resampling grid, one counter per cell (row by row), owned by the caller
// across passes so that cells can be averaged in place.
struct GridCounts {
    std::vector<uint32_t> counts;
    uint32_t maxCount = 0;
};

}  // namespace kelvor
