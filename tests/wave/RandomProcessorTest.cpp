/*
 * Checks a processor that keeps its points in the order they were added, with x free to run
 * backwards, against small hand-made lists. Each test starts from one prototype that carries the
 * axes, adds points, then runs operations over a range of x. Drawing follows the list, so a
 * point's neighbours are those beside it in the list, while statistics pick their two ends by x.
 * Drawn points are turned back into data units, so the expected lists read like the input.
 */
#include "wave/DataProcessorWaveSVGRandom.hpp"
#include "wave/DataProcessorWaveSVGSequential.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <utility>
#include <vector>

namespace kelvor {
namespace {

// x 0 to 10 over 1000 pixels, y 0 to 10 over 100: a pixel column is x * 100, a height y * 10.
DataProcessorWaveSVGSequential randomPrototype() {
    Limit x;
    x.pMin = x.pStart = 0.0;
    x.pMax = x.pEnd = 10.0;
    x.screenSize = 1000;
    Limit y;
    y.pMin = y.pStart = 0.0;
    y.pMax = y.pEnd = 10.0;
    y.screenSize = 100;
    y.autoScaling = scalingAuto;
    DataProcessorWaveSVGSequential prototype;
    prototype.setLimits(x, y);
    return prototype;
}

DataProcessorWaveSVGRandom randomWith(const std::vector<std::pair<double, double>>& list) {
    DataProcessorWaveSVGRandom processor(randomPrototype());
    for (const auto& [x, y] : list) {
        processor.addPoint(x, y);
    }
    return processor;
}

std::vector<std::pair<double, double>> drawnPoints(const DataProcessorWaveSVGRandom& processor) {
    std::vector<std::pair<double, double>> result;
    for (const ScreenPoint& p : processor.points) {
        // Undoes the prototype's scaling: a point (3, 2) is drawn at (300, 20) and comes back as
        // (3, 2). The values used here survive this exactly, which is why the lists are compared
        // with plain equality.
        result.emplace_back(p.x / 100.0, p.y / 10.0);
    }
    return result;
}

TEST(RandomProcessorTest, RunsInViewTakeThePointBeforeAndAfterThemInListOrder) {
    struct Case {
        const char* name;
        std::vector<std::pair<double, double>> list;
        std::vector<std::pair<double, double>> drawn;
        std::vector<bool> moves;
    };
    const std::vector<Case> cases{
        {"the point before precedes the run in the list",
         {{5, 1}, {1, 2}, {3, 3}},
         {{1, 2}, {3, 3}},
         {true, false}},
        {"a sweep back and forth: each run takes its neighbours",
         {{1, 1}, {3, 2}, {5, 3}, {3, 4}, {1, 5}},
         {{1, 1}, {3, 2}, {5, 3}, {5, 3}, {3, 4}, {1, 5}},
         {true, false, false, false, false, false}},
        {"two runs, two subpaths",
         {{3, 1}, {9, 2}, {8, 3}, {3, 4}},
         {{3, 1}, {9, 2}, {8, 3}, {3, 4}},
         {true, false, true, false}},
        {"a NaN breaks the line", {{2, 1}, {3, NAN}, {3.5, 2}}, {{2, 1}, {3.5, 2}}, {true, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DataProcessorWaveSVGRandom processor(randomPrototype());
        for (const auto& [x, y] : c.list) {
            processor.addPoint(x, y, 0);
        }
        // The view is x 2 to 4. In the sweep the runs are (3, 2) and (3, 4), and both take (5, 3)
        // as a neighbour, so it is drawn twice; the second copy needs no move because the line
        // already ends there. With two separate runs the line has to jump from (9, 2) to (8, 3),
        // which gives the second move.
        processor.fillPoints(2.0, 4.0);
        EXPECT_EQ(drawnPoints(processor), c.drawn);
        std::vector<bool> moves;
        for (const ScreenPoint& p : processor.points) {
            moves.push_back(p.move);
        }
        EXPECT_EQ(moves, c.moves);
    }
}

TEST(RandomProcessorTest, StatisticsTakeTheEndsByXAndMayRunBackwards) {
    DataProcessorWaveSVGRandom processor = randomWith({{5, 1}, {1, 2}, {3, 3}});
    WaveStatistics statistics;
    // x = 3 is the one point between 2 and 4, so both ends fall on it and both values are 3.
    processor.computeStatistics(2.0, 4.0, statistics);
    EXPECT_EQ(statistics.count, 1u);
    EXPECT_EQ(statistics.values, (std::vector<double>{3.0, 3.0}));

    // Each y is ten times its x, so a cursor value tells which point it was read from.
    DataProcessorWaveSVGRandom sweep = randomWith({{4, 40}, {2, 20}, {3, 30}, {1, 10}, {5, 50}});
    WaveStatistics reversed;
    sweep.computeStatistics(4.5, 1.5, reversed);
    EXPECT_TRUE(reversed.reversed);
    EXPECT_EQ(reversed.count, 3u);
    EXPECT_DOUBLE_EQ(reversed.mean, 30.0);
    EXPECT_EQ(reversed.getParameter("vcursor/0"), 40.0) << "exchanged back: the first cursor sat at 4.5";
    EXPECT_EQ(reversed.getParameter("vcursor/1"), 20.0);

    WaveStatistics none;
    // The largest x in the sweep is 5, so this range holds no point.
    sweep.computeStatistics(6.0, 7.0, none);
    EXPECT_TRUE(std::isnan(none.getParameter("vcursor/0")));
}

TEST(RandomProcessorTest, RangesPeaksHistogramAndExportScanTheWholeList) {
    DataProcessorWaveSVGRandom processor = randomWith({{12, 99}, {4, 7}, {1, -3}, {9, 2}, {4, NAN}});
    processor.updateDataRange();
    EXPECT_TRUE(processor.yDataRange.valid);
    EXPECT_EQ(processor.yDataRange.min, -3.0) << "x beyond the axis (12) does not count";
    EXPECT_EQ(processor.yDataRange.max, 7.0);

    PeakFilter filter;
    processor.findPeaks(0.0, 5.0, filter);
    ASSERT_EQ(filter.peaks.size(), 2u);
    EXPECT_EQ(filter.peaks[0], (PeakFilter::Peak{4.0, 7.0}));

    processor.histogram.configure(100, 10.0, 0.0, 0, 1.0, false);
    // x = 4 and x = 9 lie between 3 and 10, which makes 2 values; 12 is past the end.
    processor.fillHistogram(3.0, 10.0);
    EXPECT_EQ(processor.histogram.values(), 2u);

    std::ostringstream text;
    // The text keeps list order, so 4 comes before 1, and the point at x = 12 is left out here
    // too.
    processor.writeText(text);
    EXPECT_EQ(text.str(), "4; 7\r\n1; -3\r\n9; 2\r\n") << "the NaN was never kept";
}

TEST(RandomProcessorTest, StartsFromThePrototypesAxesWithoutItsData) {
    DataProcessorWaveSVGSequential prototype = randomPrototype();
    // The point and the peak must not carry over to the new processor, while the delimiter and the
    // pixel factor must.
    prototype.addPoint(1.0, 1.0);
    prototype.peakFilter.insertPeak(1.0, 1.0);
    prototype.settings.delimiter = ",";
    DataProcessorWaveSVGRandom processor(prototype);
    EXPECT_TRUE(processor.storedPoints().empty());
    EXPECT_TRUE(processor.peakFilter.peaks.empty());
    EXPECT_EQ(processor.settings.delimiter, ",");
    EXPECT_EQ(processor.mapping.xPixelFactor, prototype.mapping.xPixelFactor);
    EXPECT_EQ(processor.decimationLevel(0.0, 10.0, 0), 0u) << "never decimates";

    processor.addPoint(1.0, 2.0, 5);
    processor.restart(10, true);
    EXPECT_TRUE(processor.storedPoints().empty());
}

}  // namespace
}  // namespace kelvor
