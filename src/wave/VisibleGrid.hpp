#pragma once

#include "wave/DataProcessorBase.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <optional>
#include <vector>

namespace kelvor {

// The points of a gridded wave (a sweep, an advisor response) that a processor must receive: those in
// the visible x window and one beyond each edge; the last two when none is visible.
struct VisibleGrid {
    std::size_t first = 0;
    std::size_t last = 0;
    // More points in view than pixel columns.
    bool decimate = false;
};

// Walks the whole wave once: sets the processor's x and y data ranges (x only where the axis can place
// it) and finds the visible index range. The grid must not be empty.
template <class Value>
VisibleGrid findVisibleGrid(const std::vector<double>& grid, const Value& value, DataProcessorBase& target) {
    target.xDataRange.valid = false;
    target.yDataRange.valid = false;
    const Limit& x = target.xLimit;
    const bool linear = x.mapping == mappingLinear;
    const auto widen = [](MinMax<double>& range, double v) {
        if (!range.valid) {
            range = MinMax<double>{true, v, v};
        } else {
            range.min = std::min(range.min, v);
            range.max = std::max(range.max, v);
        }
    };
    const auto visible = [&x](double v) { return v >= x.pStart && v <= x.pEnd; };
    const std::size_t n = grid.size();
    std::optional<std::size_t> first;
    std::optional<std::size_t> last;
    for (std::size_t i = 0; i < n; ++i) {
        const double gx = grid[i];
        const double gy = value(i);
        if (!std::isnan(gx) && (linear || gx > 0.0)) {
            widen(target.xDataRange, gx);
        }
        if (!std::isnan(gy)) {
            widen(target.yDataRange, gy);
        }
        const double next = i + 1 < n ? grid[i + 1] : gx;
        if (visible(gx) || visible(next)) {
            first = first.value_or(i);
            last = i + 1;
        }
    }
    if (!last || *last >= n) {
        last = n - 1;
    }
    if (!first) {
        first = *last == 0 ? 0 : *last - 1;
    }
    const double pixels = x.screenSize;
    const bool decimate =
        static_cast<double>(n) / x.secureMappedLimit() / pixels * x.secureMappedRange() > 1.0;
    return VisibleGrid{*first, *last, decimate};
}

}  // namespace kelvor
