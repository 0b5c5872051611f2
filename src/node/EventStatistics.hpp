#pragma once

#include <cstdint>

namespace kelvor {

// One running statistic of a sweep point, as the sweep module accumulates it.
struct EventStatistics {
    uint64_t count = 0;
    double mean = 0.0;
    // Sum of squared deviations from the mean.
    double m2 = 0.0;
    double sumSquares = 0.0;
};

}  // namespace kelvor
