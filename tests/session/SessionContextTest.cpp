#include "model/SessionContext.hpp"

#include <gtest/gtest.h>

namespace kelvor {
namespace {

TEST(SessionContext, GridIsOffOnlyForGridTypeTwo) {
    SessionDisplaySettings display;
    EXPECT_TRUE(display.gridEnabled);
    for (const auto& [gridType, enabled] :
         {std::pair{2, false}, {0, true}, {1, true}, {3, true}, {-2, true}}) {
        display.setGridType(gridType);
        EXPECT_EQ(display.gridEnabled, enabled) << gridType;
    }
}

TEST(SessionContext, BufferLengthChangeMovesThePendingCheck) {
    constexpr int64_t second = SessionSaveSettings::kNanosecondsPerSecond;
    SessionSaveSettings save(100 * second);
    EXPECT_EQ(save.nextBufferCheck, 110 * second);
    save.setBufferSeconds(30);
    EXPECT_EQ(save.nextBufferCheck, 130 * second);
    EXPECT_EQ(save.bufferNanoseconds(), 30 * second);
    save.setBufferSeconds(5);
    EXPECT_EQ(save.nextBufferCheck, 105 * second);
}

}  // namespace
}  // namespace kelvor
