#pragma once

#include <cstdint>

namespace kelvor::plotterLimits {

// The time span of a plotter as the page may choose it, in seconds: a span below one second or a
// negative one would turn the time axis round or empty it; the samples a wave keeps are capped apart.
inline constexpr int64_t kMinBufferSeconds = 1;
inline constexpr int64_t kMaxBufferSeconds = 24 * 3600;

}  // namespace kelvor::plotterLimits
