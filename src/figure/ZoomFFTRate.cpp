/*
 * Derives a demodulator rate from filter order and time constant; computed and typed rates pass
 * through the same clamp.
 */
#include "figure/ZoomFFTRate.hpp"

#include "module/DAQBwTc.hpp"

#include <algorithm>
#include <cmath>

namespace kelvor {

double automaticDemodRate(int64_t order, double timeConstant, bool rqFamily) {
    const double top = rqFamily ? zoomFFTRateLimits::kMaxRateRQ : zoomFFTRateLimits::kMaxRate;
    // Comes before the time constant check, so an illegal order throws even then.
    const double bandwidth = DemodulatorFilter(order).convertTcBw3dB(timeConstant);
    if (!(timeConstant > 0.0) || !std::isfinite(timeConstant)) {
        return top;
    }
    // Order 4 gives about 12.7 times the bandwidth, order 1 about 406.
    return clampedDemodRate(4.0 * bandwidth * std::exp2(40.0 / (6.0 * static_cast<double>(order))), rqFamily);
}

double clampedDemodRate(double rate, bool rqFamily) {
    const double top = rqFamily ? zoomFFTRateLimits::kMaxRateRQ : zoomFFTRateLimits::kMaxRate;
    return std::isfinite(rate) ? std::clamp(rate, zoomFFTRateLimits::kMinRate, top) : top;
}

}  // namespace kelvor
