#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <ostream>
#include <string>

namespace kelvor {

// One line of a wave's text export: x and y with 12 significant digits, joined by the plot's delimiter
// and a blank, ending with CR LF.
void writeExportLine(std::ostream& out, const std::string& delimiter, double x, double y);

// The raw x past which a text export of the shown window stops. The window's end belongs to it: an
// auto-scaled axis ends on the last point of a sweep, a spectrum or a response, and ranges are half-open.
inline double exportWindowEnd(double shownEnd, double xScale) {
    return std::nextafter(shownEnd / xScale, std::numeric_limits<double>::infinity());
}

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
