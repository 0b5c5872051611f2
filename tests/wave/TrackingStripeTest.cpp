/*
 * Checks how time-stamped samples become a stripe around a trigger: a trace, a level line and a
 * band above it. A test sets the window and the trigger tick on a stripe, fills it with samples, a
 * tick length, a level and the two band edges, and then looks at pixel points, change flags or
 * rendered SVG. Filling again replaces the earlier points, which several tests rely on.
 */
#include "wave/DataProcessorWaveSVGStripe.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

namespace kelvor {
namespace {

// The window in seconds around the trigger at tick 1000 over 1000 pixels at 100; y 0 to 10 over 100
// pixels at 20.
DataProcessorWaveSVGStripe stripePlot(double start, double end, mapping_enum yMapping = mappingLinear) {
    Limit x;
    x.pMin = x.pStart = start;
    x.pMax = x.pEnd = end;
    x.screenPosition = 100;
    x.screenSize = 1000;
    Limit y;
    y.mapping = yMapping;
    // A logarithmic axis cannot begin at 0, so it begins at 0.1.
    y.pMin = y.pStart = yMapping == mappingLinear ? 0.0 : 0.1;
    y.pMax = y.pEnd = 10.0;
    y.screenPosition = 20;
    y.screenSize = 100;
    DataProcessorWaveSVGStripe stripe;
    stripe.setLimits(x, y);
    // With a tick of 1.0, a time stamp of 1005 lies 5 s after the trigger.
    stripe.xOrigin = 1000;
    return stripe;
}

std::vector<CoreDouble> baseline(uint64_t first, uint64_t count, double value = 5.0) {
    std::vector<CoreDouble> samples;
    for (uint64_t i = 0; i < count; ++i) {
        samples.push_back(CoreDouble{first + i, value});
    }
    return samples;
}

TEST(TrackingStripeTest, TheWindowTakesNeighboursWhileSparse) {
    struct Case {
        const char* name;
        std::vector<CoreDouble> samples;
        double end;
        std::size_t points;
        int32_t firstX;
    };
    // An end of 18 holds ticks 1000 to 1018, 19 samples, so one neighbour is added on each side;
    // the left one lies at -1 / 18 * 1000, about -56. An end of 19 holds 20 samples and takes
    // none. Samples on one side only, or at a single time, leave no points.
    const std::vector<Case> cases{
        {"19 inside and a neighbour on each side", baseline(900, 200), 18.0, 21, -56},
        {"20 inside and no neighbour", baseline(900, 200), 19.0, 20, 0},
        {"all before the window", baseline(900, 40), 19.0, 0, 0},
        {"all after it: the first alone", baseline(1060, 40), 19.0, 0, 0},
        {"one time stamp twice", {{1005, 1.0}, {1005, 2.0}}, 19.0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DataProcessorWaveSVGStripe stripe = stripePlot(0.0, c.end);
        fillTrackingStripe(stripe, c.samples, 1.0, 0.0, -1.0, 1.0);
        EXPECT_EQ(stripe.stripePoints().size(), c.points);
        if (c.points != 0) {
            EXPECT_EQ(stripe.stripePoints().front().x, c.firstX);
        }
    }
}

TEST(TrackingStripeTest, PointsCarryTheLevelAndBandAboveTheValue) {
    DataProcessorWaveSVGStripe stripe = stripePlot(-10.0, 10.0);
    fillTrackingStripe(stripe, {{995, 5.0}, {1000, 0.0}, {1005, 5.0}}, 1.0, 2.0, 1.5, 2.5);
    ASSERT_EQ(stripe.stripePoints().size(), 3u);
    const StripePoint& p = stripe.stripePoints().front();
    EXPECT_EQ(p.x, 250) << "5 s before the trigger of a 20 s window";
    EXPECT_EQ(p.y, 50);
    // Level and band are offsets from the sample's value: 5 + 2 is 7 of 10, or 70 pixels; 5 + 1.5
    // gives 65 and 5 + 2.5 gives 75.
    EXPECT_EQ(p.levelY, 70);
    EXPECT_EQ(p.lowY, 65);
    EXPECT_EQ(p.highY, 75);

    // NaN switches the level and the band off, and the points then carry kNoLevel in their place.
    fillTrackingStripe(stripe, {{995, 5.0}, {1005, 5.0}}, 1.0, NAN, NAN, NAN);
    ASSERT_EQ(stripe.stripePoints().size(), 2u);
    EXPECT_EQ(stripe.stripePoints().front().levelY, StripePoint::kNoLevel);
    EXPECT_EQ(stripe.stripePoints().front().lowY, StripePoint::kNoLevel);

    // A value of 0 has no place on a logarithmic axis; its neighbours still do.
    DataProcessorWaveSVGStripe logarithmic = stripePlot(-10.0, 10.0, mappingLog);
    fillTrackingStripe(logarithmic, {{995, 5.0}, {1000, 0.0}, {1005, 5.0}}, 1.0, NAN, NAN, NAN);
    EXPECT_EQ(logarithmic.stripePoints().size(), 2u);
}

TEST(TrackingStripeTest, OnlyAChangedTickMarksTheStripeChanged) {
    DataProcessorWaveSVGStripe stripe = stripePlot(0.0, 19.0);
    fillTrackingStripe(stripe, baseline(990, 40), 1.0, 0.0, 0.0, 0.0);
    // The setup has already raised the flags, so they are cleared to see what the next fill does
    // alone.
    stripe.xChanged = stripe.yChanged = stripe.changed = false;
    fillTrackingStripe(stripe, baseline(990, 40), 1.0, 0.0, 0.0, 0.0);
    EXPECT_FALSE(stripe.changed);
    // Half the tick length moves the same samples to other pixels, which counts as a change on
    // both axes.
    fillTrackingStripe(stripe, baseline(990, 40), 0.5, 0.0, 0.0, 0.0);
    EXPECT_TRUE(stripe.changed && stripe.xChanged && stripe.yChanged);
}

TEST(TrackingStripeTest, RendersTheBandTheDashedValueAndTheLevel) {
    DataProcessorWaveSVGStripe stripe = stripePlot(-10.0, 10.0);
    fillTrackingStripe(stripe, {{995, 5.0}, {1005, 6.0}}, 1.0, 2.0, 1.0, 3.0);
    std::ostringstream out;
    // The value 5 is 50 pixels high and lands on row 120 - 50 = 70; with the level of 2 it is row
    // 50. The band runs along its low edge and back along the high one, one pixel wider on each
    // side: rows 60 and 40 become 61 and 39.
    stripe.render(out);
    // x: 100 + 250 and 100 + 750; rows from the bottom at 120.
    EXPECT_EQ(out.str(),
              "<polyline class=\"stripe-band\" "
              "points=\"350,61,850,51,850,29,350,39\" />"
              "<polyline class=\"stripe-trace\" opacity=\"0.5\" stroke-width=\"1\" fill=\"none\" "
              "stroke-dasharray=\"5,5\" "
              "points=\"350,70,850,60\" />"
              "<polyline class=\"stripe-trace\" opacity=\"0.25\" stroke-width=\"2\" fill=\"none\" "
              "points=\"350,50,850,40\" />");

    fillTrackingStripe(stripe, {{995, 5.0}, {1005, 6.0}}, 1.0, NAN, NAN, NAN);
    std::ostringstream bare;
    stripe.render(bare);
    EXPECT_EQ(bare.str().find("fill-opacity"), std::string::npos);
    // An opacity of 0.25 belongs to the level line, so its absence shows that no level was drawn.
    EXPECT_EQ(bare.str().find("opacity=\"0.25\""), std::string::npos);

    // Filling with no samples must drop the two old points, and a stripe without points writes
    // nothing.
    fillTrackingStripe(stripe, {}, 1.0, NAN, NAN, NAN);
    std::ostringstream empty;
    stripe.render(empty);
    EXPECT_EQ(empty.str(), "");
}

}  // namespace
}  // namespace kelvor
