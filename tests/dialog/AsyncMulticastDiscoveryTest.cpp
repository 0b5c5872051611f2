/*
 * Starts the multicast discovery, stops it and checks that it ends without an exception.
 */
#include "dialog/AsyncMulticastDiscovery.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "base/ExceptionSink.hpp"

namespace kelvor {
namespace {

TEST(AsyncMulticastDiscovery, StartsAndStops) {
    ExceptionSink sink;
    AsyncMulticastDiscovery discovery(sink, 15, {8019, 8017});
    EXPECT_EQ(discovery.getName(), "AsyncMulticastDiscovery");
    discovery.start();
    EXPECT_FALSE(discovery.isFinished());
    discovery.stop();
    // The discovery may still be running when stop() returns, so this polls 1000 times at 5 ms,
    // about five seconds, before giving up.
    for (int i = 0; i < 1000 && !discovery.isFinished(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(discovery.isFinished());
    EXPECT_FALSE(discovery.hasException());
}

}  // namespace
}  // namespace kelvor
