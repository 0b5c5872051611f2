/*
 * Checks two small building blocks of local parameters: the comparison that decides whether a new
 * double counts as a change, and a callback that runs only while its owner lives and a function is
 * set.
 */
#include "model/LocalParameters.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kelvor {
namespace {

TEST(DoubleChanged, FollowsTheToleranceNaNInfinityAndSignRules) {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double stored;
        double next;
        bool changed;
    };
    // The tolerance scales with the size of the values: 1e12 to 1e12 + 0.5 is a relative step of
    // 5e-13 and counts as unchanged, while 0.0 to 1e-300 counts as a change although the step is
    // tiny.
    const Case cases[] = {
        {1.0, 1.0 + 1e-13, false}, {1.0, 1.0 + 1e-11, true}, {nan, nan, false},   {1.0, nan, true},
        {nan, 1.0, true},          {0.0, -0.0, false},       {inf, inf, false},   {inf, -inf, true},
        {1.0, inf, true},          {1e-3, -1e-3, true},      {0.0, 1e-300, true}, {1e12, 1e12 + 0.5, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.stored << " -> " << c.next);
        EXPECT_EQ(doubleChanged(c.stored, c.next), c.changed);
    }
}

struct Owner : CallbackOwner {
    void onChange(const std::string& path) { calls.push_back(path); }
    std::vector<std::string> calls;
};

TEST(OwnedCallback, CallsOnlyWhileTheOwnerLivesAndHasAFunction) {
    auto owner = std::make_shared<Owner>();
    OwnedCallback callback;
    callback.call("/local/a");  // no owner, no function

    callback.owner = owner;
    callback.call("/local/b");  // owner, no function
    EXPECT_TRUE(owner->calls.empty());

    // The function captures a raw pointer because a captured shared_ptr would keep the owner
    // alive, and the reset below would then destroy nothing.
    Owner* raw = owner.get();
    callback.function = [raw](const std::string& path) { raw->onChange(path); };
    callback.call("/local/c");
    EXPECT_EQ(owner->calls, std::vector<std::string>{"/local/c"});

    owner.reset();
    callback.call("/local/d");  // would touch freed memory under the sanitizers if it called
}

}  // namespace
}  // namespace kelvor
