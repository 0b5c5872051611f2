/*
 * Checks scope shots turned into a time trend, spectra turned into plot points, and the raster
 * processor that draws points into an image. The converters write into a processor handed to them,
 * whose settings, limits and origin are set before the conversion. The raster tests fill the
 * processor's pyramid themselves, render into a layer and read back pixels and line intensity. The
 * image and the averages outlast a single render, so the order of restarting, filling and drawing
 * matters.
 */
#include "node/Data.hpp"
#include "plot/PNGCanvasSettings.hpp"
#include "wave/ConverterToWavePNG.hpp"
#include "wave/ConverterToWaveSVG.hpp"
#include "wave/DataProcessorWavePNG.hpp"
#include "wave/DataProcessorWaveSVGTimestamp.hpp"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace kelvor {
namespace {

// A shot of 4 samples per channel, channels 0 and 2, not interleaved, 10 ticks between samples.
qoScopeWave twoChannelShot(uint64_t first) {
    qoScopeWave wave;
    wave.firstSampleTimestamp = first;
    wave.timestamp = first + 40;
    // With a clock base of 1 this interval is 10 ticks, so the samples lie at first, first + 10,
    // first + 20 and first + 30.
    wave.dt = 10.0;
    wave.clockBase = 1.0;
    wave.channelCount = 2;
    wave.channelenable = {1, 0, 1, 0};
    wave.channelscaling = {1.0F, 1.0F, 0.5F, 1.0F};
    wave.channeloffset = {0.0, 0.0, 1.0, 0.0};
    wave.sampleFormat = 0;
    wave.sampleCount = 4;
    // The run of channel 0 comes first, then that of channel 2. With scaling 0.5 and offset 1 the
    // second reads 10 x 0.5 + 1 = 6, then 7, 8 and 9.
    wave.data16 = {0, 1, 2, 3, 10, 12, 14, 16};
    return wave;
}

std::unique_ptr<qoData<qoScopeWave>> scopeNode(std::vector<qoScopeWave> waves) {
    auto node = std::make_unique<qoData<qoScopeWave>>(1);
    node->clockBase = 1.0;
    node->addChunks(1);
    node->lastDataChunk().data = std::move(waves);
    return node;
}

std::vector<std::pair<uint64_t, double>> trend(qoData<qoScopeWave>& node, uint64_t channel, uint64_t origin) {
    DataProcessorWaveSVGTimestamp processor;
    processor.settings.historyLength = 1000.0;
    // The window ends at the origin and reaches back by the history length, so with an origin of
    // 200 a shot starting at tick 100 lies inside it.
    processor.xOrigin = origin;
    ConverterToWaveSVG converter(channel, &processor);
    node.accept(converter);
    std::vector<std::pair<uint64_t, double>> points;
    const auto& raw = processor.pyramid.raw();
    for (std::size_t i = 0; i < raw.size(); ++i) {
        points.emplace_back(raw.at(i).x, raw.at(i).y);
    }
    return points;
}

TEST(ScopeTrendTest, AChannelOfTheShotsBecomesATimeTrend) {
    auto node = scopeNode({twoChannelShot(100)});
    // Channel 2 is the second run: sample i at sampleCount + i, scaled by 0.5 and offset by 1.
    EXPECT_EQ(trend(*node, 2, 200),
              (std::vector<std::pair<uint64_t, double>>{{100, 6.0}, {110, 7.0}, {120, 8.0}, {130, 9.0}}));
    EXPECT_EQ(trend(*node, 0, 200).size(), 4u);
    EXPECT_TRUE(trend(*node, 1, 200).empty()) << "a disabled channel contributes nothing";
    EXPECT_TRUE(trend(*node, 4, 200).empty()) << "there is no fifth channel";
    auto two = scopeNode({twoChannelShot(100), twoChannelShot(200)});
    EXPECT_EQ(trend(*two, 2, 225).size(), 6u) << "the newest shot only up to the window's end";
}

TEST(ScopeTrendTest, ShotsWithoutAWholeTickBetweenSamplesOrWithoutTheirSamplesAreSkipped) {
    qoScopeWave noInterval = twoChannelShot(100);
    noInterval.dt = NAN;
    qoScopeWave belowATick = twoChannelShot(100);
    // Less than one tick: successive samples could not get time stamps a whole tick apart.
    belowATick.dt = 0.4;
    qoScopeWave hollow = twoChannelShot(100);
    // The run of channel 2 starts at entry 4, so 5 entries leave it just its first sample, and
    // that one is still shown.
    hollow.data16.resize(5);
    for (const auto& [name, wave, expected] :
         {std::tuple{"dt NaN", noInterval, 0u}, {"dt below a tick", belowATick, 0u}, {"samples missing", hollow, 1u}}) {
        SCOPED_TRACE(name);
        auto node = scopeNode({wave});
        EXPECT_EQ(trend(*node, 2, 200).size(), expected);
    }
}

CoreSpectrumWave spectrumWave(std::vector<double> grid, std::vector<double> values) {
    CoreSpectrumWave wave;
    wave.doubleSignals["grid"] = std::move(grid);
    wave.doubleSignals["r"] = std::move(values);
    // The filter response is 2 at each grid point, so compensation halves a value. The grid has to
    // be stored before this line, which takes its size from there.
    wave.doubleSignals["filter"] = std::vector<double>(wave.doubleSignals["grid"].size(), 2.0);
    wave.nenbw = 1.0;
    wave.resolution = 2.0;
    return wave;
}

TEST(SpectrumConverterTest, ValuesAreCompensatedSquaredAndTakenPerBandwidth) {
    struct Case {
        const char* name;
        bool power;
        double expected;
    };
    // Compensation gives 4 / 2 = 2, and the bandwidth is nenbw x resolution = 2. As power the
    // result is 2 x 2 / 2 = 2; as amplitude the divisor is the root of the bandwidth, 2 / sqrt(2).
    for (const Case& c : {Case{"power", true, 2.0}, Case{"amplitude", false, 2.0 / std::sqrt(2.0)}}) {
        SCOPED_TRACE(c.name);
        DataProcessorWavePNG<double, double> processor;
        processor.filterCompensation = true;
        ConverterToWavePNG converter(0, &processor);
        converter.variable = "r";
        converter.bw = true;
        converter.power = c.power;
        converter.convertSpectrum(spectrumWave({1.0, 2.0}, {4.0, 4.0}));
        ASSERT_EQ(processor.pyramid.raw().size(), 2u);
        EXPECT_DOUBLE_EQ(processor.pyramid.raw().at(0).y, c.expected);
        EXPECT_DOUBLE_EQ(processor.yDataRange.max, c.expected);
    }
}

TEST(SpectrumConverterTest, NumbersOnlyAndLogarithmicAxesSkipTheRangeBelowZero) {
    DataProcessorWavePNG<double, double> processor;
    processor.xLimit.mapping = mappingLog;
    ConverterToWavePNG converter(0, &processor);
    converter.variable = "r";
    // The points (0, 1) and (10, 3) remain. Each axis takes its range by itself: x = 1 sets the
    // minimum although its y is NaN, and y = 4 sets the maximum although its x is NaN. x = 0 has
    // no logarithm and stays out of the x range, but its point is kept.
    converter.convertSpectrum(spectrumWave({0.0, 1.0, 10.0, NAN}, {1.0, NAN, 3.0, 4.0}));
    EXPECT_EQ(processor.pyramid.raw().size(), 2u) << "points with a NaN x or y are left out";
    EXPECT_EQ(processor.xDataRange.min, 1.0);
    EXPECT_EQ(processor.xDataRange.max, 10.0);
    EXPECT_EQ(processor.yDataRange.max, 4.0);

    converter.convertSpectrum(spectrumWave({}, {}));
    EXPECT_TRUE(processor.pyramid.empty()) << "an empty grid restarts the processor empty";
}

// A raster processor of 10 x 10 pixels over x 0..10, y 0..10, holding n points along the diagonal.
struct RasterFixture {
    explicit RasterFixture(int n) {
        Limit x;
        x.pMin = x.pStart = 0.0;
        x.pMax = x.pEnd = 10.0;
        x.screenSize = 10;
        Limit y = x;
        processor.setLimits(x, y);
        // Restarting empties the processor, so it has to come before the samples are added.
        processor.restart(static_cast<uint64_t>(n), true);
        for (int i = 0; i < n; ++i) {
            // The values stay below the axis end: the last of n points lies at 10 x (n - 1) / n.
            const double v = 10.0 * i / n;
            processor.pyramid.addSample(v, v);
        }
        image.selectLayer("w0", "w0");
    }

    // Returns a copy of the pixels, so one drawing can still be compared after the image has been
    // drawn on again.
    std::vector<uint8_t> draw() {
        processor.renderWave(image);
        return image.currentLayer().pixels();
    }

    DataProcessorWavePNG<double, double> processor;
    PNGCanvasSettings image;
};

TEST(RasterProcessorTest, RawSamplesUpTo32PerColumnBeyondThatBins) {
    // 320 points on 10 pixel columns are exactly 32 per column, and one more point switches to
    // bins. The level is asked with the same arguments both times, so the difference comes from
    // the points held.
    RasterFixture exact(320);
    exact.draw();
    EXPECT_EQ(exact.processor.decimationLevel(0.0, 10.0, 320), 0u);
    EXPECT_EQ(exact.image.lineIntensity(), 2) << "raw path: 10 x 80 / 322 points";
    RasterFixture beyond(321);
    beyond.draw();
    EXPECT_EQ(beyond.processor.decimationLevel(0.0, 10.0, 320), 1u);
    EXPECT_EQ(beyond.image.lineIntensity(), 20) << "bin path: 10 x 80 / 40 bins";
}

TEST(RasterProcessorTest, PersistenceAddsUpUntilTheImageIsCleared) {
    RasterFixture fixture(50);
    fixture.processor.setDisplayMode(1, 1.0, false, false);
    const std::vector<uint8_t> once = fixture.draw();
    const std::vector<uint8_t> twice = fixture.draw();
    for (std::size_t i = 0; i < once.size(); ++i) {
        // Two equal renders add up pixel by pixel, and a sum beyond 255 stops there instead of
        // wrapping round.
        EXPECT_EQ(twice[i], std::min(2 * once[i], 255)) << i;
    }
    fixture.processor.setDisplayMode(1, 1.0, false, true);
    // The same 50 points are filled in again, so the drawing can differ from the first one only by
    // what the image still held.
    fixture.processor.restart(50, true);
    for (int i = 0; i < 50; ++i) {
        fixture.processor.pyramid.addSample(10.0 * i / 50, 10.0 * i / 50);
    }
    EXPECT_EQ(fixture.draw(), once) << "a clear request starts the image afresh";

    // With a persistence of 0 the earlier drawing goes away without a clear request.
    fixture.processor.setDisplayMode(1, 0.0, false, false);
    EXPECT_EQ(fixture.draw(), once) << "without persistence every render starts afresh";
}

TEST(RasterProcessorTest, AveragingCountSetsTheWeight) {
    DataProcessorWavePNG<double, double> processor;
    // The weight is 2 / (count + 1): 4 gives 0.4 and 3 gives 0.5. For 1 and below averaging is off
    // and the weight is 1; the formula would give -1 for a count of -3.
    for (const auto& [count, alpha, enabled] :
         {std::tuple{0, 1.0, false}, {1, 1.0, false}, {-3, 1.0, false}, {4, 0.4, true}, {3, 0.5, true}}) {
        SCOPED_TRACE(count);
        processor.setDisplayMode(count, 0.0, false, false);
        EXPECT_DOUBLE_EQ(processor.averager.alpha(), alpha);
        EXPECT_EQ(processor.averager.enabled(), enabled);
    }
}

TEST(RasterProcessorTest, ARenderGivesBackTheAverageRoomOfALongerSpectrum) {
    RasterFixture fixture(50);
    fixture.processor.setDisplayMode(4, 0.0, false, false);
    // Grows the average to 20000 entries first; after the restart only 50 are in use.
    for (std::size_t i = 0; i < 20000; ++i) {
        fixture.processor.averager.apply(i, 1.0);
    }
    fixture.processor.restart(50, true);
    for (std::size_t i = 0; i < 50; ++i) {
        fixture.processor.averager.apply(i, 1.0);
    }
    fixture.draw();
    EXPECT_EQ(fixture.processor.averager.history().size(), 50u);
    // A vector can shrink in size and still hold its memory, so the capacity is checked apart from
    // the size.
    EXPECT_LT(fixture.processor.averager.history().capacity(), 20000u);
}

TEST(RasterProcessorTest, AHistogramOffLeavesAOnePixelImage) {
    RasterFixture fixture(50);
    fixture.processor.renderHistogram(fixture.image);
    EXPECT_EQ(fixture.image.width(), 1);
    EXPECT_EQ(fixture.image.height(), 1);
    fixture.processor.settings.histogramEnabled = true;
    fixture.processor.xChanged = true;
    fixture.processor.restart(50, true);
    for (int i = 0; i < 50; ++i) {
        // Each value is 5, so all 50 fall into the same histogram row.
        fixture.processor.pyramid.addSample(10.0 * i / 50, 5.0);
    }
    fixture.processor.renderHistogram(fixture.image);
    EXPECT_EQ(fixture.image.width(), 2) << "a quarter of the plot width";
    // Every value in one row: its bar spans the quarter; each other row starts at column 0.
    const auto& pixels = fixture.image.currentLayer().pixels();
    // The image is 2 pixels wide and 10 high: the full row lights 2 pixels and each of the other 9
    // rows lights 1, so 2 + 9 = 11.
    EXPECT_EQ(std::count_if(pixels.begin(), pixels.end(), [](uint8_t p) { return p != 0; }), 11);
}

}  // namespace
}  // namespace kelvor
