#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <utility>

namespace kelvor {

// The monotonic time that every deadline and time-out of the front end and the data-server client is kept
// in. Code that waits for time to pass asks a Clock rather than the steady clock, so that tests can move
// time by hand instead of sleeping.
class Clock {
public:
    using rep = std::chrono::steady_clock::rep;
    using duration = std::chrono::steady_clock::duration;
    using time_point = std::chrono::steady_clock::time_point;
    using Source = std::function<time_point()>;

    // The steady clock.
    Clock() = default;
    explicit Clock(Source source) : source_(std::move(source)) {}

    time_point now() const { return source_ ? source_() : std::chrono::steady_clock::now(); }

private:
    Source source_;
};

// Nanoseconds since the clock's epoch, for the session layer that keeps its times as plain counts.
inline std::int64_t nanosecondsSinceEpoch(Clock::time_point time) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count();
}

// A time that moves only when told, for tests; read from any thread. Must outlive the clocks it hands out.
class ManualTime {
public:
    explicit ManualTime(Clock::duration start = std::chrono::hours(1)) : ticks_(start.count()) {}
    ManualTime(const ManualTime&) = delete;
    ManualTime& operator=(const ManualTime&) = delete;

    ManualTime& operator+=(Clock::duration step) {
        ticks_ += step.count();
        return *this;
    }
    Clock::time_point now() const { return Clock::time_point(Clock::duration(ticks_.load())); }
    Clock clock() const {
        return Clock([this] { return now(); });
    }

private:
    std::atomic<Clock::rep> ticks_;
};

}  // namespace kelvor
