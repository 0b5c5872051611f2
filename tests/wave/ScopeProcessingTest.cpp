/*
 * Checks how a raw 16-bit scope shot becomes plot points: scaled, shifted onto the trigger and
 * averaged, or turned into a spectrum. Small helpers build the properties and settings for
 * processScopeShot, and rawPoints reads the outcome back as (x, y) pairs. A ProcessedScopeShot
 * carries the running average from one call to the next, so passing the same object twice makes
 * the order of calls matter. The resamplers, the FFT length and the complex spectrum are also
 * driven directly, without a shot.
 */
#include "wave/ScopeResamplers.hpp"
#include "wave/ScopeShotProcessing.hpp"
#include "wave/ScopeFft.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace kelvor {
namespace {

// The resampler keeps its own position, and each next() gives the output for the following sample,
// so the loop calls it once per input sample.
template <class Resampler>
std::vector<float> resampleAll(const std::vector<float>& samples, float shift) {
    Resampler resampler(samples, shift);
    std::vector<float> out;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        out.push_back(resampler.next());
    }
    return out;
}

// For the ramp shifted by 0.5, output 3 lies at position 3.5, past the last sample, so the segment
// from 2 to 3 is drawn on to 3.5. With -0.25, output 0 is found by drawing the first segment
// backwards. A single sample has no segment and comes out unchanged.
TEST(ScopeResamplerTest, OutputIFollowsPositionIPlusShiftAndExtendsTheEndSegments) {
    struct Case {
        const char* name;
        std::vector<float> samples;
        float shift;
        std::vector<float> linear;
        std::vector<float> cubic;
    };
    const std::vector<Case> cases = {
        {"ramp shifted forward", {0, 1, 2, 3}, 0.5F, {0.5F, 1.5F, 2.5F, 3.5F}, {0.5F, 1.5F, 2.5F, 3.5F}},
        {"ramp shifted back", {0, 1, 2, 3}, -0.25F, {-0.25F, 0.75F, 1.75F, 2.75F}, {-0.25F, 0.75F, 1.75F, 2.75F}},
        {"no shift passes through", {3, -1, 7}, 0.0F, {3, -1, 7}, {3, -1, 7}},
        // Two samples have no second difference: the cubic resampler draws the line (it read past the end).
        {"two samples", {1, 3}, 0.5F, {2, 4}, {2, 4}},
        {"one sample", {5}, 0.5F, {5}, {5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto linear = resampleAll<LinearResampler<float>>(c.samples, c.shift);
        const auto cubic = resampleAll<CubicResampler<float>>(c.samples, c.shift);
        for (std::size_t i = 0; i < c.samples.size(); ++i) {
            EXPECT_NEAR(linear[i], c.linear[i], 1e-6) << i;
            EXPECT_NEAR(cubic[i], c.cubic[i], 1e-6) << i;
        }
    }
}

TEST(ScopeResamplerTest, CubicKeepsTheShapeOfAStep) {
    // A step: the shape-preserving slopes neither overshoot nor ring.
    const std::vector<float> step = {0, 0, 0, 1, 1, 1};
    const auto out = resampleAll<CubicResampler<float>>(step, 0.5F);
    for (float v : out) {
        EXPECT_GE(v, 0.0F);
        EXPECT_LE(v, 1.0F);
    }
    EXPECT_NEAR(out[2], 0.5F, 1e-6);
}

TEST(ScopeResamplerTest, EndSlopes) {
    EXPECT_FLOAT_EQ(pchipEndSlope(1.0F, -0.1F), 1.55F);
    EXPECT_FLOAT_EQ(pchipEndSlope(1.0F, -5.0F), 3.0F);
    EXPECT_FLOAT_EQ(pchipEndSlope(1.0F, 4.0F), 0.0F);
}

ScopeShotProcessingProps timeProps(int32_t averaging = 1) {
    ScopeShotProcessingProps props;
    props.clockPeriod = 1e-9;
    props.dt = 10e-9;
    props.scale = 0.5F;
    props.offset = 1.0;
    props.triggerDelay = 0.0F;
    props.averagingCount = averaging;
    return props;
}

std::vector<std::pair<double, float>> rawPoints(const ProcessedScopeShot& result) {
    std::vector<std::pair<double, float>> points;
    const auto& raw = result.points.raw();
    for (std::size_t i = 0; i < raw.size(); ++i) {
        points.emplace_back(raw.at(i).x, raw.at(i).y);
    }
    return points;
}

TEST(ScopeShotProcessingTest, TimeTraceWithoutAveragingIsTheScaledShotFromTheTrigger) {
    const std::vector<int16_t> shot = {0, 2, 4, -2};
    ScopeShotProcessingProps props = timeProps();
    // A delay of 20 ns puts the trigger on sample 2, so the points lie at -20, -10, 0 and 10 ns.
    props.triggerDelay = 20e-9F;
    ProcessedScopeShot result;
    processScopeShot(shot, props, DataProcessorParameters{}, result);
    EXPECT_EQ(result.pointCount, 4u);
    EXPECT_EQ(result.yScale, 1.0);
    const auto points = rawPoints(result);
    ASSERT_EQ(points.size(), 4u);
    const std::vector<float> values = {1.0F, 2.0F, 3.0F, 0.0F};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_NEAR(points[i].first, static_cast<double>(i) * 10e-9 - 20e-9, 1e-15) << i;
        EXPECT_EQ(points[i].second, values[i]) << i;
    }
    EXPECT_TRUE(result.yRangeValid);
    EXPECT_EQ(result.yMin, 0.0);
    EXPECT_EQ(result.yMax, 3.0);
    EXPECT_NEAR(result.xStart, -20e-9, 1e-15);
    // The range ends one sample interval after the last point, at 20 ns rather than 10 ns.
    EXPECT_NEAR(result.xEnd, 40e-9 - 20e-9, 1e-15);
}

// Averaging point by point needs every shot on the same grid relative to its trigger. The delay of
// 13 ns is 1.3 samples, so output i is read at position i + 0.3. Output 1 then has x = 10 - 13 + 3
// = 0 ns, exactly on the trigger.
TEST(ScopeShotProcessingTest, AveragingAlignsTheShotOnTheTriggerAndAveragesPointByPoint) {
    const std::vector<int16_t> ramp = {0, 10, 20, 30, 40};
    ScopeShotProcessingProps props = timeProps(3);
    props.scale = 1.0F;
    props.offset = 0.0;
    // The trigger lies 0.3 samples (3 ticks of 10) after sample 1.
    props.triggerDelay = static_cast<float>(13e-9);
    ProcessedScopeShot result;
    processScopeShot(ramp, props, DataProcessorParameters{}, result);
    EXPECT_TRUE(result.averagingRestarted);
    const auto first = rawPoints(result);
    ASSERT_EQ(first.size(), 5u);
    EXPECT_NEAR(first[1].second, 13.0F, 1e-4) << "resampled 0.3 samples on";
    EXPECT_NEAR(first[1].first, 10e-9 - 13e-9 + 3e-9, 1e-15) << "the position corrected by dt x 0.3";

    // Output 1 of this ramp is 33; half of it plus half of the earlier 13 makes 23. The last
    // output extends the ramp to 63, and yMax keeps that value although the averaged point is 53.
    const std::vector<int16_t> raised = {20, 30, 40, 50, 60};
    processScopeShot(raised, props, DataProcessorParameters{}, result);
    EXPECT_FALSE(result.averagingRestarted);
    // alpha 0.5 for a count of 3.
    EXPECT_NEAR(rawPoints(result)[1].second, 23.0F, 1e-4);
    EXPECT_EQ(result.yMax, 63.0) << "the range is of the values before averaging";
}

// Both shots go into the same result, so the history has to follow the change of length. Capacity
// is checked besides size because resizing a vector to fewer elements does not release its memory.
TEST(ScopeShotProcessingTest, TheAverageGivesBackTheRoomOfALongerShot) {
    ProcessedScopeShot result;
    processScopeShot(std::vector<int16_t>(20000, 1), timeProps(4), DataProcessorParameters{}, result);
    ASSERT_EQ(result.averager.history().size(), 20000u);
    processScopeShot(std::vector<int16_t>(100, 1), timeProps(4), DataProcessorParameters{}, result);
    EXPECT_EQ(result.averager.history().size(), 100u);
    EXPECT_LT(result.averager.history().capacity(), 20000u);
}

TEST(ScopeShotProcessingTest, ASampleIntervalBelowOneTickDoesNotShiftTheShot) {
    // floor(dt / clock + 0.5) is 0: the trigger cannot be placed on the sample grid (a division by zero).
    const std::vector<int16_t> shot = {1, 2, 3};
    ScopeShotProcessingProps props = timeProps(4);
    props.clockPeriod = 1e-6;
    props.triggerDelay = 3e-6F;
    ProcessedScopeShot result;
    processScopeShot(shot, props, DataProcessorParameters{}, result);
    for (const auto& [x, y] : rawPoints(result)) {
        EXPECT_TRUE(std::isfinite(x));
        EXPECT_TRUE(std::isfinite(y));
    }
    EXPECT_EQ(scopeTicksPerSample(NAN, 1e-9), 0u);
    EXPECT_EQ(scopeTicksPerSample(4e-10, 1e-9), 0u);
    EXPECT_EQ(scopeTicksPerSample(10e-9, 1e-9), 10u);
}

// The count follows the shot's length even when no points are made, so a non-zero pointCount does
// not prove that there are points to read.
TEST(ScopeShotProcessingTest, ResamplerSelectionOutsideTheTwoGivesACountWithoutPoints) {
    ScopeShotProcessingProps props = timeProps(3);
    props.resampler = 2;
    ProcessedScopeShot result;
    processScopeShot(std::vector<int16_t>{1, 2, 3}, props, DataProcessorParameters{}, result);
    EXPECT_EQ(result.pointCount, 3u);
    EXPECT_TRUE(result.points.empty());
}

DataProcessorParameters spectrumSettings(int32_t window, bool power, bool density) {
    DataProcessorParameters settings;
    settings.fftMode = true;
    settings.fftWindow = window;
    settings.fftPower = power;
    settings.fftDensity = density;
    settings.densityBandwidth = 2.0;
    return settings;
}

TEST(ScopeShotProcessingTest, SpectrumTransformsTheWholeShotAndDoublesAllButBinZero) {
    std::vector<int16_t> constant(1000, 100);
    ScopeShotProcessingProps props = timeProps();
    props.scale = 1.0F;
    props.offset = 0.0;
    ProcessedScopeShot result;
    processScopeShot(constant, props, spectrumSettings(0, false, false), result);
    EXPECT_EQ(result.pointCount, 500u);
    // 0.5 / 500 is one over the 1000 samples. Bin 0 comes out at the constant itself, which shows
    // that it is not doubled.
    EXPECT_DOUBLE_EQ(result.yScale, 0.5 / 500.0);
    const auto points = rawPoints(result);
    ASSERT_EQ(points.size(), 500u);
    // A constant of 100 over 1000 points: bin 0 holds 100000, and times yScale 100 for the plot.
    EXPECT_NEAR(points[0].second * result.yScale, 100.0, 1e-3);
    EXPECT_NEAR(points[1].second, 0.0, 1e-3);
    // 1 / (1000 x 10 ns) is 100 kHz, so bin 5 lies at 500 kHz and the range ends at 50 MHz, half
    // the sample rate.
    const double df = 1.0 / (1000 * props.dt);
    EXPECT_NEAR(points[5].first, 5 * df, 1e-6) << "the bins are 1 / (length x dt) apart";
    EXPECT_EQ(result.xStart, 0.0);
    EXPECT_NEAR(result.xEnd, 0.5 / props.dt, 1e-3);

    props.linearXAxis = false;
    processScopeShot(constant, props, spectrumSettings(0, false, false), result);
    EXPECT_NEAR(result.xStart, df, 1e-6) << "a logarithmic axis starts at the first bin";

    ProcessedScopeShot single;
    processScopeShot(std::vector<int16_t>{5}, props, spectrumSettings(1, false, false), single);
    EXPECT_EQ(single.pointCount, 0u);
    EXPECT_TRUE(single.points.empty());
}

TEST(ScopeShotProcessingTest, PowerAndDensityFollowTheWindowsNoiseBandwidth) {
    // Exactly 64 periods fit into the 4096 samples, so the sine peaks on bin 64, where binValue
    // reads it.
    std::vector<int16_t> sine(4096);
    for (std::size_t i = 0; i < sine.size(); ++i) {
        sine[i] = static_cast<int16_t>(std::lround(10000 * std::sin(2 * std::numbers::pi * 64 * i / 4096.0)));
    }
    ScopeShotProcessingProps props = timeProps();
    props.scale = 1.0F;
    props.offset = 0.0;
    const auto binValue = [&](bool power, bool density) {
        ProcessedScopeShot result;
        processScopeShot(sine, props, spectrumSettings(1, power, density), result);
        return static_cast<double>(rawPoints(result)[64].second);
    };
    const double amplitude = binValue(false, false);
    // The product is 3. Density divides a power by 3 but an amplitude by the root of 3, since an
    // amplitude is the root of a power.
    const double bandwidth = 1.5 * 2.0;
    EXPECT_NEAR(binValue(true, false), amplitude * amplitude, amplitude * amplitude * 1e-6);
    EXPECT_NEAR(binValue(false, true), amplitude / std::sqrt(bandwidth), amplitude * 1e-6);
    EXPECT_NEAR(binValue(true, true), amplitude * amplitude / bandwidth, amplitude * amplitude * 1e-6);
}

TEST(ScopeShotProcessingTest, UnknownWindowRaises) {
    ProcessedScopeShot result;
    EXPECT_THROW(processScopeShot(std::vector<int16_t>(8, 1), timeProps(), spectrumSettings(4, false, false), result),
                 std::exception);
}

// The 1000 points are cut to 512, a power of two, whereas the shot spectrum above uses all of its
// 1000 samples. The phase makes 3 full turns in 512 points, so the signal adds up to 512 in bin 3
// and leaves bin 4 empty.
TEST(ScopeSpectrumTest, ComplexPointsAreTransformedWithoutWindow) {
    std::vector<std::complex<double>> points(1000);
    for (std::size_t i = 0; i < points.size(); ++i) {
        const double phase = 2 * std::numbers::pi * 3 * static_cast<double>(i) / 512.0;
        points[i] = {std::cos(phase), std::sin(phase)};
    }
    const ComplexSpectrum spectrum = computeComplexSpectrum(points);
    EXPECT_EQ(spectrum.fftLength, 512u);
    EXPECT_EQ(spectrum.binCount, 256u);
    ASSERT_EQ(spectrum.output.size(), 512u);
    EXPECT_NEAR(std::abs(spectrum.output[3]), 512.0, 1e-3);
    EXPECT_NEAR(std::abs(spectrum.output[4]), 0.0, 1e-3);
    EXPECT_EQ(scopeFFTLength(0), 0u);
    EXPECT_EQ(scopeFFTLength(uint64_t{1} << 30), uint64_t{1} << 24);
}

}  // namespace
}  // namespace kelvor
