#include "base/FairMutex.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

namespace kelvor {
namespace {

// A thread that relocks in a tight loop, as an update thread polls, must let a second caller in at every
// turn: the second caller's turns stay in step with the looping thread's.
TEST(FairMutex, ALoopingHolderCannotStarveAnotherCaller) {
    FairMutex mutex;
    std::atomic<bool> done{false};
    std::atomic<int> loopTurns{0};
    std::thread looping([&] {
        while (!done) {
            std::lock_guard lock(mutex);
            ++loopTurns;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    while (loopTurns == 0) {
        std::this_thread::yield();
    }
    constexpr int kTurns = 50;
    int turnsBefore = loopTurns;
    int mostLoopTurnsBetween = 0;
    for (int i = 0; i < kTurns; ++i) {
        std::lock_guard lock(mutex);
        const int now = loopTurns;
        mostLoopTurnsBetween = std::max(mostLoopTurnsBetween, now - turnsBefore);
        turnsBefore = now;
    }
    done = true;
    looping.join();
    // Our ticket is drawn before the looping thread's next one: it gets at most the turn it held.
    EXPECT_LE(mostLoopTurnsBetween, 2);
}

TEST(FairMutex, TryLockFailsWhileHeld) {
    FairMutex mutex;
    ASSERT_TRUE(mutex.try_lock());
    EXPECT_FALSE(mutex.try_lock());
    mutex.unlock();
    std::unique_lock lock(mutex);
    EXPECT_TRUE(lock.owns_lock());
}

}  // namespace
}  // namespace kelvor
