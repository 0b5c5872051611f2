/*
 * Lets a poll through as a frame once the stored due time is reached, then sets the next due time.
 */
#include "session/FramePacer.hpp"

#include <algorithm>
#include <cmath>

namespace kelvor {

double FramePacer::boundedRate(double framesPerSecond) {
    return std::isnan(framesPerSecond) ? kDefaultRate : std::clamp(framesPerSecond, kMinRate, kMaxRate);
}

bool FramePacer::takeFrame(int64_t now, double framesPerSecond) {
    const auto interval = static_cast<int64_t>(std::llround(1e9 / boundedRate(framesPerSecond)));
    if (interval != interval_) {
        // A new rate starts at once.
        interval_ = interval;
        nextFrame_.reset();
    }
    if (nextFrame_ && now < *nextFrame_) {
        return false;
    }
    // At 100 ms intervals, a frame due at 200 but polled at 230 puts the next at 300; polled at
    // 350, it puts it at 450.
    nextFrame_ = nextFrame_ && now - *nextFrame_ < interval_ ? *nextFrame_ + interval_ : now + interval_;
    return true;
}

}  // namespace kelvor
