#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

namespace kelvor {

// Clock ticks in a number of seconds at a clock base (seconds per tick), truncated; none when the clock
// base is not positive and finite. Saturates instead of wrapping.
inline std::optional<uint64_t> ticksIn(double seconds, double clockBase) {
    if (!(clockBase > 0.0) || !std::isfinite(clockBase)) {
        return std::nullopt;
    }
    const double ticks = std::trunc(seconds / clockBase);
    if (!(ticks > 0.0)) {
        return uint64_t{0};
    }
    if (ticks >= 18446744073709551615.0) {
        return std::numeric_limits<uint64_t>::max();
    }
    return static_cast<uint64_t>(ticks);
}

// The first tick of a window that ends at end and spans the seconds; 0 when the device clock is younger
// than the window (a clock that starts at 0 must not wrap the window round to an empty one).
inline std::optional<uint64_t> windowStart(uint64_t end, double seconds, double clockBase) {
    const std::optional<uint64_t> span = ticksIn(seconds, clockBase);
    if (!span) {
        return std::nullopt;
    }
    return *span >= end ? 0 : end - *span;
}

// origin + offset ticks (offset may be negative), saturated to the unsigned range.
inline uint64_t offsetTicks(uint64_t origin, double offset) {
    const double ticks = std::trunc(offset);
    if (std::isnan(ticks)) {
        return origin;
    }
    if (ticks < 0.0) {
        return -ticks >= static_cast<double>(origin) ? 0 : origin - static_cast<uint64_t>(-ticks);
    }
    const double room = static_cast<double>(std::numeric_limits<uint64_t>::max() - origin);
    return ticks >= room ? std::numeric_limits<uint64_t>::max() : origin + static_cast<uint64_t>(ticks);
}

}  // namespace kelvor
