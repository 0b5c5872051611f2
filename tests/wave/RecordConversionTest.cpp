/*
 * Feeds hand-made records through the SVG converter and checks the points, ranges and unit factors
 * it leaves in a processor. A node accepts the converter, which picks a component by its signal
 * index and fills the processor it was given; trigger chunks go to the converter directly. The
 * processor's settings and limits must be set beforehand, as they choose between trace and
 * spectrum and between phase and time. Stored x values stay in their own unit, such as harmonic
 * numbers, radians or ticks, and the mapping's unit factor relates them to the axis.
 */
#include "client/QOAPIException.hpp"
#include "node/Data.hpp"
#include "node/PwaWave.hpp"
#include "wave/ConverterToWaveSVG.hpp"
#include "wave/DataProcessorWaveSVGSequential.hpp"
#include "wave/DataProcessorWaveSVGTimestamp.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <stdexcept>
#include <vector>

namespace kelvor {
namespace {

// Builds one record whose phase covers a full turn in equal steps while (x, y) circles three
// times. countbin equals the bin index, so a trace of the counts runs 0, 1, 2 and so on.
std::unique_ptr<qoData<qoPwaWave>> pwaNode(std::size_t bins, double frequency, uint8_t overflow = 0) {
    qoPwaWave wave;
    wave.frequency = frequency;
    wave.overflow = overflow;
    for (std::size_t i = 0; i < bins; ++i) {
        qoPwaSample bin;
        bin.binphase = 2.0 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(bins);
        bin.x = std::cos(3.0 * bin.binphase);
        bin.y = std::sin(3.0 * bin.binphase);
        bin.countbin = static_cast<uint32_t>(i);
        wave.bins.push_back(bin);
    }
    auto node = std::make_unique<qoData<qoPwaWave>>(1);
    node->addChunks(1);
    node->lastDataChunk().data.push_back(wave);
    return node;
}

std::vector<double> xsOf(DataProcessorWaveSVGSequential& processor) {
    std::vector<double> xs;
    for (std::size_t i = 0; i < processor.pyramid.raw().size(); ++i) {
        xs.push_back(processor.pyramid.raw().at(i).x);
    }
    return xs;
}

void acceptInto(qoNode& node, DataProcessorBase& processor, uint64_t signal = 0) {
    ConverterToWaveSVG converter(signal, &processor);
    node.accept(converter);
}

TEST(RecordConversionTest, PwaHarmonicsShowTheHarmonicsBelowTheCount) {
    auto node = pwaNode(1000, 1000.0);
    for (bool harmonicAxis : {false, true}) {
        SCOPED_TRACE(harmonicAxis ? "harmonic numbers" : "frequencies");
        DataProcessorWaveSVGSequential processor;
        processor.settings.fftMode = true;
        processor.settings.harmonicAxis = harmonicAxis;
        acceptInto(*node, processor);
        std::vector<double> expected;
        for (int i = 0; i <= 19; ++i) {
            expected.push_back(i);
        }
        // The stored x are harmonic numbers on both axes. What differs is the unit factor, 1000
        // per harmonic on the frequency axis, so the range ends at 19 x 1000 there and at 19
        // otherwise.
        EXPECT_EQ(xsOf(processor), expected);
        EXPECT_EQ(processor.xDataRange.max, harmonicAxis ? 19.0 : 19000.0);
        EXPECT_EQ(processor.mapping.xUnitFactor, harmonicAxis ? 1.0 : 1000.0);
        EXPECT_DOUBLE_EQ(processor.mapping.yUnitFactor, 0.5 / 256.0) << "512 points, 256 bins";
        // The wave turns three times over the first 512 bins of 1000: its energy lies near harmonic 2.
        EXPECT_GT(processor.yDataRange.max, processor.pyramid.raw().at(0).y);
    }

    // At 100 MHz the highest harmonic shown lies below 900 MHz.
    auto fast = pwaNode(1000, 1e8);
    DataProcessorWaveSVGSequential processor;
    processor.settings.fftMode = true;
    acceptInto(*fast, processor);
    // Harmonic 9 sits at exactly 9 x 1e8 = 9e8 and is still shown; harmonic 10 would be at 1e9.
    EXPECT_EQ(xsOf(processor).back(), 9.0);
    EXPECT_EQ(processor.xDataRange.max, 9e8);

    // More harmonics below 900 MHz than 64 bits count, from the settings: all 256 bins are shown.
    auto slow = pwaNode(1000, 1e-12);
    DataProcessorWaveSVGSequential many;
    many.settings.fftMode = true;
    // 900 MHz over 1e-12 Hz is 9e20, past the 1.8e19 that 64 bits can hold, and converting such a
    // double to an integer is undefined in C++. With the count at its maximum as well, the number
    // of bins is what bounds the result.
    many.settings.harmonicCount = std::numeric_limits<int64_t>::max();
    acceptInto(*slow, many);
    EXPECT_EQ(xsOf(many).back(), 256.0);
}

TEST(RecordConversionTest, PwaWavesThatCannotBeDrawnLeaveTheProcessorAlone) {
    struct Case {
        const char* name;
        std::size_t bins;
        double frequency;
        uint8_t overflow;
        bool fftMode;
        std::size_t points;
    };
    // Bit 7 alone drops the wave, while 0x7F sets the seven other bits and still draws all 8 bins.
    // Two bins give a two-point transform with harmonics 0 and 1, hence 2 points.
    const std::vector<Case> cases{
        {"overflow bit 7", 8, 1000.0, 0x80, false, 0},
        {"other overflow bits", 8, 1000.0, 0x7F, false, 8},
        {"no frequency", 8, 0.0, 0, false, 0},
        {"no bins", 0, 1000.0, 0, false, 0},
        {"one bin traces", 1, 1000.0, 0, false, 1},
        // A one-point transform has no positive frequency: N would be 0 and the scale 1 / 0.
        {"one bin has no spectrum", 1, 1000.0, 0, true, 0},
        {"two bins have one", 2, 1000.0, 0, true, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto node = pwaNode(c.bins, c.frequency, c.overflow);
        DataProcessorWaveSVGSequential processor;
        processor.settings.fftMode = c.fftMode;
        acceptInto(*node, processor);
        EXPECT_EQ(processor.pyramid.raw().size(), c.points);
        // Checked for the refused waves too: a scale divided by zero would be infinite and would
        // spoil the mapping even with no points stored.
        EXPECT_TRUE(std::isfinite(processor.mapping.yScale));
    }
}

TEST(RecordConversionTest, PwaTracesRunOverPhaseOrTime) {
    auto node = pwaNode(4, 1000.0);
    DataProcessorWaveSVGSequential processor;
    Limit x;
    // This scale enters the reported x range but not the stored phases, which stay in radians.
    x.unitScale = 57.3;
    processor.setLimits(x, Limit{});
    acceptInto(*node, processor, 4);
    // Exact equality works because there are 4 bins, and dividing by a power of two does not
    // round.
    EXPECT_EQ(xsOf(processor),
              (std::vector<double>{0.0, 0.5 * std::numbers::pi, std::numbers::pi, 1.5 * std::numbers::pi}));
    EXPECT_EQ(processor.yDataRange.min, 0.0) << "the bin counts";
    EXPECT_EQ(processor.yDataRange.max, 3.0);
    EXPECT_DOUBLE_EQ(processor.xDataRange.max, 57.3 * 1.5 * std::numbers::pi);

    // On the time axis a phase p stands for p / (2 pi f), so 1.5 pi at 1000 Hz becomes 0.75 ms.
    // The unit scale of 57.3 set above takes no part in this range.
    processor.settings.timeAxis = true;
    acceptInto(*node, processor, 4);
    EXPECT_DOUBLE_EQ(processor.mapping.xUnitFactor, 1.0 / (2.0 * std::numbers::pi * 1000.0));
    EXPECT_DOUBLE_EQ(processor.xDataRange.max, 0.75e-3) << "three quarters of a period";
}

std::unique_ptr<qoData<CoreAdvisorWave>> advisorNode(const std::vector<double>& grid,
                                                     const std::vector<double>& x,
                                                     const std::vector<double>& y) {
    // x and y are meant to hold one value per grid point; a signal shorter than the grid makes the
    // conversion throw.
    auto node = std::make_unique<qoData<CoreAdvisorWave>>(1);
    node->addChunks(1);
    node->lastDataChunk().data.emplace_back(CoreAdvisorWave::ADVISOR_RESULT_FREQUENCY_RESPONSE, 0, grid, x,
                                            y);
    return node;
}

DataProcessorWaveSVGSequential advisorPlot() {
    DataProcessorWaveSVGSequential processor;
    Limit x;
    // The x window ends at 10, beyond the largest grid value used with it, so no point is lost to
    // the view.
    x.pMax = x.pEnd = 10.0;
    processor.setLimits(x, Limit{});
    return processor;
}

TEST(RecordConversionTest, AdvisorResponsesShowAComponentOfTheVisiblePoints) {
    struct Case {
        uint64_t mode;
        double value;
    };
    auto node = advisorNode({1, 2, 3}, {3, 3, 3}, {4, 4, 4});
    // x = 3 and y = 4 make a 3-4-5 triangle, so modes 0 to 3 give four different numbers: x, y,
    // the magnitude 5 and the angle. Mode 7 falls back to x.
    for (const Case& c :
         std::vector<Case>{{0, 3.0}, {1, 4.0}, {2, 5.0}, {3, std::atan2(4.0, 3.0)}, {7, 3.0}}) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode);
        DataProcessorWaveSVGSequential processor = advisorPlot();
        acceptInto(*node, processor, c.mode);
        ASSERT_EQ(processor.pyramid.raw().size(), 3u);
        EXPECT_DOUBLE_EQ(processor.pyramid.raw().at(1).y, c.value);
        EXPECT_EQ(processor.signalKind, 0u) << "an advisor wave has no status";
    }

    // A NaN point is not pushed; an empty response empties the processor.
    auto gap = advisorNode({1, 2, 3}, {1, NAN, 1}, {0, 0, 0});
    // One processor takes both nodes, so its emptiness at the end shows that the two points of the
    // first were removed.
    DataProcessorWaveSVGSequential processor = advisorPlot();
    acceptInto(*gap, processor);
    EXPECT_EQ(xsOf(processor), (std::vector<double>{1.0, 3.0}));
    auto empty = advisorNode({}, {}, {});
    acceptInto(*empty, processor);
    EXPECT_TRUE(processor.pyramid.empty());
}

TEST(RecordConversionTest, AdvisorSignalsShorterThanTheGridRaiseOutOfRange) {
    auto node = advisorNode({1, 2}, {1, 2}, {1, 2});
    // Mode 1 reads y, which now has one value for two grid points. The second read has to throw
    // instead of running past the end.
    node->lastDataChunk().data.back().signals["y"] = {1.0};
    DataProcessorWaveSVGSequential processor;
    EXPECT_THROW(acceptInto(*node, processor, 1), std::out_of_range);
}

qoDataChunk<CoreDouble> triggerChunk(uint64_t first, uint64_t count) {
    qoDataChunk<CoreDouble> chunk;
    // The ticks are consecutive and each sample's value equals its own tick.
    for (uint64_t i = 0; i < count; ++i) {
        chunk.data.push_back(CoreDouble{first + i, static_cast<double>(first + i)});
    }
    return chunk;
}

// A window of the given ticks around the trigger at tick 1000, 1 tick a second.
DataProcessorWaveSVGTimestamp triggerPlot(double start, double end) {
    DataProcessorWaveSVGTimestamp processor;
    Limit x;
    x.pMin = x.pStart = start;
    x.pMax = x.pEnd = end;
    x.screenSize = 1000;
    processor.setLimits(x, Limit{});
    // Start and end count from this origin: a window of 0 to 18 means ticks 1000 to 1018.
    processor.xOrigin = 1000;
    return processor;
}

TEST(RecordConversionTest, TriggerChunksAreWidenedWhileSparse) {
    struct Case {
        const char* name;
        uint64_t chunkFirst;
        uint64_t chunkCount;
        double start;
        double end;
        uint64_t firstX;
        uint64_t pushed;
    };
    // Both window ends are included. 0 to 18 covers 19 ticks, fewer than 20, so 999 and 1019 are
    // added, which makes 21. A chunk that starts at 1000 has nothing earlier to offer, so 0 to 10
    // gives 11 + 1 = 12. The lone sample at 1005 lies inside the window, yet nothing is pushed for
    // it.
    const std::vector<Case> cases{
        {"19 visible take a neighbour on each side", 900, 200, 0.0, 18.0, 999, 21},
        {"20 visible stay as they are", 900, 200, 0.0, 19.0, 1000, 20},
        {"at the chunk's start only the later side", 1000, 200, 0.0, 10.0, 1000, 12},
        {"all before the window", 900, 50, 0.0, 10.0, 0, 0},
        {"a single sample", 1005, 1, 0.0, 10.0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DataProcessorWaveSVGTimestamp processor = triggerPlot(c.start, c.end);
        ConverterToWaveSVG converter(0, &processor);
        converter.convertTriggerChunk(triggerChunk(c.chunkFirst, c.chunkCount), 1.0);
        EXPECT_EQ(processor.pyramid.raw().size(), c.pushed);
        if (c.pushed != 0) {
            EXPECT_EQ(processor.pyramid.raw().firstX(), c.firstX);
        }
    }
}

TEST(RecordConversionTest, TriggerChunksSelectTheirValue) {
    DataProcessorWaveSVGTimestamp processor = triggerPlot(-5.0, 5.0);
    // A counter shows its count whatever the signal index says.
    qoDataChunk<CoreCounterSample> counters;
    for (uint64_t t = 990; t < 1010; ++t) {
        counters.data.push_back(CoreCounterSample{t, static_cast<int32_t>(t) * 2, 7});
    }
    ConverterToWaveSVG counter(1, &processor);
    counter.convertTriggerChunk(counters, 1.0);
    // The count was set to twice the tick, so this holds if the count was taken and fails for the
    // third field, 7.
    EXPECT_EQ(processor.pyramid.raw().at(0).y, 2.0 * processor.pyramid.raw().at(0).x);

    qoDataChunk<qoDemodSample> demods;
    for (uint64_t t = 990; t < 1010; ++t) {
        qoDemodSample sample;
        sample.timestamp = t;
        sample.x = 3.0;
        // Ticks 995 to 1005 are 11 samples, fewer than 20, so 994 and 1006 join them to make 13;
        // losing this one leaves 12.
        sample.y = t == 1000 ? NAN : 4.0;
        demods.data.push_back(sample);
    }
    ConverterToWaveSVG demod(2, &processor);
    demod.convertTriggerChunk(demods, 1.0);
    ASSERT_EQ(processor.pyramid.raw().size(), 12u) << "[995, 1005] widened on each side, less the NaN";
    // Signal 2 is the magnitude, sqrt(9 + 16) = 5.
    EXPECT_EQ(processor.pyramid.raw().at(0).y, 5.0);

    // Index 12 selects nothing in a demodulator sample and raises an exception, unlike the
    // advisor's mode 7, which falls back to x.
    ConverterToWaveSVG unknown(12, &processor);
    EXPECT_THROW(unknown.convertTriggerChunk(demods, 1.0), QOAPIException);

    ConverterToWaveSVG empty(0, &processor);
    // A chunk without samples still takes effect: the processor ends up empty and keeps no earlier
    // points.
    empty.convertTriggerChunk(qoDataChunk<CoreDouble>{}, 1.0);
    EXPECT_TRUE(processor.pyramid.empty());
}

}  // namespace
}  // namespace kelvor
