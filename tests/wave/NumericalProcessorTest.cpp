// The numerical wave's processor and converter: the value text, the strip, the data range and the
// incremental intake of a stream.
#include "client/QOAPIException.hpp"
#include "node/Data.hpp"
#include "plot/PNGCanvasSettings.hpp"
#include "wave/ConverterToWaveNumerical.hpp"
#include "wave/DataProcessorWaveNumerical.hpp"
#include "wave/DataProcessorWaveSVGTimestamp.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

// Its own namespace: the folder's tests compile in batches, beside helpers of the same names.
namespace kelvor::numerical_test {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The value axis: lo..hi volts over the pixels.
Limit valueAxis(double lo, double hi, int32_t pixels, mapping_enum mapping = mappingLinear) {
    Limit limit;
    limit.pMin = limit.pStart = lo;
    limit.pMax = limit.pEnd = hi;
    limit.mapping = mapping;
    limit.unit = "V";
    limit.setScreenGeometry(0, pixels);
    return limit;
}

// The plot's other axis: one unit per pixel, so that a tick of the time origin is a pixel.
Limit crossAxis(int32_t pixels) {
    Limit limit;
    limit.pMin = limit.pStart = 0.0;
    limit.pMax = limit.pEnd = pixels;
    limit.setScreenGeometry(0, pixels);
    return limit;
}

// The value axis is passed as the first limit, which is why the range of the values is later read
// from xDataRange. The second limit gives the width against which scrolling and sample density are
// judged.
DataProcessorWaveNumerical numerical(const Limit& value, int32_t crossPixels = 200) {
    DataProcessorWaveNumerical processor;
    processor.setLimits(value, crossAxis(crossPixels));
    return processor;
}

std::string text(DataProcessorWaveNumerical& processor) {
    std::ostringstream out;
    processor.writeText(out);
    return out.str();
}

// Palette indexes of the layer, widened to int so that they compare with a plain list of numbers.
std::vector<int> stripPixels(PNGCanvasSettings& image) {
    const auto& pixels = image.currentLayer().pixels();
    return {pixels.begin(), pixels.end()};
}

TEST(NumericalProcessorTest, TextShowsTheValueWithItsPrefixedUnitOrTheStatus) {
    struct Case {
        const char* name;
        std::vector<double> values;
        std::string unit;
        std::string expected;
    };
    // The number shown is the newest value, but the prefix comes from the largest magnitude taken
    // since the restart. After 0.5 V the value 0.0012 V therefore stays in volts and loses digits,
    // where alone it would be shown in millivolts. Without a unit, the thin space and the blank
    // for the prefix go as well.
    const std::vector<Case> cases{
        {"before any sample", {}, "V", "No Valid Value"},
        {"milli: seven characters and the prefix", {0.0012}, "V", "+1.20000&#8201;mV"},
        {"no prefix: a blank in its place", {-2.5}, "V", "-2.50000&#8201; V"},
        {"the largest magnitude picks the prefix", {0.5, 0.0012}, "V", "+0.00120&#8201; V"},
        {"without a unit", {3.0}, "", "+3.00000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Limit axis = valueAxis(-5.0, 5.0, 100);
        axis.unit = c.unit;
        DataProcessorWaveNumerical processor = numerical(axis);
        processor.restart(0, false);
        uint64_t t = 1;
        for (double v : c.values) {
            processor.addSample(t++, v);
        }
        EXPECT_EQ(text(processor), c.expected);
    }
    // The axis scale turns raw values into the shown unit.
    Limit degrees = valueAxis(-180.0, 180.0, 100);
    degrees.unit = "deg";
    degrees.unitScale = 180.0 / M_PI;
    DataProcessorWaveNumerical processor = numerical(degrees);
    processor.restart(0, false);
    processor.addSample(1, M_PI / 2);
    // Five decimals are kept here as well, so a second digit before the point makes the text
    // longer instead of costing a decimal.
    EXPECT_EQ(text(processor), "+90.00000&#8201; deg");
}

TEST(NumericalProcessorTest, ValuesFallOnPixelsOfTheValueAxis) {
    DataProcessorWaveNumerical processor = numerical(valueAxis(0.0, 1.0, 100));
    processor.restart(0, false);
    EXPECT_EQ(processor.histogram.binCount(), 100u) << "a bin per pixel of the value axis, not of the plot height";
    // At 100 pixels per unit 0.25 falls on bin 25 and 0.5 on bin 50, while 2.0 would need bin 200.
    // The values of 1e300 lead to pixel positions that no integer type can hold, so they test that
    // the conversion is limited first.
    for (double v : {0.25, 0.25, 0.5, 2.0, kNaN, std::numeric_limits<double>::infinity(), 1e300, -1e300}) {
        processor.addSample(1, v);
    }
    EXPECT_EQ(processor.histogram.bin(25), 2u);
    EXPECT_EQ(processor.histogram.bin(50), 1u);
    EXPECT_EQ(processor.histogram.inBins(), 3u) << "2.0, NaN, infinite and far values land in no bin";
    EXPECT_EQ(processor.drawnYRange.min, kMinPixel) << "NaN lies below every bin";

    // On a log10 axis a value that is not above 0 is shown, but lies off the strip: taken as it is, -1
    // would be marked where 0.1 lies.
    DataProcessorWaveNumerical log = numerical(valueAxis(1e-3, 1.0, 90, mappingLog));
    log.restart(0, false);
    log.addSample(1, 0.1);
    EXPECT_EQ(log.drawnYRange.max, 60) << "log10(0.1) is two thirds along three decades";
    log.addSample(2, -1.0);
    EXPECT_EQ(log.value, -1.0);
    EXPECT_EQ(log.histogram.inBins(), 1u);
    EXPECT_EQ(text(log), "-1.00000&#8201; V");
    log.stripDecay = 1.0;
    PNGCanvasSettings image;
    // The strip is scaled so that the highest count becomes 200. The single 0.1 is the highest
    // here, so a count of 1 is enough for 200.
    log.renderHistogramStrip(image);
    EXPECT_EQ(stripPixels(image).at(60), 200) << "0.1's count, no mark";
}

TEST(NumericalProcessorTest, PrepareAppendKeepsTheDataWhileTheScrollFitsTheWidth) {
    struct Case {
        const char* name;
        bool changed;
        int64_t scroll;
        bool keeps;
    };
    // Width 200: 200 / 5 + 1 = 41 five-pixel steps restart, 40 keep.
    const std::vector<Case> cases{
        {"40 steps", false, 200, true},
        {"41 steps", false, 205, false},
        {"no move", false, 0, true},
        {"backwards", false, -5, false},
        {"pending change", true, 5, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DataProcessorWaveNumerical processor = numerical(valueAxis(0.0, 1.0, 100), 200);
        processor.xOrigin = 1000;
        uint64_t resume = 0;
        // The first call has no earlier data to continue, so it reports a restart, yet it already
        // turns the incremental mode on.
        EXPECT_FALSE(processor.prepareAppend(resume, 40, 1.0)) << "the first call restarts";
        EXPECT_TRUE(processor.incremental);
        processor.addSample(990, 0.5);
        // The sum is formed with signs before the cast, so the backwards case gives an origin of
        // 995. One tick is one pixel here: a scroll of 205 is 41 steps of five pixels.
        processor.xOrigin = static_cast<uint64_t>(1000 + c.scroll);
        // A pending change forces a restart even for a scroll of one step, which would otherwise
        // keep the data.
        processor.changed = c.changed;
        resume = 0;
        EXPECT_EQ(processor.prepareAppend(resume, 40, 1.0), c.keeps);
        // When the data is kept, resume becomes the time of the newest sample taken, 990, so that
        // the intake can go on from there. On a restart it stays 0 and the whole window is due.
        EXPECT_EQ(resume, c.keeps ? 990u : 0u);
        EXPECT_FALSE(processor.changed);
    }
}

TEST(NumericalProcessorTest, DataRangeFollowsRecentValuesAndShrinksToThem) {
    Limit axis = valueAxis(0.0, 1.0, 100);
    axis.autoScaling = scalingAuto;
    DataProcessorWaveNumerical processor = numerical(axis);
    processor.restart(0, false);
    PNGCanvasSettings image;
    // Plays one drawing period. The range must be updated before the strip is rendered, because
    // rendering clears the recent range; that way the next block is judged by its own values
    // alone.
    const auto block = [&](std::vector<double> values) {
        for (double v : values) {
            processor.addSample(1, v);
        }
        processor.updateDataRange();
        processor.renderHistogramStrip(image);
        return std::pair{processor.xDataRange.min, processor.xDataRange.max};
    };
    // The range is now 20 wide, so a twentieth is 1. The block from 5 to 6 spreads by exactly 1
    // and keeps it, the one from 5 to 5.5 replaces it. Against that new range a spread of 0.8 is
    // wide enough, and 6.0 just extends the upper end.
    EXPECT_EQ(block({0.0, 20.0}), std::pair(0.0, 20.0));
    EXPECT_EQ(block({5.0, 6.0}), std::pair(0.0, 20.0)) << "a spread of exactly a twentieth keeps the range";
    EXPECT_EQ(block({5.0, 5.5}), std::pair(5.0, 5.5)) << "below a twentieth the range starts afresh";
    EXPECT_EQ(block({kNaN, 5.2, 6.0}), std::pair(5.0, 6.0)) << "a NaN value must not stop the scaling for good";
    EXPECT_EQ(block({}), std::pair(5.0, 6.0)) << "no new values, no change";

    // With manual scaling the samples must leave the data range invalid, so the data cannot move
    // an axis that the user has set.
    axis.autoScaling = scalingManual;
    DataProcessorWaveNumerical manual = numerical(axis);
    manual.restart(0, false);
    manual.addSample(1, 3.0);
    manual.updateDataRange();
    EXPECT_FALSE(manual.xDataRange.valid);
}

TEST(NumericalProcessorTest, StripFadesTheHistogramAndMarksTheValue) {
    DataProcessorWaveNumerical processor = numerical(valueAxis(0.0, 1.0, 10));
    PNGCanvasSettings image;
    processor.renderHistogramStrip(image);
    EXPECT_EQ(image.width(), 1) << "no strip before the first restart: the placeholder stays";

    processor.stripDecay = 1.0;
    processor.colour = RGBAColor{0.0, 1.0, 0.0, 1.0};
    // The flag is raised together with the colour. The next render brings the palette into the new
    // colour and lowers the flag, as checked below.
    processor.colourChanged = true;
    processor.restart(0, false);
    for (double v : {0.2, 0.2, 0.4, 0.9}) {
        processor.addSample(1, v);
    }
    processor.renderHistogramStrip(image);
    EXPECT_EQ(image.width(), 10);
    EXPECT_EQ(image.height(), 1);
    // Ten pixels cover 0 to 1, so 0.2 counts twice at pixel 2 and 0.4 once at pixel 4. Scaled to
    // the highest count they give 200 and 100. The mark is written over the counts with index 255
    // and hides the count of 0.9 at pixel 9.
    EXPECT_EQ(stripPixels(image), (std::vector<int>{0, 0, 200, 0, 100, 0, 0, 0, 255, 255}))
        << "the newest value 0.9 marked at 8 and 9; its neighbour 10 lies off the strip";
    // Index 255 is kept for the mark, in red whatever the colour of the wave; the indexes for the
    // counts run in the wave's colour.
    EXPECT_EQ(image.currentLayer().rgb()[255], (PNGLayer::RGB{255, 0, 0}));
    EXPECT_GE(image.currentLayer().rgb()[1].green, 250) << "the faintest intensity in the wave's colour";
    EXPECT_LE(image.currentLayer().rgb()[1].red, 5);
    EXPECT_FALSE(processor.colourChanged);
    EXPECT_EQ(processor.histogram.values(), 0u) << "the next period counts afresh";
    EXPECT_FALSE(processor.recentRange.valid);

    // No samples were added since the last render, so the old counts are all halved. Scaling to
    // the highest count brings back 200 and 100, and with the mark gone the count of 0.9 shows up
    // at pixel 9.
    processor.stripDecay = 0.5;
    processor.statusCode = 2;
    processor.renderHistogramStrip(image);
    EXPECT_EQ(stripPixels(image), (std::vector<int>{0, 0, 200, 0, 100, 0, 0, 0, 0, 100}))
        << "faded by half against an empty period; no mark without a valid value";
}

// A demodulator node of 1 ms ticks whose samples carry X = t / 10000.
std::unique_ptr<qoData<qoDemodSample>> demodNode(uint64_t last, uint64_t step) {
    auto node = std::make_unique<qoData<qoDemodSample>>(1);
    node->clockBase = 1e-3;
    node->addChunks(1);
    // The first sample lies at step and not at 0, so the node holds last / step samples: 1000 for
    // (10000, 10) and ten for (10000, 1000).
    for (uint64_t t = step; t <= last; t += step) {
        qoDemodSample sample;
        sample.timestamp = t;
        sample.x = static_cast<double>(t) / 10000.0;
        sample.y = 0.0;
        node->lastDataChunk().data.push_back(sample);
    }
    return node;
}

// Adds to the same chunk with the same rule for X. The time has to lie after the newest stored one
// to keep the samples in order.
void appendDemod(qoData<qoDemodSample>& node, uint64_t t) {
    qoDemodSample sample;
    sample.timestamp = t;
    sample.x = static_cast<double>(t) / 10000.0;
    sample.y = 0.0;
    node.lastDataChunk().data.push_back(sample);
}

// Makes a new converter for every call, so whatever lasts from one conversion to the next is kept
// in the processor. The node picks the converter's overload for its sample type through accept().
template <class Node>
void convert(Node& node, DataProcessorBase& processor, uint64_t signalIndex = 0) {
    ConverterToWaveNumerical converter(signalIndex, &processor);
    node.accept(converter);
}

TEST(NumericalConverterTest, DenseStreamsArriveIncrementallySparseOnesWhole) {
    // 10 s of history at 1 ms ticks: 1000 samples, more than the 200 columns.
    auto dense = demodNode(10000, 10);
    DataProcessorWaveNumerical processor = numerical(valueAxis(0.0, 2.0, 100), 200);
    processor.xOrigin = 10000;
    convert(*dense, processor);
    EXPECT_EQ(processor.histogram.values(), 1000u);
    EXPECT_DOUBLE_EQ(processor.value, 1.0);
    appendDemod(*dense, 10010);
    processor.xOrigin = 10010;
    convert(*dense, processor);
    // The first 1000 plus one. Adding the whole window again on top of the kept histogram would
    // give about twice as many.
    EXPECT_EQ(processor.histogram.values(), 1001u) << "only the new sample";
    EXPECT_DOUBLE_EQ(processor.value, 1.001);

    // 11 samples in the window, fewer than the columns: every conversion takes the window anew.
    auto sparse = demodNode(10000, 1000);
    DataProcessorWaveNumerical whole = numerical(valueAxis(0.0, 2.0, 100), 200);
    whole.xOrigin = 10000;
    convert(*sparse, whole);
    convert(*sparse, whole);
    // Two conversions leave ten values and not twenty, so the second one started from an empty
    // histogram.
    EXPECT_EQ(whole.histogram.values(), 10u);
    EXPECT_EQ(text(whole), "+1.00000&#8201; V");
}

TEST(NumericalConverterTest, ImpedanceStatusTakesThePlaceOfTheValue) {
    struct Case {
        const char* name;
        double realz;
        uint32_t flags;
        int32_t status;
        std::string text;
    };
    const std::vector<Case> cases{
        {"valid", 2.0, 0, 0, "+2.00000&#8201; V"},
        {"voltage overflow", 2.0, 0x10, 2, "Voltage Overflow"},
        {"NaN without a flag", kNaN, 0, 1, "No Valid Value"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto node = std::make_unique<qoData<CoreImpedanceSample>>(1);
        node->clockBase = 1e-3;
        node->addChunks(1);
        CoreImpedanceSample valid;
        valid.timestamp = 10;
        valid.realz = 1.0;
        // Copied from the valid sample, so the two differ just in the time and in the fields under
        // test.
        CoreImpedanceSample last = valid;
        last.timestamp = 20;
        last.realz = c.realz;
        last.flags = c.flags;
        node->lastDataChunk().data = {valid, last};
        DataProcessorWaveNumerical processor = numerical(valueAxis(0.0, 5.0, 100));
        processor.xOrigin = 20;
        convert(*node, processor);
        EXPECT_EQ(processor.statusCode, c.status);
        EXPECT_EQ(text(processor), c.text);
        // A sample with a status is left out of the histogram, but the valid one before it still
        // counts. The overflow case carries a usable 2.0 and is left out all the same, because the
        // flag decides.
        EXPECT_EQ(processor.histogram.values(), c.status == 0 ? 2u : 1u);
    }
}

TEST(NumericalConverterTest, WhatItCannotConvertItLeavesAlone) {
    auto node = demodNode(100, 10);
    DataProcessorWaveNumerical processor = numerical(valueAxis(0.0, 1.0, 100));
    processor.xOrigin = 100;

    DataProcessorWaveSVGTimestamp other;
    other.xOrigin = 100;
    // The converter is handed a processor of a kind it does not fill. It must return without an
    // exception and without storing anything.
    convert(*node, other);
    EXPECT_TRUE(other.pyramid.empty()) << "another processor kind";

    node->clockBase = 0.0;
    convert(*node, processor);
    EXPECT_EQ(processor.statusCode, 1) << "a clock base that is not positive gives no window";

    // Restored first, so that the signal index is the one thing wrong with the next call.
    node->clockBase = 1e-3;
    EXPECT_THROW(convert(*node, processor, 12), QOAPIException);

    // The origin now lies before the first sample at 10, so the window holds nothing. With
    // restartOnEmpty the processor falls back to the sample at 100, whose X is 100 / 10000 = 0.01.
    processor.xOrigin = 5;
    convert(*node, processor);
    EXPECT_EQ(processor.statusCode, 1) << "an empty window without restartOnEmpty";
    processor.restartOnEmpty = true;
    convert(*node, processor);
    EXPECT_DOUBLE_EQ(processor.value, 0.01) << "the newest sample, though outside the window";
}

}  // namespace
}  // namespace kelvor::numerical_test
