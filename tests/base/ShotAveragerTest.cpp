/*
 * Checks ShotAverager's running average: the weight that setCount derives, what apply returns
 * point by point, and when the history starts anew.
 */
#include "base/ShotAverager.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace kelvor {
namespace {

TEST(ShotAveragerTest, CountsGiveTheWeightOfTheNewestWave) {
    struct Case {
        int32_t count;
        bool enabled;
        float alpha;
    };
    // The expected weights fit 2 / (count + 1): 4 gives 0.4 and 3 gives 0.5. Counts of 1 or less
    // turn averaging off, with weight 1.
    for (const auto& [count, enabled, alpha] :
         std::vector<Case>{{0, false, 1.0F}, {1, false, 1.0F}, {-3, false, 1.0F}, {4, true, 0.4F}, {3, true, 0.5F}}) {
        SCOPED_TRACE(count);
        ShotAverager<float> averager;
        averager.setCount(count);
        EXPECT_EQ(averager.enabled(), enabled);
        EXPECT_FLOAT_EQ(averager.alpha(), alpha);
        EXPECT_FLOAT_EQ(averager.apply(0, 5.0F), 5.0F);
        // For count 4 this is 5 * 0.6 + 10 * 0.4 = 7; with averaging off the newest value comes
        // back unchanged.
        EXPECT_FLOAT_EQ(averager.apply(0, 10.0F), enabled ? 5.0F * (1 - alpha) + 10.0F * alpha : 10.0F);
    }
}

TEST(ShotAveragerTest, AveragesPointByPointAndANewCountRestarts) {
    ShotAverager<double> averager;
    averager.setCount(3);  // alpha 0.5
    EXPECT_EQ(averager.apply(0, 2.0), 2.0);
    EXPECT_EQ(averager.apply(1, 20.0), 20.0) << "the first wave is taken as it is";
    // Each index averages with its own past: 2 and 4 give 3 here, 20 and 40 give 30 at index 1.
    EXPECT_EQ(averager.apply(0, 4.0), 3.0);
    EXPECT_EQ(averager.apply(1, 40.0), 30.0);
    EXPECT_EQ(averager.history(), (std::vector<double>{3.0, 30.0}));
    // A skipped point leaves the next index beyond the history: that value passes through, unstored.
    EXPECT_EQ(averager.apply(5, 7.0), 7.0);
    EXPECT_EQ(averager.history().size(), 2u);

    averager.setCount(3);
    EXPECT_EQ(averager.history().size(), 2u) << "the same count keeps the average";
    averager.setCount(5);
    EXPECT_TRUE(averager.history().empty());
    averager.apply(0, 1.0);
    averager.restart();
    EXPECT_EQ(averager.apply(0, 9.0), 9.0);
}

}  // namespace
}  // namespace kelvor
