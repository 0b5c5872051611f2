#include "session/SessionTimers.hpp"

#include <gtest/gtest.h>

namespace kelvor {
namespace {

constexpr int64_t ms = 1'000'000;

TEST(SessionTimers, TicksAndFrameRatesOfAWindow) {
    SessionTimers timers(0);
    auto due = timers.update(500 * ms);
    EXPECT_EQ(due.systemTimeUs, 500'000);
    EXPECT_FALSE(due.oneSecond || due.twoSecond || due.frameRates);
    due = timers.update(1500 * ms);
    EXPECT_TRUE(due.oneSecond);
    EXPECT_FALSE(due.twoSecond);
    due = timers.update(2100 * ms);
    EXPECT_FALSE(due.oneSecond);  // next one second after the tick, not after the start
    EXPECT_TRUE(due.twoSecond);
    // 20 Hz from here; the window closes at the first poll after 5 s.
    int64_t t = 2100 * ms;
    do {
        t += 50 * ms;
        due = timers.update(t);
    } while (!due.frameRates);
    EXPECT_EQ(t, 5050 * ms);
    EXPECT_EQ(due.frameRates->minimum, 1u);  // the longest gap was one second
    EXPECT_EQ(due.frameRates->average, 62u * 1'000'000 / 5'050'000);
    EXPECT_EQ(timers.lastFrameRates().average, due.frameRates->average);
}

TEST(SessionTimers, NoGapMeansAMinimumRateOfZero) {
    SessionTimers timers(-6000 * ms);
    const auto due = timers.update(0);  // the same microsecond as the previous call
    ASSERT_TRUE(due.frameRates);
    EXPECT_EQ(due.frameRates->minimum, 0u);
}

}  // namespace
}  // namespace kelvor
