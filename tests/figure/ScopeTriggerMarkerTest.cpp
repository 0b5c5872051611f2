// The scope's trigger level marker: when it shows, where its band lies, and what a drag on the plot writes
// as the level, on linear, logarithmic and dB axes and on axes without a usable range.
#include "ScopeFigureFixture.hpp"
#include "plot/SVGMarkerScopeTrigger.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <regex>
#include <string>
#include <vector>

namespace kelvor::test {
namespace {

// The level's node: tests set the start level here and read a drag's result from the same place.
const std::string kLevel = "/dev1234/scopes/0/triglevel";

// The trigger marker of a scope figure's plot on a JXR of the simulator.
struct MarkerFixture : ScopeFigureFixture {
    // The marker comes from the plot the base fixture has built, so it is the figure's own one and
    // reacts to the nodes that set() changes.
    MarkerFixture() : marker(plot().getTriggerMarker()) {
        set("/dev1234/scopes/0/enable", int64_t{0});
        // A fixed position of 32 and size of 300 pixels makes the expected pixels and drag
        // distances computable; a quarter of the height is then 75 pixels.
        plot().getYLimit().setScreenGeometry(32, 300);
    }

    // Reads the node back, not the marker's state, so a drag counts once its write has arrived
    // there.
    double level() { return number(kLevel); }
    std::string render() { return FigureSession::render(*marker); }

    std::shared_ptr<SVGMarkerScopeTrigger> marker;
};

// The y pixels of the drawn level line and band ("hl-object" line, "hl-bar" rect).
struct Drawn {
    // -1 stays when the fragment holds no such element, so a comparison with a pixel inside the
    // plot fails instead of passing by chance.
    int line = -1;
    int bandTop = -1;
    int bandHeight = -1;
};

// Sets the outer bounds and the window to the same values, so that the two cannot disagree about
// the range under test.
void setWindow(Limit& limit, double start, double end) {
    limit.pMin = limit.pStart = start;
    limit.pMax = limit.pEnd = end;
}

// Takes the first line and the first rect that match. The patterns depend on the order of the
// attributes: a change of that order in the marker's SVG leaves the fields at -1 even though the
// picture is the same.
Drawn drawn(const std::string& fragment) {
    Drawn result;
    std::smatch match;
    if (std::regex_search(fragment, match, std::regex("<line x1=\"-?\\d+\" y1=\"(-?\\d+)\"[^>]*class=\"hl-object\""))) {
        result.line = std::stoi(match[1]);
    }
    if (std::regex_search(fragment, match,
                          std::regex("<rect x=\"-?\\d+\" y=\"(-?\\d+)\" width=\"\\d+\" height=\"(\\d+)\" class=\"hl-bar\""))) {
        result.bandTop = std::stoi(match[1]);
        result.bandHeight = std::stoi(match[2]);
    }
    return result;
}

TEST(ScopeTriggerMarkerTest, ShowsOnlyWithTriggerOnSwitchSetAndTimeDisplay) {
    struct Case {
        int64_t enable;
        double show;
        int64_t mode;
        bool drawn;
    };
    // The first case has all three conditions met; each other one breaks a single condition, so a
    // failure points to it.
    const std::vector<Case> cases = {{1, 1, 0, true}, {0, 1, 0, false}, {1, 0, 0, false}, {1, 1, 1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "enable " << c.enable << " show " << c.show << " mode " << c.mode);
        MarkerFixture f;
        f.set("/dev1234/scopes/0/trigenable", c.enable);
        f.set("/local/t1scope/showtrigger", static_cast<int64_t>(c.show));
        f.set("/local/t1scope/scopemode", c.mode);
        const std::string fragment = f.render();
        // A hidden marker still replaces its group, empty, so that a shown one disappears.
        EXPECT_NE(fragment.find("<g id=\"t1scopep0mgy\">"), std::string::npos) << fragment;
        EXPECT_EQ(fragment.find("hl-object") != std::string::npos, c.drawn) << fragment;
        EXPECT_EQ(fragment.find("dragbox receiveevents livepan hl-region") != std::string::npos, c.drawn);
    }
}

// The band spans from level minus hysteresis, if rising is on, to level plus hysteresis, if
// falling is on. With neither edge it shrinks to height 0 at the level, but the rect is still
// expected.
TEST(ScopeTriggerMarkerTest, HysteresisBandLiesBelowForRisingAndAboveForFalling) {
    struct Case {
        int64_t rising;
        int64_t falling;
        bool relative;
        double low;
        double high;
    };
    // Level 0.2, hysteresis 0.1: absolute, or 20 % of the trigger source's 0.5 V range.
    const std::vector<Case> cases = {{1, 0, false, 0.1, 0.2}, {0, 1, false, 0.2, 0.3}, {1, 1, false, 0.1, 0.3},
                                     {0, 0, false, 0.2, 0.2}, {1, 0, true, 0.1, 0.2},  {1, 1, true, 0.1, 0.3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "rising " << c.rising << " falling " << c.falling
                                        << (c.relative ? ", relative" : ", absolute"));
        MarkerFixture f;
        f.set("/dev1234/scopes/0/trigenable", int64_t{1});
        f.set(kLevel, 0.2);
        // The relative share refers to the range of the input chosen by trigchannel, so both are
        // set: 0.2 of 0.5 V gives the same 0.1 V as the absolute cases, and the same expected
        // band.
        if (c.relative) {
            f.set("/dev1234/sigins/0/range", 0.5);
            f.set("/dev1234/scopes/0/trigchannel", int64_t{0});
            f.set("/dev1234/scopes/0/trighysteresis/relative", 0.2);
            f.set("/dev1234/scopes/0/trighysteresis/mode", int64_t{1});
        } else {
            f.set("/dev1234/scopes/0/trighysteresis/absolute", 0.1);
        }
        f.set("/dev1234/scopes/0/trigrising", c.rising);
        f.set("/dev1234/scopes/0/trigfalling", c.falling);
        Limit& y = f.plot().getYLimit();
        setWindow(y, -1.0, 1.0);
        // Screen y grows downwards, so the higher value has the smaller pixel. Adding 0.5 before
        // floor rounds to the nearest pixel: at position 32 and size 300, 0.2 lies at 332 - 180 =
        // 152 and 0.1 at 332 - 165 = 167.
        const auto pixel = [&](double v) {
            return static_cast<int>(std::floor(y.screenPosition + y.screenSize - (v + 1.0) / 2.0 * y.screenSize + 0.5));
        };
        const Drawn d = drawn(f.render());
        EXPECT_EQ(d.line, pixel(0.2));
        EXPECT_EQ(d.bandTop, pixel(c.high));
        // The height is the difference of two rounded edges, not a rounded difference, so the
        // band's edge meets the level line exactly: 167 - 152 = 15 for rising only.
        EXPECT_EQ(d.bandHeight, pixel(c.low) - pixel(c.high));
    }
}

TEST(ScopeTriggerMarkerTest, DragWritesTheLevelTheAxisShowsWhereThePointerIs) {
    struct Case {
        const char* name;
        mapping_enum mapping;
        double start;
        double end;
        double level;
        // In quarters of the plot height, not pixels; negative is up.
        int32_t dy;
        double expected;
    };
    // A quarter plot height up: a quarter of the visible range, counted in the axis's own units, so that
    // on a log axis 1e-3 over 1e-4..1 moves one decade up.
    const std::vector<Case> cases = {
        {"linear", mappingLinear, -0.5, 0.5, 0.1, -1, 0.35},
        {"log", mappingLog, 1e-4, 1.0, 1e-3, -1, 1e-2},
        {"dB", mappingDb, 1e-4, 1.0, 1e-3, -1, 1e-2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MarkerFixture f;
        Limit& y = f.plot().getYLimit();
        y.mapping = c.mapping;
        setWindow(y, c.start, c.end);
        f.set(kLevel, c.level);
        f.set("/dev1234/scopes/0/trigenable", int64_t{1});
        f.render();
        // -1 * 300 / 4 = -75 pixels. Linear: a quarter of the span 1.0 is added, 0.1 + 0.25 =
        // 0.35. Log: a quarter of four decades is one decade. dB is proportional to the logarithm,
        // so it gives the same result.
        const int32_t quarter = c.dy * y.screenSize / 4;
        // The offset counts from the start of the gesture, not from the previous call, and the
        // last argument is true while the gesture goes on. The 3 pixels sideways must not affect
        // the level.
        f.marker->pan(3, quarter, "t1scopep0mgy", 0.0, true);
        f.passes();
        // The tolerance is relative, since the expected levels differ in size and the way through
        // a logarithm rounds.
        EXPECT_NEAR(f.level(), c.expected, std::abs(c.expected) * 1e-9);
        EXPECT_TRUE(f.marker->isDragging());
        EXPECT_EQ(f.render().find("t1scopep0mgy"), std::string::npos) << "nothing is drawn while the drag goes on";

        // Back to where the gesture began: the start level is sent again, not the last one.
        f.marker->pan(0, 0, "t1scopep0mgy", 0.0, true);
        f.passes();
        EXPECT_NEAR(f.level(), c.level, std::abs(c.level) * 1e-9);
        f.marker->pan(0, 0, "t1scopep0mgy", 0.0, false);
        EXPECT_FALSE(f.marker->isDragging());
        EXPECT_NE(f.render().find("t1scopep0mgy"), std::string::npos) << "the end of the gesture redraws the marker";
    }
}

TEST(ScopeTriggerMarkerTest, AGestureWithoutVerticalMovementWritesNothing) {
    MarkerFixture f;
    f.set(kLevel, 0.25);
    f.set("/dev1234/scopes/0/trigenable", int64_t{1});
    f.render();
    // Sideways offsets alone, first during the gesture and then at its end; the level must survive
    // both calls.
    f.marker->pan(40, 0, "t1scopep0mgy", 0.0, true);
    f.marker->pan(60, 0, "t1scopep0mgy", 0.0, false);
    f.passes();
    EXPECT_DOUBLE_EQ(f.level(), 0.25);
    EXPECT_NE(f.render().find("hl-object"), std::string::npos);
}

TEST(ScopeTriggerMarkerTest, AxesWithoutAFiniteRangeNeitherDrawNorDrag) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        double start;
        double end;
        double level;
    };
    // Each case spoils the step between value and pixel differently: a span of zero, a span that
    // is not finite, a level that is not a number, and one whose pixel is far beyond the range of
    // an int.
    const std::vector<Case> cases = {
        {"empty window", 0.5, 0.5, 0.1}, {"infinite window", -inf, inf, 0.1}, {"NaN level", -1.0, 1.0, nan},
        {"huge level", -1.0, 1.0, 1e300}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MarkerFixture f;
        setWindow(f.plot().getYLimit(), c.start, c.end);
        f.set(kLevel, c.level);
        f.set("/dev1234/scopes/0/trigenable", int64_t{1});
        const std::string fragment = f.render();
        EXPECT_NE(fragment.find("<g id=\"t1scopep0mgy\">"), std::string::npos) << fragment;
        // The gesture consists of its final call alone, so the marker meets the end of a drag
        // without an earlier move.
        f.marker->pan(0, -20, "t1scopep0mgy", 0.0, false);
        f.passes();
        const double written = f.level();
        // A NaN level has to stay NaN; the others have to end finite, whichever value results, as
        // the level may be kept or moved. NaN needs isnan because it compares unequal even to
        // itself.
        EXPECT_TRUE(std::isnan(c.level) ? std::isnan(written) || written == c.level : std::isfinite(written))
            << written;
    }
}

TEST(ScopeTriggerMarkerTest, DraggedLevelRefusesAxesItCannotMoveOn) {
    Limit axis;
    setWindow(axis, -1.0, 1.0);
    axis.setScreenGeometry(0, 200);
    // Checked before the result is dereferenced. 50 of 200 pixels is a quarter of the span 2.0, so
    // the level rises from 0.0 to 0.5.
    ASSERT_TRUE(SVGMarkerHorizontalBar::draggedLevel(axis, 0.0, -50));
    EXPECT_DOUBLE_EQ(*SVGMarkerHorizontalBar::draggedLevel(axis, 0.0, -50), 0.5);
    // With a height of zero, a pixel corresponds to no amount of the axis, so there is no level to
    // return.
    axis.setScreenGeometry(0, 0);
    EXPECT_FALSE(SVGMarkerHorizontalBar::draggedLevel(axis, 0.0, -50));
    // The usable height is restored first, so that the empty window alone causes the next refusal.
    axis.setScreenGeometry(0, 200);
    setWindow(axis, 1.0, 1.0);
    EXPECT_FALSE(SVGMarkerHorizontalBar::draggedLevel(axis, 0.0, -50));
}

}  // namespace
}  // namespace kelvor::test
