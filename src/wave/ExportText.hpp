#pragma once

#include <cstdint>
#include <ostream>
#include <string>

namespace kelvor {

// One line of a wave's text export: x and y with 12 significant digits, joined by the plot's delimiter
// and a blank, ending with CR LF.
void writeExportLine(std::ostream& out, const std::string& delimiter, double x, double y);

// 16-fold reductions until n samples fit the budget (0 when they fit as they are).
inline uint64_t reductionsToFit(uint64_t n, uint64_t budget) {
    uint64_t level = 0;
    while (budget < n) {
        n >>= 4;
        ++level;
    }
    return level;
}

}  // namespace kelvor
