#include "model/Limit.hpp"

#include <gtest/gtest.h>

#include <string>

namespace kelvor {
namespace {

TEST(LimitTest, AssignmentTakesSettingsButNoListener) {
    int sourceCalls = 0;
    int targetCalls = 0;
    Limit source;
    source.unit = "V";
    source.pMax = 5.0;
    source.mapping = AxisMapping::log;
    source.changed = [&](const std::string&) { ++sourceCalls; };

    // A copy is the same range, listener included.
    const Limit copy(source);
    copy.fireChanged();
    EXPECT_EQ(sourceCalls, 1);

    Limit target;
    target.changed = [&](const std::string&) { ++targetCalls; };
    target = source;
    EXPECT_EQ(target.unit, "V");
    EXPECT_EQ(target.pMax, 5.0);
    EXPECT_EQ(target.mapping, AxisMapping::log);
    target.setUnit("A", 2.0);
    EXPECT_EQ(target.unitScaling, 2.0);
    EXPECT_EQ(sourceCalls, 1);
    EXPECT_EQ(targetCalls, 0);

    source.setUnit("Hz", 1.0);
    EXPECT_EQ(sourceCalls, 2);
}

}  // namespace
}  // namespace kelvor
