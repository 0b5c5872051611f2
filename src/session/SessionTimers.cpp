/*
 * Turns the times of a page's polls into ticks and frame rates. No timer runs here: a tick falls
 * due only when a poll calls update() past its time. One mutex covers the changing state, so that
 * the readers never see a half-written result.
 */
#include "session/SessionTimers.hpp"

#include <algorithm>

namespace kelvor {
namespace {

constexpr int64_t kSecond = 1'000'000'000;
constexpr uint64_t kMicrosecondsPerSecond = 1'000'000;
constexpr int64_t kWindowMicroseconds = 5'000'000;

}  // namespace

SessionTimers::SessionTimers(int64_t startTime)
    : startTime_(startTime),
      nextOneSecond_(startTime + kSecond),
      nextTwoSecond_(startTime + 2 * kSecond),
      nextFiveSecond_(startTime + 5 * kSecond) {}

SessionTimers::Due SessionTimers::update(int64_t now) {
    std::lock_guard lock(mutex_);
    Due due;
    const auto interval = static_cast<uint64_t>((now - previousTimerCall_) / 1000);
    previousTimerCall_ = now;
    due.systemTimeUs = (now - startTime_) / 1000;
    // The first poll after a finished window starts the maximum anew.
    maxFrameInterval_ = frameCount_ == 0 ? interval : std::max(maxFrameInterval_, interval);
    ++frameCount_;
    if (nextOneSecond_ < now) {
        due.oneSecond = true;
        // Counted from this poll, not from the missed time: a tick due at 1 s and polled at 3.4 s
        // comes once, and the next after 4.4 s.
        nextOneSecond_ = now + kSecond;
    }
    if (nextTwoSecond_ < now) {
        due.twoSecond = true;
        nextTwoSecond_ = now + 2 * kSecond;
    }
    if (nextFiveSecond_ < now) {
        // The window ends at the poll, not at 5 s sharp: 51 polls up to 5.1 s make 5,100,000
        // microseconds and an average of 10.
        const int64_t window = (now - nextFiveSecond_) / 1000 + kWindowMicroseconds;
        if (window > 0) {
            lastRates_.minimum = maxFrameInterval_ == 0 ? 0 : kMicrosecondsPerSecond / maxFrameInterval_;
            lastRates_.average = frameCount_ * kMicrosecondsPerSecond / static_cast<uint64_t>(window);
            due.frameRates = lastRates_;
        }
        perfFigures_ = {};
        frameCount_ = 0;
        nextFiveSecond_ = now + 5 * kSecond;
    }
    return due;
}

SessionTimers::FrameRates SessionTimers::lastFrameRates() const {
    std::lock_guard lock(mutex_);
    return lastRates_;
}

std::array<float, 4> SessionTimers::performanceFigures() const {
    std::lock_guard lock(mutex_);
    return perfFigures_;
}

}  // namespace kelvor
