#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

namespace kelvor {

// The time of one connection in steady-clock nanoseconds, refreshed before each time-out comparison.
// Tests hand in their own time source.
class ConnectionClock {
public:
    using Source = std::function<std::int64_t()>;

    ConnectionClock() : ConnectionClock(steadyNanoseconds) {}
    explicit ConnectionClock(Source source) : source_(std::move(source)), now_(source_()) {}

    std::int64_t refresh() { return now_ = source_(); }
    std::int64_t now() const { return now_; }

    static std::int64_t steadyNanoseconds() {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }

private:
    Source source_;
    std::int64_t now_;
};

}  // namespace kelvor
