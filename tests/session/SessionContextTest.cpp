/*
 * Checks two rules of the session's settings: how a grid type maps to the two grid flags, and how
 * the buffer length places the next buffer check.
 */
#include "model/SessionContext.hpp"

#include <gtest/gtest.h>

namespace kelvor {
namespace {

TEST(SessionContext, GridIsOffOnlyForGridTypeTwoAndSolidOnlyForOne) {
    SessionDisplaySettings display;
    EXPECT_TRUE(display.gridEnabled);
    EXPECT_FALSE(display.gridSolid);
    const struct {
        int64_t gridType;
        bool enabled;
        bool solid;
    } cases[] = {{2, false, false}, {1, true, true}, {0, true, false}, {3, true, false}, {-2, true, false}};
    for (const auto& c : cases) {
        display.setGridType(c.gridType);
        EXPECT_EQ(display.gridEnabled, c.enabled) << c.gridType;
        EXPECT_EQ(display.gridSolid, c.solid) << c.gridType;
    }
}

TEST(SessionContext, BufferLengthChangeMovesThePendingCheck) {
    constexpr int64_t second = SessionSaveSettings::kNanosecondsPerSecond;
    SessionSaveSettings save(100 * second);
    EXPECT_EQ(save.nextBufferCheck, 110 * second);
    // The check is counted from the start at 100 s, not from the check pending before: 30 s gives
    // 130 s, and 5 s then moves it back to 105 s.
    save.setBufferSeconds(30);
    EXPECT_EQ(save.nextBufferCheck, 130 * second);
    EXPECT_EQ(save.bufferNanoseconds(), 30 * second);
    save.setBufferSeconds(5);
    EXPECT_EQ(save.nextBufferCheck, 105 * second);
}

}  // namespace
}  // namespace kelvor
