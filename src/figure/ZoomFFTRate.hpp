#pragma once

#include <cstdint>

namespace kelvor {

// The demodulator rates that the zoom FFT tab may set, automatic or typed, by instrument family: the top
// keeps the stream within what the instrument sends, the bottom within what a demodulator takes.
namespace zoomFFTRateLimits {
inline constexpr double kMinRate = 1.0;
inline constexpr double kMaxRate = 400000.0;
inline constexpr double kMaxRateRQ = 100000.0;
}  // namespace zoomFFTRateLimits

// The rate that samples a demodulator filter of the order (1 to 8) and time constant without aliasing
// more than its attenuation 40 dB above the 3 dB bandwidth allows: 4 · bandwidth · 2^(40 / (6 · order)),
// within the family's limits. QOAPIException "Illegal order for demodulator." for another order; a time
// constant that is not a positive number gives the family's top rate.
double automaticDemodRate(int64_t order, double timeConstant, bool rqFamily);

// A rate the user set, within the family's limits; a value that is no number gives the family's top rate.
double clampedDemodRate(double rate, bool rqFamily);

}  // namespace kelvor
