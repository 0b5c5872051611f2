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

// The raw x range [from, to) of a text export of the shown window. Both ends belong to it: an axis ends on
// the first or last point of a sweep, a spectrum or a response, which the module's own arithmetic may have
// put a rounding step outside the range the axis was given.
struct ExportWindow {
    double from;
    double to;
};
inline ExportWindow exportWindow(double shownStart, double shownEnd, double xScale) {
    const double from = shownStart / xScale;
    const double to = shownEnd / xScale;
    const double slack = std::abs(to - from) * 1e-9;
    return {from - slack, std::nextafter(to + slack, std::numeric_limits<double>::infinity())};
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
