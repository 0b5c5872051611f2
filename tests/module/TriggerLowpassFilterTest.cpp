/*
 * Checks a second-order low-pass filter that learns its sample interval from the time stamps. The
 * coefficients are compared with reference designs, then step() is fed evenly spaced samples to
 * count how many outputs are held back after the start, a bandwidth change and a gap. The filter
 * is given a pointer to the bandwidth, so changing the test's variable is enough to make it
 * redesign and settle again.
 */
#include "module/TriggerLowpassFilter.hpp"

#include <gtest/gtest.h>

#include <array>

namespace kelvor {
namespace {

TEST(TriggerLowpassCoefficients, EqualSecondOrderButterworthDesigns) {
    struct Case {
        double c;
        std::array<double, 3> b;
        std::array<double, 3> a;
    };
    // scipy.signal.butter(2, c)
    const Case cases[] = {
        {0.02, {0.0009446918438401507, 0.0018893836876803015, 0.0009446918438401507},
         {1.0, -1.911197067426073, 0.9149758348014336}},
        {0.1, {0.020083365564211236, 0.04016673112842247, 0.020083365564211236},
         {1.0, -1.5610180758007182, 0.6413515380575631}},
        {0.5, {0.2928932188134525, 0.585786437626905, 0.2928932188134525}, {1.0, 0.0, 0.1715728752538099}},
        {0.8, {0.6389455251590223, 1.2778910503180445, 0.6389455251590223},
         {1.0, 1.1429805025399007, 0.41280159809618844}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.c);
        LowpassCoefficients coefficients;
        coefficients.setButterworth(c.c);
        const std::array<double, 3> b{coefficients.b0, coefficients.b1, coefficients.b2};
        const std::array<double, 3> a{coefficients.a0, coefficients.a1, coefficients.a2};
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_NEAR(b[i], c.b[i], 1e-12);
            EXPECT_NEAR(a[i], c.a[i], 1e-12);
        }
        // The quotient is cut to an integer: 1 / 0.8 = 1.25 gives 1.
        EXPECT_EQ(coefficients.samplesPerCutoff, static_cast<uint64_t>(1.0 / c.c));
    }
    LowpassCoefficients untouched;
    untouched.setButterworth(0.0);
    EXPECT_EQ(untouched.b0, 0.0);
}

// Samples at 1 kHz on the 210 MHz clock.
constexpr uint64_t kInterval = 210000;
// 210000 ticks at 210 MHz are 1 ms, so the Nyquist frequency is 500 Hz.
constexpr double kClockPeriod = 1.0 / 210e6;

// Feeds samples at the interval from `first` on; returns the index of the first valid output or -1.
int firstValid(TriggerLowpassFilter& filter, uint64_t& t, int samples, double value = 1.0) {
    for (int i = 0; i < samples; ++i) {
        // t belongs to the caller, so a later call goes on from the last time stamp without a gap.
        t += kInterval;
        if (filter.step(value, t)) {
            return i;
        }
    }
    return -1;
}

TEST(TriggerLowpassFilter, SettlesForItsDesignAndRestartsOnChangesAndGaps) {
    double bandwidth = 1000.0;  // above 0.8 Nyquist: clamped
    TriggerLowpassFilter filter(kClockPeriod, &bandwidth);
    uint64_t t = 0;
    // The first sample only teaches the interval.
    EXPECT_EQ(firstValid(filter, t, 20), 7);
    EXPECT_EQ(filter.settleSamples(), 5u);
    EXPECT_EQ(filter.coefficients().samplesPerCutoff, 1u);

    bandwidth = 10.0;
    // 10 Hz of 500 Hz is a cutoff of 0.02, hence 50 samples per cutoff. The interval is already
    // known, so the samples held back are 50 + 1, against 5 + 2 at the start.
    EXPECT_EQ(firstValid(filter, t, 100), 51);
    EXPECT_EQ(filter.coefficients().samplesPerCutoff, 50u);
    EXPECT_EQ(filter.settleSamples(), 50u);
    EXPECT_EQ(filter.traceDecimation(), 12u);

    t += kInterval;  // a lost sample: its own and the next interval differ, both samples are rejected
    // The two rejected samples come on top of the 51 held back before.
    EXPECT_EQ(firstValid(filter, t, 100), 53);
}

TEST(TriggerLowpassFilter, ZeroBandwidthPassesSamplesAndAConstantSettlesToItself) {
    double bandwidth = 0.0;
    TriggerLowpassFilter filter(kClockPeriod, &bandwidth);
    EXPECT_TRUE(filter.step(3.5, 7));
    EXPECT_EQ(filter.y1(), 3.5);
    EXPECT_EQ(filter.traceCounter(), 0u);

    bandwidth = 50.0;
    uint64_t t = 1000;
    ASSERT_GE(firstValid(filter, t, 100, 2.0), 0);
    for (int i = 0; i < 200; ++i) {
        t += kInterval;
        // At a cutoff of 0.1 about 10 samples make one cutoff period, so 200 more leave the
        // start-up transient far behind.
        filter.step(2.0, t);
    }
    EXPECT_NEAR(filter.y1(), 2.0, 1e-9);
}

}  // namespace
}  // namespace kelvor
