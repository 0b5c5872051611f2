/*
 * Drives a plot with wheel, click, drag and gesture calls and with parameter writes, then checks
 * what became of its axes, cursors and legend. Direct calls on the plot are checked right after
 * they return, while written parameters go through the fixture, which runs an update pass to
 * deliver them. Many checks come in pairs, the axis range or mode and the matching parameter under
 * "/local/p1/", because the page reads the latter and the two must agree.
 */
#include "PlotFixture.hpp"
#include "plot/SVGAxisLabel.hpp"
#include "plot/SVGCursor.hpp"

#include <gtest/gtest.h>

#include <string>

namespace kelvor::test {
namespace {

// Google Test builds a new object for each test, so each one starts from x 0..10 and y -1..1.
class PlotCommandsTest : public testing::Test {
protected:
    Limit& x() { return fixture.plot->getXLimit(); }
    Limit& y() { return fixture.plot->getYLimit(); }
    int64_t param(const std::string& name) { return fixture.session.subscription.getInt("/local/p1/" + name); }

    PlotFixture fixture;
};

TEST_F(PlotCommandsTest, WheelZoomsAroundThePointer) {
    // The lower end of the y axis is the anchor, so pStart stays: the span of 2 halves to -1..0,
    // and the opposite turn restores -1..1.
    const int32_t bottom = y().screenPosition + y().screenSize;
    fixture.plot->mouseWheelV(10, bottom);
    EXPECT_DOUBLE_EQ(y().pStart, -1.0);
    EXPECT_DOUBLE_EQ(y().pEnd, 0.0);
    fixture.plot->mouseWheelV(-10, bottom);
    EXPECT_DOUBLE_EQ(y().pStart, -1.0);
    EXPECT_DOUBLE_EQ(y().pEnd, 1.0);
    EXPECT_EQ(y().autoScaling, scalingManual);
    EXPECT_EQ(param("scalingy"), 1);

    // The pointer in the middle of the x axis keeps the middle value.
    fixture.plot->mouseWheelH(10, x().screenPosition + x().screenSize / 2);
    EXPECT_NEAR((x().pStart + x().pEnd) / 2, 5.0, 0.02);
    EXPECT_NEAR(x().pEnd - x().pStart, 5.0, 1e-9);
    EXPECT_EQ(param("scalingx"), 1);
}

TEST_F(PlotCommandsTest, ClickCommands) {
    fixture.plot->clicked("zoomrectx", 104, 1);
    EXPECT_DOUBLE_EQ(x().pEnd, 10.0) << "a one-pixel span is ignored";
    EXPECT_EQ(param("scalingx"), 0);
    // Half the axis width selects the lower half of 0..10, so the end lands near 5; the tolerance
    // allows for whole pixels.
    fixture.plot->clicked("zoomrectx", 104, x().screenSize / 2);
    EXPECT_NEAR(x().pEnd, 5.0, 0.05);
    EXPECT_EQ(param("scalingx"), 1);

    fixture.plot->clicked("doubleclick", 0, 0);
    EXPECT_EQ(x().autoScaling, scalingFull);
    EXPECT_EQ(y().autoScaling, scalingAuto);
    EXPECT_EQ(param("scalingx"), 0);
    EXPECT_EQ(param("scalingy"), 2);

    const double start = x().pStart;
    // This command only switches the axis to manual scaling and must leave the range as it is.
    fixture.plot->clicked("zoomx", 0, 0);
    EXPECT_EQ(x().pStart, start);
    EXPECT_EQ(param("scalingx"), 1);
    fixture.plot->clicked("ZoomX", 0, 0);
    fixture.plot->gesture(1.0, 0.0);
    EXPECT_EQ(x().autoScaling, scalingManual);
}

TEST_F(PlotCommandsTest, DragMovesWhatWasGrabbed) {
    // The content follows the pointer: dragging right shows smaller values.
    fixture.plot->pan(x().screenSize / 10, 0, "!global", 0.0, false);
    EXPECT_NEAR(x().pStart, -1.0, 0.01);
    EXPECT_EQ(param("scalingx"), 1);
    fixture.plot->pan(0, y().screenSize / 2, "p1panaxis", 0.0, false);
    EXPECT_NEAR(y().pStart, 0.0, 0.01) << "dragging down shows larger values";
    const double xStart = x().pStart;

    auto& legend = fixture.plot->getLegend();
    fixture.plot->pan(5, 7, "p1l0pan", 0.0, false);
    EXPECT_EQ(legend.getOffsetX(), 185);
    EXPECT_EQ(legend.getOffsetY(), 47);
    EXPECT_EQ(x().pStart, xStart) << "a legend drag leaves the window";

    // Rendering first clears the marks left by the earlier drags, so a changed cursor below could
    // only come from the empty drag.
    fixture.render();
    fixture.plot->pan(0, 0, "p1c0yhx", 0.0, true);
    EXPECT_FALSE(fixture.plot->getHCursor(0).isChanged());
    EXPECT_FALSE(fixture.plot->getHCursor(1).isChanged()) << "no partner notice for an empty drag";
}

TEST_F(PlotCommandsTest, ButtonParametersActOnNonZeroWrites) {
    fixture.write("/local/p1/zoominx", int64_t{0});
    EXPECT_DOUBLE_EQ(x().pEnd, 10.0);
    fixture.write("/local/p1/zoominx", int64_t{1});
    EXPECT_DOUBLE_EQ(x().pEnd - x().pStart, 5.0);
    EXPECT_EQ(param("scalingx"), 1);

    // The x parameter sets both vertical cursors together; the horizontal one keeps mode 1.
    fixture.write("/local/p1/cursormodex", int64_t{2});
    EXPECT_EQ(fixture.plot->getVCursor(0).getMode(), 2);
    EXPECT_EQ(fixture.plot->getVCursor(1).getMode(), 2);
    EXPECT_EQ(fixture.plot->getHCursor(0).getMode(), 1);
}

// A mapping from the page outside 0..2 would make every later axis operation throw.
TEST_F(PlotCommandsTest, MappingOutsideTheKnownOnesIsRefused) {
    fixture.write("/local/p1/mappingy", int64_t{1});
    EXPECT_EQ(y().mapping, mappingLog);
    // The low 32 bits of the last value are zero, so narrowing it before the range check would let
    // it pass as mapping 0.
    for (const int64_t bad : {int64_t{3}, int64_t{-1}, int64_t{1} << 40}) {
        SCOPED_TRACE(bad);
        fixture.write("/local/p1/mappingy", bad);
        EXPECT_EQ(y().mapping, mappingLog);
        EXPECT_EQ(param("mappingy"), 1) << "the page is shown the kept mapping";
        EXPECT_NO_THROW(fixture.plot->mouseWheelV(1, 100));
        EXPECT_NO_THROW(fixture.render());
    }
}

TEST_F(PlotCommandsTest, ScalingOutsideTheKnownModesChangesNothing) {
    fixture.write("/local/p1/scalingx", int64_t{3});
    EXPECT_EQ(x().autoScaling, scalingFull);
    EXPECT_NO_THROW(fixture.render());
}

}  // namespace
}  // namespace kelvor::test
