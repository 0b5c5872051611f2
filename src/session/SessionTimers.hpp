#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>

namespace kelvor {

// The clock of a session's page: the session time, the one-, two- and five-second ticks and the frame
// rates of the browser's update polls. Called from the I/O thread; locks only itself, briefly.
class SessionTimers {
public:
    struct FrameRates {
        // From the longest gap between two polls of the window; 0 when that gap was 0.
        uint64_t minimum = 0;
        uint64_t average = 0;
    };

    // What a poll at one time makes due; the session writes the parameters that some object listens to.
    struct Due {
        // Microseconds since the session was created.
        int64_t systemTimeUs = 0;
        bool oneSecond = false;
        bool twoSecond = false;
        // Set once per five-second window.
        std::optional<FrameRates> frameRates;
    };

    explicit SessionTimers(int64_t startTime);

    // One update poll at `now` (steady-clock ns).
    Due update(int64_t now);
    // The rates of the last finished window.
    FrameRates lastFrameRates() const;
    // The second figure is the memory load in percent that the low-memory check is given.
    std::array<float, 4> performanceFigures() const;

private:
    mutable std::mutex mutex_;
    const int64_t startTime_;
    int64_t nextOneSecond_;
    int64_t nextTwoSecond_;
    int64_t nextFiveSecond_;
    int64_t previousTimerCall_ = 0;
    uint64_t frameCount_ = 0;
    // Microseconds.
    uint64_t maxFrameInterval_ = 0;
    std::array<float, 4> perfFigures_{};
    FrameRates lastRates_;
};

}  // namespace kelvor
