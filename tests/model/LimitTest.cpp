/*
 * Checks the Limit of a plot axis, which holds a full range pMin to pMax, a visible window pStart
 * to pEnd, a mapping and a screen size in pixels. Zooming, panning and pixel rectangles move the
 * window, while new data can move range and window under the auto-scaling rules. Further tests
 * cover listeners, saving and loading, and refused values. The last ones feed extreme input and
 * require the window to stay finite and non-empty.
 */
#include "model/Limit.hpp"

#include "base/Exception.hpp"
#include "client/QOAPIException.hpp"

#include <gtest/gtest.h>
#include <boost/property_tree/ptree.hpp>

#include <cmath>
#include <limits>
#include <random>
#include <string>

namespace kelvor {
namespace {

// Shows the full range on 500 pixels, so a linear axis from 0 to 10 has 0.02 per pixel. Fields not
// set here keep their defaults, which the scaling tests rely on.
Limit window(double start, double end, mapping_enum mapping = mappingLinear) {
    Limit limit;
    limit.mapping = mapping;
    limit.pMin = start;
    limit.pMax = end;
    limit.pStart = start;
    limit.pEnd = end;
    limit.screenSize = 500;
    return limit;
}

TEST(LimitTest, AssignmentTakesSettingsButNoListener) {
    // The callbacks hold references to these counters, so the counters are declared before the
    // limits.
    int sourceCalls = 0;
    int targetCalls = 0;
    Limit source;
    source.unit = "V";
    source.pMax = 5.0;
    source.mapping = mappingLog;
    source.screenSize = 300;
    source.setChangeCallback([&](const std::string&) { ++sourceCalls; });

    // Copy construction does take the listener along, so firing the copy reaches the callback of
    // the source. Assignment below does not.
    const Limit copy(source);
    copy.fireChanged();
    EXPECT_EQ(sourceCalls, 1);

    Limit target;
    target.setChangeCallback([&](const std::string&) { ++targetCalls; });
    target = source;
    EXPECT_EQ(target.unit, "V");
    EXPECT_EQ(target.pMax, 5.0);
    EXPECT_EQ(target.mapping, mappingLog);
    EXPECT_EQ(target.screenSize, 300);
    // Neither the assignment nor the unit change calls a listener: the source count stays at 1
    // from the copy, the target count at 0.
    target.setUnit("A", 2.0);
    EXPECT_EQ(target.unitScale, 2.0);
    EXPECT_EQ(sourceCalls, 1);
    EXPECT_EQ(targetCalls, 0);
}

TEST(LimitTest, MappedValuesUseTheirFloorsAndCap) {
    // A start of -1 has no logarithm and is replaced by the floor 1e-15, giving -15; the end would
    // map to 60 and is capped at 50.
    Limit log = window(-1.0, 1e60, mappingLog);
    EXPECT_DOUBLE_EQ(log.secureMappedStart(), -15.0);
    EXPECT_DOUBLE_EQ(log.secureMappedEnd(), 50.0);
    log.powerCalculation = true;
    EXPECT_DOUBLE_EQ(log.secureMappedStart(), -30.0);
    // The end has a higher floor than the start, -12 against -30, so the mapped window keeps a
    // positive width even when both values are unusable.
    log.pEnd = 0.0;
    EXPECT_DOUBLE_EQ(log.secureMappedEnd(), -12.0);
    Limit db = window(1e-3, 10.0, mappingDb);
    // Four decades at 20 dB each give 80.
    EXPECT_DOUBLE_EQ(db.secureMappedRange(), 80.0);
    EXPECT_EQ(db.getDbUnit(), "dB");
    // Assigning an unknown mapping goes unnoticed; the exception comes when a value is mapped.
    db.mapping = static_cast<mapping_enum>(3);
    EXPECT_THROW(db.secureMappedStart(), QOException);
}

TEST(LimitTest, ZoomKeepsTheAlignmentPoint) {
    struct Case {
        alignment_enum alignment;
        double start;
        double end;
    };
    // Factor 2 halves the width from 10 to 5. The start, the centre at 5 or the end at 10 stays in
    // place, depending on the alignment.
    for (const Case& c :
         {Case{alignStart, 0.0, 5.0}, Case{alignCenter, 2.5, 7.5}, Case{alignEnd, 5.0, 10.0}}) {
        SCOPED_TRACE(c.alignment);
        Limit limit = window(0.0, 10.0);
        limit.alignment = c.alignment;
        limit.zoom(2.0);
        EXPECT_NEAR(limit.pStart, c.start, 1e-12);
        EXPECT_NEAR(limit.pEnd, c.end, 1e-12);
    }
    Limit widened = window(0.0, 1.0);
    // A factor of 0 does not divide by zero but widens the window a thousandfold, from 1 to 1000.
    widened.zoom(0.0);
    EXPECT_NEAR(widened.pEnd - widened.pStart, 1000.0, 1e-9);
    Limit bad = window(0.0, 1.0);
    bad.alignment = static_cast<alignment_enum>(7);
    EXPECT_THROW(bad.zoom(2.0), QOAPIException);
}

TEST(LimitTest, PansMoveTheWindowByPixels) {
    Limit limit = window(0.0, 10.0);
    // 50 of 500 pixels are a tenth of the width 10, so the window moves by 1, and a positive pan
    // moves it down. The global pan below goes the other way and returns to 0.
    limit.panByPixels(50);
    EXPECT_DOUBLE_EQ(limit.pStart, -1.0);
    limit.panGlobalByPixels(50);
    EXPECT_DOUBLE_EQ(limit.pStart, 0.0);
    Limit log = window(1.0, 100.0, mappingLog);
    // The window spans two decades on 500 pixels, so -250 pixels move it up one decade. The end
    // passes pMax = 100, as a pan is not held inside the range.
    log.panByPixels(-250);
    EXPECT_NEAR(log.pStart, 10.0, 1e-9);
    EXPECT_NEAR(log.pEnd, 1000.0, 1e-9);
}

TEST(LimitTest, ZoomRectShowsThePixelSpan) {
    Limit limit = window(0.0, 10.0);
    int calls = 0;
    limit.setChangeCallback([&](const std::string&) { ++calls; });
    // At 0.02 per pixel, pixels 100 and 200 stand for 2 and 4.
    limit.zoomRect(100, 200);
    EXPECT_DOUBLE_EQ(limit.pStart, 2.0);
    EXPECT_DOUBLE_EQ(limit.pEnd, 4.0);
    // An empty rectangle in the window 2 to 4 gives 2 + 10 * 0.004 = 2.04 for both ends. The start
    // is scaled down by a tiny factor so that the window keeps some width.
    limit.zoomRect(10, 10);
    EXPECT_NEAR(limit.pStart, 2.04 * 0.999999999999995, 1e-15);
    Limit negative = window(-10.0, 0.0);
    // Scaling by that factor would lift a negative start: both ends are at -9.8, and the start
    // would land above the end. The window stays as it was.
    negative.zoomRect(10, 10);
    EXPECT_EQ(negative.pStart, -10.0);
    EXPECT_EQ(calls, 2);

    Limit stored = window(0.0, 10.0);
    stored.pStart = 4.0;
    // With this marker on both sides, applying the rectangle brings the window start back to the
    // start of the range.
    stored.setZoomRect(Limit::ZoomRectangle{Limit::kZoomRectAbove, Limit::kZoomRectAbove});
    stored.applyZoomRect();
    EXPECT_EQ(stored.pStart, 0.0);
}

TEST(LimitTest, AbsolutePositionPlacesTheWindowByAlignment) {
    Limit limit = window(0.0, 10.0);
    limit.pEnd = 2.0;
    limit.alignment = alignCenter;
    // Pixel 250 of 500 stands for 5 in the full range from 0 to 10, not in the window. The centred
    // window keeps its width of 2 and becomes 4 to 6.
    limit.setAbsolutePosition(250);
    EXPECT_DOUBLE_EQ(limit.pStart, 4.0);
    EXPECT_DOUBLE_EQ(limit.pEnd, 6.0);
}

// The auto-range rule: a minimum width, a 2 % margin on linear axes, and a hysteresis of 40 % of the data
// width before a too-wide window snaps back.
TEST(LimitTest, UpdateMinMaxFollowsTheDataWithHysteresis) {
    Limit point = window(0.0, 1.0);
    point.autoScaling = scalingAuto;
    // Data without width get a minimum width of 1e-8 around 5. Half of it is 5e-9, and the margin
    // of 2 % adds 2e-10, which makes 5.2e-9 on each side.
    point.updateMinMax({true, 5.0, 5.0});
    EXPECT_NEAR(point.pStart, 5.0 - 5.2e-9, 1e-15);
    EXPECT_NEAR(point.pEnd, 5.0 + 5.2e-9, 1e-15);

    Limit autoRange = window(0.0, 1.0);
    autoRange.autoScaling = scalingAuto;
    autoRange.updateMinMax({true, 0.0, 100.0});
    EXPECT_DOUBLE_EQ(autoRange.pStart, -2.0);
    // The window start lies 22 below the data, less than 40 % of their width of 80, which is 32,
    // so it stays.
    autoRange.updateMinMax({true, 20.0, 100.0});
    EXPECT_DOUBLE_EQ(autoRange.pStart, -2.0);
    // Now the start lies 62 below the data and the allowance is only 0.4 * 40 = 16. The window
    // snaps to 60 - 0.8 = 59.2.
    autoRange.updateMinMax({true, 60.0, 100.0});
    EXPECT_DOUBLE_EQ(autoRange.pStart, 59.2);

    Limit full = window(0.0, 10.0);
    EXPECT_FALSE(full.updateMinMax({true, 1.0, 9.0}));
    EXPECT_EQ(full.pMin, 0.0);
    // The data width of 19 adds a margin of 0.38 to the end. The result is false although the end
    // moves, so it does not tell whether the window changed.
    EXPECT_FALSE(full.updateMinMax({true, 1.0, 20.0}));
    EXPECT_DOUBLE_EQ(full.pEnd, 20.38);

    Limit fixed = window(0.0, 10.0);
    fixed.autoScaling = scalingAuto;
    fixed.fixedLimits = true;
    // Fixed limits hold the range at 0 while the window still follows the data: 2 - 0.02 * 2 =
    // 1.96.
    EXPECT_TRUE(fixed.updateMinMax({true, 2.0, 4.0}));
    EXPECT_EQ(fixed.pMin, 0.0);
    EXPECT_DOUBLE_EQ(fixed.pStart, 1.96);

    Limit bad = window(0.0, 1.0);
    EXPECT_THROW(bad.setAutoScaling(static_cast<scaling_enum>(3)), QOException);
    // The unknown scaling is refused before it is stored, so the default remains.
    EXPECT_EQ(bad.autoScaling, scalingFull);
}

TEST(LimitTest, SetMinMaxIfChangedIgnoresSmallChanges) {
    Limit limit = window(0.0, 10.0);
    // A shift of 0.005 on a width of 10 is ignored, while 0.5 is taken over and moves the visible
    // start as well.
    EXPECT_FALSE(limit.setMinMaxIfChanged(0.005, 10.0));
    EXPECT_TRUE(limit.setMinMaxIfChanged(0.5, 10.0));
    EXPECT_EQ(limit.pStart, 0.5);

    // On a logarithmic axis a move counts in decades: seven of them at the low end are no small change.
    Limit power = window(1e-7, 1.0, mappingLog);
    EXPECT_TRUE(power.setMinMaxIfChanged(1e-14, 1.0));
    EXPECT_EQ(power.pMin, 1e-14);
    // This step is about 4e-8 decades, far too small to count.
    EXPECT_FALSE(power.setMinMaxIfChanged(1.0000001e-14, 1.0));
    // From 0, which it cannot show, to the first bin of a spectrum.
    Limit frequency = window(0.0, 30e6, mappingLog);
    EXPECT_TRUE(frequency.setMinMaxIfChanged(14648.4375, 30e6));
}

TEST(LimitTest, OffsetsAndPrecision) {
    Limit narrow = window(1000.0, 1000.00001);
    // The window is only 1e-5 wide near 1000, so the offset carries the large common part. A
    // window from 0 to 10 needs none.
    EXPECT_NEAR(narrow.getVisibleOffset(), 1000.00001, 1e-9);
    EXPECT_EQ(window(0.0, 10.0).getVisibleOffset(), 0.0);
    // On a logarithmic axis the offset is an exponent: both ends lie between 1e-3 and 1e-2, which
    // gives -3.
    EXPECT_EQ(window(2e-3, 5e-3, mappingLog).getVisibleOffset(), -3.0);
    // One pixel covers 1/500 = 0.002, which takes three decimals to show.
    EXPECT_EQ(window(0.0, 1.0).getPrecision(0.5), 3);
}

TEST(LimitTest, SaveAndLoadRoundTrip) {
    Limit source = window(-3.0, 7.0, mappingLog);
    source.pStart = 1.0;
    source.alignment = alignEnd;
    source.autoScaling = scalingManual;
    source.powerCalculation = true;
    boost::property_tree::ptree tree;
    source.save(tree);
    Limit target;
    target.load(tree);
    EXPECT_EQ(target.pMin, -3.0);
    EXPECT_EQ(target.pStart, 1.0);
    EXPECT_EQ(target.pEnd, 7.0);
    EXPECT_EQ(target.alignment, alignEnd);
    EXPECT_EQ(target.mapping, mappingLog);
    EXPECT_EQ(target.autoScaling, scalingManual);
    EXPECT_TRUE(target.powerCalculation);

    boost::property_tree::ptree onlyMax;
    onlyMax.put("pMax", 4.0);
    Limit partial = window(0.0, 1.0);
    // Settings missing from the tree keep their values. The window end is the exception: without a
    // pEnd of its own it follows the loaded pMax.
    partial.load(onlyMax);
    EXPECT_EQ(partial.pMax, 4.0);
    EXPECT_EQ(partial.pEnd, 4.0);
    EXPECT_EQ(partial.pMin, 0.0);
}

// Mends: each case fails on the literal reading of the operation.
TEST(LimitTest, LoadRefusesValuesThatWouldBreakEveryRender) {
    boost::property_tree::ptree tree;
    tree.put("mapping", 7);
    tree.put("alignment", -1);
    Limit limit = window(0.0, 1.0, mappingLog);
    // Each unknown number is dropped and the current setting kept. A stored mapping of 7 would
    // make the mapped range below throw.
    limit.load(tree);
    EXPECT_EQ(limit.mapping, mappingLog);
    EXPECT_EQ(limit.alignment, alignStart);
    EXPECT_NO_THROW(limit.secureMappedRange());

    // A window of 1e-15 decades: the log sub-ticks could not step through it.
    boost::property_tree::ptree narrow;
    narrow.put("pStart", 1.0);
    narrow.put("pEnd", 1.000000000000002);
    narrow.put("autoScaling", 1);
    Limit log = window(1.0, 100.0, mappingLog);
    // The narrow window is refused as a whole, and the one from 1 to 100 stays.
    log.load(narrow);
    EXPECT_EQ(log.pStart, 1.0);
    EXPECT_EQ(log.pEnd, 100.0);
}

TEST(LimitTest, OperationsWithoutScreenDoNothing) {
    Limit limit = window(0.0, 10.0);
    // Without a width in pixels no pixel position can be converted into a value, so the calls
    // below leave the window alone and notify nobody.
    limit.screenSize = 0;
    int calls = 0;
    limit.setChangeCallback([&](const std::string&) { ++calls; });
    limit.panByPixels(10);
    limit.panGlobalByPixels(10);
    limit.zoomRect(1, 5);
    limit.setAbsolutePosition(3);
    EXPECT_EQ(limit.pStart, 0.0);
    EXPECT_EQ(limit.pEnd, 10.0);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(limit.getPrecision(1.0), 0);
    // An oversized width is cut to the maximum and not rejected.
    limit.setScreenGeometry(4, 100000);
    EXPECT_EQ(limit.screenSize, Limit::kMaxScreenSize);
}

TEST(LimitTest, RepeatedWideningStaysFinite) {
    Limit limit = window(0.0, 1.0);
    // Each call asks for a thousandfold width; unchecked, 200 of them would reach 1e600, far
    // beyond the largest double of about 1.8e308.
    for (int i = 0; i < 200; ++i) {
        limit.zoom(0.0);
    }
    EXPECT_TRUE(std::isfinite(limit.pStart) && std::isfinite(limit.pEnd));
    EXPECT_GT(limit.pEnd, limit.pStart);
}

// Random command sequences as a browser could send them never leave a non-finite or emptied window and
// never throw.
TEST(LimitTest, RandomCommandSequencesKeepTheWindowFinite) {
    // The fixed seed makes a failure repeatable, and the messages name the sequence and step to
    // look at.
    std::mt19937_64 random(20261213);
    const double specials[] = {0.0,
                               std::numeric_limits<double>::quiet_NaN(),
                               std::numeric_limits<double>::infinity(),
                               -std::numeric_limits<double>::infinity(),
                               1e-300,
                               1e300};
    // 2^31 is one more than a 32-bit signed integer can hold.
    const int64_t pans[] = {int64_t{1} << 31, -(int64_t{1} << 31), 1, -1, 0};
    std::uniform_int_distribution<int> pick(0, 9);
    std::uniform_real_distribution<double> wheel(-1e4, 1e4);
    std::uniform_real_distribution<double> pixel(-1e4, 1e4);
    for (int sequence = 0; sequence < 100000; ++sequence) {
        // Mapping and alignment use the same remainder, so they vary as three fixed pairs. The
        // start of 1e-3 goes with remainder 0 and -5 with the other two.
        Limit limit = window(sequence % 3 == 0 ? 1e-3 : -5.0, 20.0, static_cast<mapping_enum>(sequence % 3));
        limit.alignment = static_cast<alignment_enum>(sequence % 3);
        // 17 and 3 share no factor, so the sequences without a screen occur with each of the three
        // mappings.
        limit.screenSize = sequence % 17 == 0 ? 0 : 600;
        for (int step = 0; step < 12; ++step) {
            const int kind = pick(random);
            const double special = specials[random() % std::size(specials)];
            ASSERT_NO_THROW({
                switch (kind) {
                    case 0:
                        // The factor runs from 2^-1000 to 2^1000, about 1e301, close to the limits
                        // of a double without passing them.
                        limit.zoom(std::pow(2.0, wheel(random) / 10.0), pixel(random));
                        break;
                    case 1:
                        limit.zoom(special);
                        break;
                    case 2:
                        limit.panByPixels(pans[random() % std::size(pans)]);
                        break;
                    case 3:
                        limit.panGlobalByPixels(pans[random() % std::size(pans)]);
                        break;
                    case 4:
                        limit.zoomRect(pixel(random), pixel(random));
                        break;
                    case 5:
                        limit.setAbsolutePosition(static_cast<long>(pixel(random)));
                        break;
                    case 6:
                        limit.zoom(std::pow(2.0, wheel(random) / 10.0));
                        break;
                    case 7:
                        limit.doPan(special, 0.0);
                        break;
                    case 8:
                        // The pixel values stay within 10000 either way, so the casts cannot
                        // overflow.
                        limit.setZoomRect(Limit::ZoomRectangle{static_cast<int32_t>(pixel(random)),
                                                               static_cast<int32_t>(pixel(random))});
                        limit.applyZoomRect();
                        break;
                    // Kind 9 only asks for values, with the special numbers as input; these
                    // queries must not throw either.
                    default:
                        limit.getPrecision(special);
                        limit.getVisibleOffset();
                        limit.getLimitOffset();
                        break;
                }
            }) << "sequence "
               << sequence << " step " << step;
            // Checked after each step, so the first command that breaks the window is the one
            // reported.
            ASSERT_TRUE(std::isfinite(limit.pStart) && std::isfinite(limit.pEnd))
                << "sequence " << sequence << " step " << step << " kind " << kind;
            ASSERT_GT(limit.pEnd, limit.pStart)
                << "sequence " << sequence << " step " << step << " kind " << kind;
        }
    }
}

}  // namespace
}  // namespace kelvor
