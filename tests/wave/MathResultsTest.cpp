/*
 * Pins the numbers that Histogram, PeakFilter and WaveStatistics deliver when they are fed by
 * hand, without a plot. A histogram is configured before values are added; the other two take data
 * at once. All three are then read through getParameter() by name, where NaN means that a value is
 * not available and a QOAPIException that the name is wrong.
 */
#include "client/QOAPIException.hpp"
#include "wave/Histogram.hpp"
#include "wave/PeakFilter.hpp"
#include "wave/WaveStatistics.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace kelvor {
namespace {

// Drops the positions but keeps the filter's own order, so the comparisons test the sorting too.
std::vector<double> heights(const PeakFilter& filter) {
    std::vector<double> result;
    for (const auto& peak : filter.peaks) {
        result.push_back(peak.second);
    }
    return result;
}

TEST(MathResultsTest, HistogramBinsArePixelRows) {
    Histogram histogram;
    histogram.configure(300, 3.0, 0.0, 0, 1.0, false);
    // At 3 pixels per unit the position is rounded to the nearest bin: 10 goes to 30, 99.9 to 300,
    // just past the last bin 299, -0.1 to 0 and -0.2 to -1, outside. "count" is therefore 2, while
    // "avg" still covers all four values.
    for (double v : {10.0, 99.9, -0.1, -0.2}) {
        histogram.add(v);
    }
    EXPECT_EQ(histogram.bin(30), 1u);
    EXPECT_EQ(histogram.bin(0), 1u);
    EXPECT_EQ(histogram.getParameter("count"), 2.0);
    EXPECT_DOUBLE_EQ(histogram.getParameter("avg"), (10.0 + 99.9 - 0.1 - 0.2) / 4.0);

    Histogram logarithmic;
    logarithmic.configure(10, 1.0, 0.0, 1, 1.0, false);
    // Values without a logarithm are not even counted, unlike values that merely miss the bins.
    logarithmic.add(0.0);
    logarithmic.add(-5.0);
    EXPECT_EQ(logarithmic.values(), 0u);
}

TEST(MathResultsTest, HistogramSpreadNeedsManyValuesAlmostAllInBins) {
    struct Case {
        int inside;
        int outside;
        bool defined;
    };
    // More than 100 values are needed, and the share outside the bins must stay below 0.1 %: 2 of
    // 2000 and 1 of 1000 are refused, 1 of 2000 is accepted.
    for (const Case& c : std::vector<Case>{{100, 0, false}, {101, 0, true}, {1998, 2, false}, {1999, 1, true},
                                           {999, 1, false}}) {
        SCOPED_TRACE(testing::Message() << c.inside << " in, " << c.outside << " out");
        Histogram histogram;
        histogram.configure(100, 1.0, 0.0, 0, 1.0, false);
        for (int i = 0; i < c.inside; ++i) {
            histogram.add(i % 50);
        }
        for (int i = 0; i < c.outside; ++i) {
            histogram.add(1000.0);
        }
        EXPECT_EQ(!std::isnan(histogram.getParameter("std")), c.defined);
    }
    Histogram histogram;
    EXPECT_THROW(histogram.getParameter("Count"), QOAPIException);
}

TEST(MathResultsTest, PeakFilterKeepsTheHighestInOrder) {
    PeakFilter filter;
    filter.setPeakCountLimit(3);
    // With room for three, the sorted list drops both peaks of height 1, whatever the order of
    // arrival.
    for (double h : {3.0, 1.0, 4.0, 1.0, 5.0}) {
        filter.insertPeak(0.0, h);
    }
    EXPECT_EQ(heights(filter), (std::vector<double>{5, 4, 3}));
    filter.clear();
    filter.insertPeak(0.0, 1.0);
    filter.insertPeak(0.0, 2.0);
    EXPECT_EQ(heights(filter), (std::vector<double>{2, 1}));

    // A count from outside is capped: markers compare every pair of peaks.
    filter.setPeakCountLimit(1000000);
    EXPECT_EQ(filter.peakCountLimit, PeakFilter::kMaxPeakCount);
}

TEST(MathResultsTest, PeakFilterNames) {
    PeakFilter filter;
    filter.insertPeak(7.0, 2.0);
    filter.insertPeak(3.0, 1.0);
    EXPECT_EQ(filter.getParameter("pos/0"), 7.0);
    EXPECT_EQ(filter.getParameter("height/1"), 1.0);
    // An index past the stored peaks is a legal name without a value, so it gives NaN. A wrong
    // word, a missing index or a capital letter throws instead.
    EXPECT_TRUE(std::isnan(filter.getParameter("pos/2")));
    for (const std::string name : {"pos", "width/0", "Pos/0"}) {
        try {
            filter.getParameter(name);
            ADD_FAILURE() << name;
        } catch (const QOAPIException& e) {
            EXPECT_EQ(std::string(e.what()), "Illegal parameter name " + name + ".");
        }
    }
    try {
        filter.getParameter("pos/x");
        ADD_FAILURE();
    } catch (const QOAPIException& e) {
        EXPECT_NE(std::string(e.what()).find("Invalid index string"), std::string::npos);
    }
}

TEST(MathResultsTest, WaveStatisticsPointsAndNames) {
    WaveStatistics record;
    // The deviations from the mean 3 are -2, 0 and 2, so m2 is 8 and "std" is the root of 8 / (3 -
    // 1). area2 holds twice the trapezoid area, (1 + 3) + (3 + 5) = 12, and "int" halves it.
    record.addPoint(0, 1);
    record.addPoint(1, 3);
    record.addPoint(2, 5);
    EXPECT_EQ(record.count, 3u);
    EXPECT_DOUBLE_EQ(record.mean, 3.0);
    EXPECT_DOUBLE_EQ(record.m2, 8.0);
    EXPECT_DOUBLE_EQ(record.area2, 12.0);
    EXPECT_DOUBLE_EQ(record.getParameter("int"), 6.0);
    EXPECT_DOUBLE_EQ(record.getParameter("std"), 2.0);

    WaveStatistics cursors;
    cursors.yScale = 2.0;
    cursors.setValue(1, 0.0, 4.0);
    EXPECT_TRUE(std::isnan(cursors.values[0]));
    // Scaled by 2, the raw values 1 and 4 become 2 and 8, a difference of 6. Once reversed, cursor
    // 0 reads the second value, 8, and the ratio is 2 / 8.
    cursors.setValue(0, 0.0, 1.0);
    EXPECT_EQ(cursors.getParameter("vcursor/delta"), 6.0);
    cursors.reversed = true;
    EXPECT_EQ(cursors.getParameter("vcursor/0"), 8.0);
    EXPECT_EQ(cursors.getParameter("vcursor/ratio"), 0.25);
    EXPECT_TRUE(std::isnan(WaveStatistics{}.getParameter("avg")));
    try {
        cursors.getParameter("mean");
        ADD_FAILURE();
    } catch (const QOAPIException& e) {
        EXPECT_EQ(std::string(e.what()), "Illegal parameter name mean.");
    }
}

TEST(MathResultsTest, SummariesFoldLikeOneRun) {
    WaveStatistics record;
    // The arguments are count, min, max, mean and m2. Folding adds a term for the distance of the
    // two means: 2 + 2 + 4 * 4 * 2 * 2 / 4 = 20, the same as for 1, 3, 5 and 7 taken singly.
    record.addSummary(2, 1.0, 3.0, 2.0, 2.0);   // 1, 3
    record.addSummary(2, 5.0, 7.0, 6.0, 2.0);   // 5, 7
    EXPECT_EQ(record.count, 4u);
    EXPECT_DOUBLE_EQ(record.mean, 4.0);
    EXPECT_DOUBLE_EQ(record.m2, 20.0);
    EXPECT_EQ(record.min, 1.0);
    EXPECT_EQ(record.max, 7.0);
}

}  // namespace
}  // namespace kelvor
