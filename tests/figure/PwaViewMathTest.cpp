// The shared arithmetic of the PWA views: the spectrum range, the harmonic of a width, the bound of the
// harmonic count, the time range and the copied width, with the values a wave of frequency 0 brings.
#include "figure/PwaViewMath.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

namespace kelvor::test {
namespace {

constexpr double kNotANumber = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

TEST(PwaViewMathTest, FftRangeFollowsFrequencyHarmonicsAndBins) {
    struct Case {
        double f;
        int64_t bins;
        int64_t harmonics;
        double maxFrequency;
        uint64_t count;
    };
    const std::vector<Case> cases = {
        {1e6, 1024, 32, 31e6, 31},
        // 31 f exceeds 9e8 Hz: the highest multiple of f below it.
        {1e8, 1024, 32, 9e8, 9},
        // Half the bins bound the count.
        {1e6, 40, 32, 31e6, 20},
        // A harmonic count of 1 or less still shows the fundamental.
        {1e3, 1024, 1, 1e3, 1},
        // No harmonic lies below 9e8 Hz.
        {1e9, 1024, 32, 1e9, 1},
        // No usable frequency yet: (0, 1) and harmonic 1, never a NaN.
        {0.0, 1024, 32, 1.0, 1},
        {-5.0, 1024, 32, 1.0, 1},
        {kNotANumber, 1024, 32, 1.0, 1},
        {kInfinity, 1024, 32, 1.0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "f " << c.f << " bins " << c.bins << " harmonics " << c.harmonics);
        const pwa::FftRange range = pwa::fftRange(c.f, c.bins, c.harmonics);
        EXPECT_DOUBLE_EQ(range.maxFrequency, c.maxFrequency);
        EXPECT_EQ(range.harmonicCount, c.count);
    }
}

TEST(PwaViewMathTest, HarmonicOfWidthSnapsAndRefusesEmptyWidths) {
    struct Case {
        double width;
        std::optional<int64_t> harmonic;
    };
    const std::vector<Case> cases = {
        {100.0, 3}, {120.0, 3}, {360.0, 1}, {720.0, 1}, {1e-12, 360000000000000},
        // A width of 0 (or less) used to ask the instrument for harmonic 3.6e14.
        {0.0, std::nullopt}, {-10.0, std::nullopt}, {kNotANumber, std::nullopt}, {kInfinity, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        EXPECT_EQ(pwa::harmonicOfWidth(c.width), c.harmonic);
    }
}

// The bound that the harmonic control is corrected to is a fixed point: a second correction changes
// nothing, also for waves of fewer than 4 bins, where the two bounds cross.
TEST(PwaViewMathTest, MaxFftHarmonicsSettlesInOneCorrection) {
    struct Case {
        int64_t requested;
        int64_t bins;
        int64_t expected;
    };
    const std::vector<Case> cases = {{1, 1024, 2}, {600, 1024, 512}, {32, 1024, 32},
                                     {32, 3, 2},   {1, 2, 2},         {5, 0, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.requested << " of " << c.bins);
        const int64_t once = pwa::clampMaxFftHarmonics(c.requested, c.bins);
        EXPECT_EQ(once, c.expected);
        EXPECT_EQ(pwa::clampMaxFftHarmonics(once, c.bins), once);
    }
}

TEST(PwaViewMathTest, TimeRangeNeedsAUsableFrequencyAndWindow) {
    const auto range = pwa::timeRange(90.0, 360.0, 1000.0);
    EXPECT_DOUBLE_EQ(range.first, 0.00025);
    EXPECT_DOUBLE_EQ(range.second, 0.00125);
    for (const double f : {0.0, -1.0, kNotANumber, kInfinity}) {
        SCOPED_TRACE(f);
        EXPECT_EQ(pwa::timeRange(90.0, 360.0, f), (std::pair{0.0, 1.0}));
        EXPECT_TRUE(std::isnan(pwa::secondsOfDegrees(90.0, f)));
    }
    // A window of no width has no range to show.
    EXPECT_EQ(pwa::timeRange(90.0, 0.0, 1000.0), (std::pair{0.0, 1.0}));
}

TEST(PwaViewMathTest, CopiedWidthRoundsReducesAndWraps) {
    struct Case {
        double width;
        double current;
        std::optional<double> copied;
    };
    const std::vector<Case> cases = {
        {90.2, 360.0, 90.0}, {120.5, 360.0, 121.0}, {0.6, 360.0, 0.6},
        // The current width is kept as it is, unrounded.
        {90.2, 90.2, 90.2},
        {370.0, 360.0, 10.0}, {400.0, 360.0, 40.0},
        // A full period reduces to nothing: a full period again, never a width of 0.
        {720.0, 360.0, 360.0}, {-30.0, 360.0, 330.0},
        {kNotANumber, 360.0, std::nullopt}, {kInfinity, 360.0, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        EXPECT_EQ(pwa::copiedWidth(c.width, c.current), c.copied);
    }
}

TEST(PwaViewMathTest, SamplesAndPhasesOfTheGate) {
    EXPECT_EQ(pwa::samplesOfSeconds(1e-7), 180);
    EXPECT_EQ(pwa::samplesOfSeconds(5e-7), 900);
    // 36 degrees of a 10 kHz period.
    EXPECT_EQ(pwa::samplesOfSeconds(36.0 / 360.0 / 1e4), 18000);
    EXPECT_EQ(pwa::samplesOfSeconds(kNotANumber), std::nullopt);
    EXPECT_EQ(pwa::samplesOfSeconds(1e20), std::nullopt);
    EXPECT_DOUBLE_EQ(pwa::reducedPhase(450.0), 90.0);
    EXPECT_DOUBLE_EQ(pwa::reducedPhase(-30.0), -30.0);
    EXPECT_DOUBLE_EQ(pwa::reducedPhase(360.0), 360.0);
}

}  // namespace
}  // namespace kelvor::test
