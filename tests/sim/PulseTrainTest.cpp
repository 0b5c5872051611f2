// The pulse train that the boxcars and PWAs see: its mean over any window, its PWA bins and the boxcar's
// gate minus baseline.
#include "sim/PulseTrain.hpp"

#include <gtest/gtest.h>

#include <numbers>
#include <vector>

namespace kelvor::test {
namespace {

// Duty 10 %: 1 V above a 0.2 V baseline from 40 to 76 degrees.
SimPulseTrain tenPercentTrain() {
    SimPulseTrain train;
    train.enabled = true;
    train.duty = 0.1;
    train.amplitude = 1.0;
    train.baseline = 0.2;
    train.phase = 40.0;
    return train;
}

TEST(PulseTrainTest, MeanOverWindowsInAndAcrossPeriods) {
    const SimPulseTrain train = tenPercentTrain();
    struct Case {
        double start;
        double width;
        double mean;
    };
    const std::vector<Case> cases = {
        {40.0, 36.0, 1.2},         // the pulse exactly
        {100.0, 36.0, 0.2},        // off it
        {22.0, 36.0, 0.7},         // half on it
        {400.0, 36.0, 1.2},        // the next period
        {-320.0, 36.0, 1.2},       // the one before
        {0.0, 360.0, 0.3},         // a whole period: the duty cycle
        {10.0, 720.0, 0.3},        // two of them, anywhere
        {50.0, 0.0, 1.2},          // a point on the pulse
        {76.0, 0.0, 0.2},          // its falling edge is off it
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << " + " << c.width);
        EXPECT_NEAR(train.mean(c.start, c.width), c.mean, 1e-12);
    }
}

TEST(PulseTrainTest, BinsCoverTheAnalysedPeriodFromTheShift) {
    const SimPulseTrain train = tenPercentTrain();
    const std::vector<QOPwaSample> bins = pulseBins(train, 0.0, 1.0, 1000, 7);
    ASSERT_EQ(bins.size(), 1000u);
    int on = 0;
    for (const QOPwaSample& bin : bins) {
        on += bin.x > 0.7 ? 1 : 0;
        EXPECT_EQ(bin.countBin, 7u);
    }
    // 36 degrees of 0.36 degree bins from 40 degrees: the bins at the edges hold the share they cover.
    EXPECT_EQ(on, 100);
    EXPECT_NEAR(bins[111].binPhase, 111 * 0.36 * std::numbers::pi / 180.0, 1e-12);
    EXPECT_NEAR(bins[110].x, 0.2, 1e-12);
    EXPECT_NEAR(bins[111].x, 0.2 + 0.32 / 0.36, 1e-12);
    EXPECT_NEAR(bins[112].x, 1.2, 1e-12);
    EXPECT_NEAR(bins[211].x, 0.2 + 0.04 / 0.36, 1e-12);
    EXPECT_NEAR(bins[212].x, 0.2, 1e-12);
    // The second harmonic shows half the period from the shift on.
    const std::vector<QOPwaSample> half = pulseBins(train, 180.0, 2.0, 100, 1);
    EXPECT_NEAR(half.back().binPhase, (180.0 + 99 * 1.8) * std::numbers::pi / 180.0, 1e-12);
}

TEST(PulseTrainTest, BoxcarTakesTheBaselineWindowOff) {
    const SimPulseTrain train = tenPercentTrain();
    const double f = 1e4;
    // 36 degrees at 10 kHz.
    const double gate = 1e-5;
    EXPECT_NEAR(boxcarOutput(train, f, 40.0, gate, true, 200.0), 1.0, 1e-9);
    EXPECT_NEAR(boxcarOutput(train, f, 200.0, gate, true, 250.0), 0.0, 1e-9);
    EXPECT_NEAR(boxcarOutput(train, f, 40.0, gate, false, 200.0), 1.2, 1e-9);
    // A gate twice the pulse's width sees half of it.
    EXPECT_NEAR(boxcarOutput(train, f, 40.0, 2 * gate, true, 200.0), 0.5, 1e-9);
}

}  // namespace
}  // namespace kelvor::test
