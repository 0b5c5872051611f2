/*
 * Checks how the points of a sweep are spaced, ordered and given their filter settings. sweepGrid
 * makes the values, buildScanOrder and applyScanMode arrange them, and preparePoints works out
 * time constant, bandwidth, settling and averaging time for each point. The tables in SweepPoints
 * are parallel, so one index has to mean the same point in each of them after a rearrangement.
 * fastAutoPlan supplies the plan that both preparePoints tests start from.
 */
#include "module/SweepPoints.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "module/SweepLimits.hpp"

namespace kelvor {
namespace {

TEST(SweepPoints, ScanOrdersVisitEveryPointOnce) {
    struct Case {
        uint64_t count;
        int64_t scan;
        std::vector<uint64_t> order;
    };
    // Scan 1 halves its stride as it goes: with 10 points it takes 7, then 3, then 1, 5 and 9 at
    // stride 4, then the even indices at stride 2. Scans 0, 2 and 9 give plain ascending order
    // here.
    const Case cases[] = {
        {10, 1, {7, 3, 1, 5, 9, 0, 2, 4, 6, 8}},
        {2, 1, {1, 0}},
        {7, 1, {3, 1, 5, 0, 2, 4, 6}},
        {4, 0, {0, 1, 2, 3}},
        {4, 2, {0, 1, 2, 3}},
        {4, 9, {0, 1, 2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.count << " points, scan " << c.scan);
        EXPECT_EQ(buildScanOrder(c.count, c.scan), c.order);
    }
    // Large binary scans still visit each point exactly once.
    std::vector<uint64_t> order = buildScanOrder(100000, 1);
    std::sort(order.begin(), order.end());
    for (uint64_t i = 0; i < order.size(); ++i) {
        ASSERT_EQ(order[i], i);
    }
}

TEST(SweepPoints, BidirectionalAndReverseScansRearrangeEveryTable) {
    SweepPoints up;
    up.grid = {1, 2, 3};
    up.bandwidth = {10, 20, 30};
    up.timeconstant = {0.1, 0.2, 0.3};
    up.settling = {1, 2, 3};
    up.sinc = {1, 0, 0};
    up.averagingTc = {4, 5, 6};
    SweepPoints both = up;
    applyScanMode(both, 2);
    // The way back is appended mirrored, so the turning point 3 occurs twice and three points
    // become six.
    EXPECT_EQ(both.grid, (std::vector<double>{1, 2, 3, 3, 2, 1}));
    EXPECT_EQ(both.sinc, (std::vector<uint8_t>{1, 0, 0, 0, 0, 1}));
    EXPECT_EQ(both.averagingTc, (std::vector<double>{4, 5, 6, 6, 5, 4}));
    SweepPoints down = up;
    applyScanMode(down, 3);
    EXPECT_EQ(down.grid, (std::vector<double>{3, 2, 1}));
    EXPECT_EQ(down.settling, (std::vector<double>{3, 2, 1}));
}

TEST(SweepPoints, LinearAndLogarithmicGrids) {
    EXPECT_EQ(sweepGrid(0.0, 10.0, 5, false), (std::vector<double>{0, 2.5, 5, 7.5, 10}));
    const std::vector<double> decades = sweepGrid(1.0, 1000.0, 4, true);
    for (std::size_t i = 0; i < decades.size(); ++i) {
        EXPECT_NEAR(decades[i], std::pow(10.0, static_cast<double>(i)), 1e-12 * decades[i]);
    }
    // A log grid from 0 starts at 1e-15.
    EXPECT_DOUBLE_EQ(sweepGrid(0.0, 1.0, 3, true).front(), 1e-15);
}

PointPlan fastAutoPlan() {
    PointPlan plan;
    plan.fast = true;
    plan.bandwidthControl = 2;
    plan.order = 3;
    plan.omegaRatio = 1e9;
    // Limits of 1e9 lie far above the bandwidths of 50 to 100 wanted below, so the spacing of the
    // points decides.
    for (double& limit : plan.bandwidthLimit) {
        limit = 1e9;
    }
    plan.settlingFactor = 8.0;
    return plan;
}

TEST(SweepPoints, AutoBandwidthIsHalfTheDistanceToTheNeighbour) {
    const HwTimeConstant rules(DEVICE_FAMILY_KX2);
    const PreparedPoints prepared = preparePoints({1000.0, 1100.0, 1300.0}, fastAutoPlan(), rules);
    const DemodulatorFilter filter(3);
    // The nearer neighbour counts: 1100 is 100 away from 1000 and 200 away from 1300, so it wants
    // 100 / 2 = 50, while 1300 has only the distance of 200 and wants 100.
    const double wanted[] = {50.0, 50.0, 100.0};
    for (std::size_t l = 0; l < 3; ++l) {
        SCOPED_TRACE(l);
        // The time constant is the instrument's nearest to the wanted bandwidth's, and the bandwidth is the
        // one of that time constant.
        EXPECT_DOUBLE_EQ(prepared.points.timeconstant[l], rules.round(filter.convertTcNEBW(wanted[l])));
        EXPECT_DOUBLE_EQ(prepared.points.bandwidth[l], filter.convertTcNEBW(prepared.points.timeconstant[l]));
        EXPECT_NEAR(prepared.points.bandwidth[l], wanted[l], 0.01 * wanted[l]);
        EXPECT_DOUBLE_EQ(prepared.points.settling[l], 8.0 * prepared.points.timeconstant[l]);
        EXPECT_DOUBLE_EQ(prepared.points.averagingTc[l], prepared.points.timeconstant[l]);
    }
}

TEST(SweepPoints, PointsNearZeroFrequencyLastNoLongerThanTheCap) {
    PointPlan plan = fastAutoPlan();
    plan.sincFilter = true;
    plan.boxcarTracks = true;
    plan.boxcarPeriods = 10.0;
    const HwTimeConstant rules(DEVICE_FAMILY_KX2);
    // The first grid point is 1e-15, where ten periods would last 1e16 seconds; the cap has to
    // bound that.
    const PreparedPoints prepared = preparePoints(sweepGrid(0.0, 100.0, 5, true), plan, rules);
    for (std::size_t l = 0; l < prepared.points.size(); ++l) {
        SCOPED_TRACE(l);
        EXPECT_TRUE(std::isfinite(prepared.points.settling[l]));
        EXPECT_LE(prepared.points.settling[l], kMaxPointSeconds);
        EXPECT_LE(prepared.points.averagingTc[l], kMaxPointSeconds);
    }
    EXPECT_EQ(prepared.points.sinc.front(), 1);
    // Each of the five points may take the cap for settling and averagingTcFactor times the cap
    // for averaging.
    EXPECT_LE(prepared.totalTime, 5 * kMaxPointSeconds * (1 + plan.averagingTcFactor));
}

}  // namespace
}  // namespace kelvor
