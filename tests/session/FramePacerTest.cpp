#include "session/FramePacer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace kelvor {
namespace {

constexpr int64_t ms = 1'000'000;

// The times of the polls that were frames among the given ones.
std::vector<int64_t> framesAmong(FramePacer& pacer, const std::vector<int64_t>& polls, double rate) {
    std::vector<int64_t> frames;
    for (const int64_t t : polls) {
        if (pacer.takeFrame(t * ms, rate)) {
            frames.push_back(t);
        }
    }
    return frames;
}

TEST(FramePacer, FramesKeepTheirPaceAndStartAgainAfterAGap) {
    struct Case {
        const char* what;
        double rate;
        std::vector<int64_t> polls;
        std::vector<int64_t> frames;
    };
    const std::vector<Case> cases = {
        // Polls every 30 ms at 10 Hz: each frame at the first poll past its 100 ms step, not 100 ms after the
        // late one before.
        {"paced", 10.0, {0, 30, 60, 90, 120, 150, 180, 210, 240, 270, 300}, {0, 120, 210, 300}},
        {"a gap longer than a frame", 10.0, {0, 100, 450, 500, 550}, {0, 100, 450, 550}},
        {"the fastest rate", 1000.0, {0, 10, 16, 17, 33, 34}, {0, 17, 34}},
        {"the slowest rate", 0.0, {0, 1000, 1999, 2000}, {0, 2000}},
        {"no number", std::nan(""), {0, 50, 100}, {0, 100}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FramePacer pacer;
        EXPECT_EQ(framesAmong(pacer, c.polls, c.rate), c.frames);
    }
}

TEST(FramePacer, ANewRateTakesEffectAtOnce) {
    FramePacer pacer;
    ASSERT_TRUE(pacer.takeFrame(0, 1.0));
    EXPECT_FALSE(pacer.takeFrame(100 * ms, 1.0));
    EXPECT_TRUE(pacer.takeFrame(100 * ms, 20.0));
    EXPECT_FALSE(pacer.takeFrame(120 * ms, 20.0));
    EXPECT_TRUE(pacer.takeFrame(150 * ms, 20.0));
}

}  // namespace
}  // namespace kelvor
