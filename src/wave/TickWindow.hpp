#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kelvor {

// The samples of one record (a trigger event, a tracked baseline) that a window of clock ticks [lo, hi]
// shows. A window of fewer than 20 samples is widened by one on each side where the record allows, so
// that a sparse line still reaches the plot's edges.
struct TickWindow {
    static constexpr std::size_t kWidenBelow = 20;

    std::size_t first = 0;
    std::size_t last = 0;
    // Ticks from the first chosen sample to the one after the last (to the last when none follows).
    uint64_t span = 0;

    std::size_t count() const { return last - first; }

    // Samples need a timestamp, in rising order.
    template <class T>
    static TickWindow of(const std::vector<T>& samples, uint64_t lo, uint64_t hi) {
        const auto begin = samples.begin();
        const auto end = samples.end();
        auto from = std::partition_point(begin, end, [lo](const T& s) { return s.timestamp < lo; });
        auto to = std::partition_point(begin, end, [hi](const T& s) { return !(hi < s.timestamp); });
        // A window whose end lies before its start shows nothing.
        to = std::max(from, to);
        if (static_cast<std::size_t>(to - from) < kWidenBelow) {
            if (to != end) {
                ++to;
            }
            if (from != begin && from != end) {
                --from;
            }
        }
        TickWindow window{static_cast<std::size_t>(from - begin), static_cast<std::size_t>(to - begin), 0};
        if (from != end) {
            const uint64_t after = to == end ? samples.back().timestamp : to->timestamp;
            window.span = after - from->timestamp;
        }
        return window;
    }
};

}  // namespace kelvor
