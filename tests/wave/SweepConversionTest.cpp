/*
 * Checks how one sweep turns into plotted points: which samples are pushed, what x range is
 * reported and how a bandwidth scales the values. Each test sets a window on a processor, runs a
 * sweep through a converter that writes into it, then reads the processor back. The limits have to
 * be set before the conversion, because the window decides which points are pushed.
 */
#include "node/Data.hpp"
#include "wave/ConverterToWaveSVG.hpp"
#include "wave/DataProcessorWaveSVGSequential.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <sstream>
#include <vector>

namespace kelvor {
namespace {

CoreSweeperWave sweepOf(const std::vector<double>& grid, const std::vector<double>& values) {
    CoreSweeperWave wave;
    wave.samplecount = grid.size();
    wave.doubleSignals["grid"] = grid;
    wave.doubleSignals["r"] = values;
    return wave;
}

std::vector<double> pushedX(DataProcessorWaveSVGSequential& processor) {
    std::vector<double> xs;
    for (std::size_t i = 0; i < processor.pyramid.raw().size(); ++i) {
        xs.push_back(processor.pyramid.raw().at(i).x);
    }
    return xs;
}

// Chunk and converter are new on each call, so only the processor carries state from one
// conversion to the next.
void convertSweep(DataProcessorWaveSVGSequential& processor, const CoreSweeperWave& wave, bool bandwidth = false) {
    qoDataChunk<CoreSweeperWave> chunk;
    chunk.data.push_back(wave);
    ConverterToWaveSVG converter(2, &processor);
    converter.variable = "r";
    converter.bw = bandwidth;
    converter.convertSweeperChunk(chunk, CoreSweeperWave{});
}

DataProcessorWaveSVGSequential sweepPlot(double start, double end, mapping_enum mapping = mappingLinear) {
    Limit x;
    x.mapping = mapping;
    x.pMin = mapping == mappingLinear ? 0.0 : 0.1;
    x.pMax = 100.0;
    x.pStart = start;
    x.pEnd = end;
    x.screenSize = 500;
    DataProcessorWaveSVGSequential processor;
    processor.setLimits(x, Limit{});
    return processor;
}

TEST(SweepConversionTest, TheVisiblePointsAndOneBeyondEachEdgeArePushed) {
    std::vector<double> grid;
    for (int i = 1; i <= 10; ++i) {
        grid.push_back(i);
    }
    struct Case {
        double start, end;
        std::vector<double> pushed;
    };
    // The window 3.5 to 6.5 shows 4, 5 and 6, and 3 and 7 let the line run to both edges. Right of
    // all data, the last two points remain. The data range stays 1 to 10 either way.
    for (const Case& c : std::vector<Case>{{3.5, 6.5, {3, 4, 5, 6, 7}}, {20, 30, {9, 10}}}) {
        SCOPED_TRACE(testing::Message() << "[" << c.start << ", " << c.end << "]");
        DataProcessorWaveSVGSequential processor = sweepPlot(c.start, c.end);
        convertSweep(processor, sweepOf(grid, grid));
        EXPECT_EQ(pushedX(processor), c.pushed);
        EXPECT_EQ(processor.xDataRange.min, 1.0);
        EXPECT_EQ(processor.xDataRange.max, 10.0);
        EXPECT_EQ(processor.signalKind, 2u);
    }
}

TEST(SweepConversionTest, ALogarithmicAxisRangesOnlyPositiveX) {
    DataProcessorWaveSVGSequential processor = sweepPlot(0.5, 20.0, mappingLog);
    // The point at x = 0 is still pushed as the neighbour left of 0.5, but the range starts at 1.
    convertSweep(processor, sweepOf({0, 1, 10}, {1, 2, 3}));
    EXPECT_EQ(processor.xDataRange.min, 1.0);
    EXPECT_EQ(processor.xDataRange.max, 10.0);
    EXPECT_EQ(pushedX(processor).size(), 3u);
}

TEST(SweepConversionTest, DensitiesDivideByTheBandwidth) {
    CoreSweeperWave wave = sweepOf({1, 2}, {4, 4});
    // The divisor is the square root of the bandwidth: 4 / sqrt(4) = 2. A bandwidth of 0 leaves
    // the 4 as it is.
    wave.doubleSignals["bandwidth"] = {4, 0};
    DataProcessorWaveSVGSequential processor = sweepPlot(0, 10);
    convertSweep(processor, wave, true);
    EXPECT_EQ(processor.pyramid.raw().at(0).y, 2.0);
    EXPECT_EQ(processor.pyramid.raw().at(1).y, 4.0) << "no bandwidth, no division";

    std::ostringstream text;
    processor.writeText(text);
    EXPECT_EQ(text.str(), "1; 2\r\n2; 4\r\n");
}

TEST(SweepConversionTest, ASweepWithoutGridDrawsNothing) {
    DataProcessorWaveSVGSequential processor = sweepPlot(0, 10);
    convertSweep(processor, sweepOf({1, 2}, {1, 2}));
    // The empty sweep must also clear the two points pushed just before.
    convertSweep(processor, sweepOf({}, {}));
    EXPECT_TRUE(processor.pyramid.empty());
}

}  // namespace
}  // namespace kelvor
