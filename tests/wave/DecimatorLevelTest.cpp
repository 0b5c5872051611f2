/*
 * Checks a single level of the pyramid: a ring of elements ordered by x, holding either raw
 * samples or statistics over sixteen inputs. Samples are added, then ranges are queried for
 * counts, moments, bins, flags, copies and peaks. The two kinds differ at the edges of a range: a
 * raw sample is in or out, while a statistics element that overlaps counts as a whole. Expected
 * values are small enough to be worked out by hand.
 */
#include "wave/DecimatorLevel.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace kelvor {
namespace {

using RawLevel = DecimatorLevel<SampleElement<uint64_t, double>, uint64_t, double>;
using StatsLevel = DecimatorLevel<SampleStatsElement<uint64_t, double>, uint64_t, double>;
using DoubleStatsLevel = DecimatorLevel<SampleStatsElement<double, double>, double, double>;
using Stats = SampleStatsElement<uint64_t, double>;

constexpr double kLevelNaN = std::numeric_limits<double>::quiet_NaN();

// The callers here pass x in ascending order.
RawLevel rawOf(const std::vector<std::pair<uint64_t, double>>& samples) {
    RawLevel level;
    for (const auto& [x, y] : samples) {
        level.addElement(x, y);
    }
    return level;
}

// Sixteen samples spread over [first, last]: one full element.
void addFullElement(StatsLevel& level, uint64_t first, uint64_t last, double value, int32_t flags = 0) {
    // Multiplying before dividing makes i = 0 land on first and i = 15 on last; dividing first
    // would give 0 for spans below 15. Short spans repeat some x values, as 10 to 20 does with 10
    // twice. The newest element must be complete or missing beforehand, or the samples would be
    // split over two elements.
    for (uint64_t i = 0; i < 16; ++i) {
        level.addSample(first + (last - first) * i / 15, value, flags);
    }
}

TEST(DecimatorLevelTest, RingGrowsSixteenfoldThenTwofoldAndKeepsEverySample) {
    RawLevel level;
    std::vector<uint64_t> capacities;
    for (uint64_t i = 0; i < 262145; ++i) {
        const uint64_t before = level.capacity();
        level.addElement(i, static_cast<double>(i));
        if (level.capacity() != before) {
            capacities.push_back(level.capacity());
        }
    }
    // 262145 samples are one more than 262144, which forces the last doubling.
    EXPECT_EQ(capacities, (std::vector<uint64_t>{256, 4096, 65536, 131072, 262144, 524288}));
    ASSERT_EQ(level.size(), 262145u);
    EXPECT_EQ(level.at(16).x, 16u);
    EXPECT_EQ(level.lastX(), 262144u);

    // The factor changes above 16384: a full ring of that size grows to 16 * 16384 = 262144, one
    // slot more only doubles to 32770. The loop adds one sample more than fits, to trigger a
    // single growth.
    for (const auto& [set, grown] : std::vector<std::pair<uint64_t, uint64_t>>{{16384, 262144}, {16385, 32770}}) {
        RawLevel ring;
        ring.setCapacity(set);
        for (uint64_t i = 0; i <= set; ++i) {
            ring.addElement(i, 0.0);
        }
        EXPECT_EQ(ring.capacity(), grown) << set;
    }
}

TEST(DecimatorLevelTest, CapacityChangesKeepTheOldestAndZeroStoresNothing) {
    RawLevel level;
    for (uint64_t i = 0; i < 10; ++i) {
        level.addElement(i, 0.0);
    }
    level.setCapacity(4);
    ASSERT_EQ(level.size(), 4u);
    // Samples 0 to 3 stay and the newest six are lost, so a caller that wants the newest must
    // erase old ones first. Unlike setCapacity, reserve never makes the ring smaller.
    EXPECT_EQ(level.lastX(), 3u);
    level.reserve(2);
    EXPECT_EQ(level.capacity(), 4u);

    RawLevel closed;
    // Growth by a factor could not help here, since any multiple of 0 is 0; added samples are
    // dropped.
    closed.setCapacity(0);
    closed.addSample(1, 1.0);
    closed.addElement(2, 2.0);
    EXPECT_EQ(closed.size(), 0u);
}

TEST(DecimatorLevelTest, StatisticsElementsFillWithSixteenSamples) {
    StatsLevel level;
    for (uint64_t i = 0; i < 15; ++i) {
        EXPECT_FALSE(level.addSample(i, 1.0));
    }
    // The return value reports that this sample completed the element, the moment at which it can
    // be passed to the next level. The 17th sample opens a new one.
    EXPECT_TRUE(level.addSample(15, 1.0));
    ASSERT_EQ(level.size(), 1u);
    EXPECT_EQ(level.newest().children, 16);
    EXPECT_EQ(level.newest().count, 16u);
    EXPECT_FALSE(level.addSample(16, 1.0));
    EXPECT_EQ(level.size(), 2u);
}

TEST(DecimatorLevelTest, MergesFollowWelfordAndChan) {
    Stats one = Stats::fromSample(0, 1.0, 0);
    one.addSample(1, 2.0);
    one.addSample(2, 3.0);
    // The squared deviations from 2 are 1, 0 and 1, which gives an m2 of 2.
    EXPECT_DOUBLE_EQ(one.mean, 2.0);
    EXPECT_DOUBLE_EQ(one.m2, 2.0);

    Stats low{0, 1, 2, 1, 1.0, 0.0, 1.0, 1.0, 0x1};
    const Stats high{2, 3, 2, 1, 3.0, 0.0, 3.0, 3.0, 0x4};
    low.merge(high);
    EXPECT_EQ(low.count, 4u);
    EXPECT_DOUBLE_EQ(low.mean, 2.0);
    // Neither part has any spread, so m2 comes from the distance of the means alone: 2 * 2 * (2 *
    // 2 / 4) = 4. Flags are joined, 0x1 | 0x4 = 0x5, and the end of the span comes from the later
    // part.
    EXPECT_DOUBLE_EQ(low.m2, 4.0);
    EXPECT_EQ(low.flags, 0x5);
    EXPECT_EQ(low.xLast, 3u);
}

TEST(DecimatorLevelTest, RangesAreHalfOpenOnRawLevelsAndOverlappingOnStatistics) {
    const RawLevel raw = rawOf({{5, 1.0}});
    EXPECT_EQ(raw.count(5, 5), 0u);
    EXPECT_EQ(raw.count(5, 6), 1u);
    // Swapped bounds give nothing here; they are not put in order.
    EXPECT_EQ(raw.count(6, 5), 0u);

    StatsLevel stats;
    addFullElement(stats, 10, 20, 1.0);
    struct Case {
        uint64_t a, b;
        uint64_t expected;
    };
    // The element spans 10 to 20. A range that touches it, even only at 20, counts all 16 samples;
    // [0, 10) stops just before it.
    for (const Case& c : std::vector<Case>{{15, 16, 16}, {20, 30, 16}, {21, 30, 0}, {0, 10, 0}}) {
        SCOPED_TRACE(testing::Message() << "[" << c.a << ", " << c.b << ")");
        EXPECT_EQ(stats.count(c.a, c.b), c.expected);
    }
}

TEST(DecimatorLevelTest, MomentsOverARange) {
    const RawLevel level = rawOf({{0, 1.0}, {1, 2.0}, {2, 3.0}});
    EXPECT_DOUBLE_EQ(level.mean(0, 3), 2.0);
    // The sum of 2 is divided by n - 1 = 2. With a single sample that divisor is 0, so the
    // variance is NaN.
    EXPECT_DOUBLE_EQ(level.variance(0, 3), 1.0);
    EXPECT_DOUBLE_EQ(level.squaredDeviationSum(0, 3), 2.0);
    EXPECT_TRUE(std::isnan(level.variance(0, 1)));
    EXPECT_TRUE(std::isnan(level.mean(3, 0)));

    // A NaN first value stays the result; a later one is skipped.
    EXPECT_TRUE(std::isnan(rawOf({{0, kLevelNaN}, {1, 1.0}}).minimum(0, 2)));
    EXPECT_DOUBLE_EQ(rawOf({{0, 1.0}, {1, kLevelNaN}, {2, 0.0}}).minimum(0, 3), 0.0);
}

TEST(DecimatorLevelTest, FillBinsPlacesEdgesAndReportsSparseData) {
    std::vector<DecimationBin> bins(10);
    WideSpans<uint64_t> wide;
    const RawLevel onEdge = rawOf({{10, 1.0}, {11, 2.0}});
    EXPECT_TRUE(onEdge.fillBins(0, 100, false, bins, wide));
    // A bin holds its upper edge but not its lower one: 10 belongs to bin 0 and 11 to bin 1.
    EXPECT_EQ(bins[0].count, 1u);
    EXPECT_EQ(bins[1].count, 1u);

    // Bin 4 stays empty between the samples from 31 on and the one at 55. Two samples in bin 3 are
    // reported as too sparse, five as dense enough.
    for (const auto& [inBin3, dense] : std::vector<std::pair<int, bool>>{{2, false}, {5, true}}) {
        SCOPED_TRACE(inBin3);
        RawLevel level;
        for (int i = 0; i < inBin3; ++i) {
            level.addElement(31 + static_cast<uint64_t>(i), 1.0);
        }
        level.addElement(55, 1.0);
        EXPECT_EQ(level.fillBins(0, 100, false, bins, wide), dense);
    }

    std::vector<DecimationBin> hundred(100);
    RawLevel integer;
    for (uint64_t x : {0u, 1000u, 1001u, 1049u}) {
        integer.addElement(x, 1.0);
    }
    integer.fillBins(0, 1050, false, hundred, wide);
    // The counts fit a bin width of 1050 / 100 = 10 in integers: the last bin ends at 1000 and
    // takes that sample, while 1001 and 1049 lie beyond it.
    EXPECT_EQ(hundred[99].count, 1u);
    uint64_t binned = 0;
    for (const DecimationBin& bin : hundred) {
        binned += bin.count;
    }
    EXPECT_EQ(binned, 2u);
}

// An element that reaches over a whole bin may hold a pause in the data there: it enters no bin, and its
// span is left for a finer level. One across a single edge has samples on both sides and enters both bins.
TEST(DecimatorLevelTest, AWideElementIsLeftForAFinerLevel) {
    StatsLevel level;
    addFullElement(level, 15, 40, 7.0, 0x2);
    std::vector<DecimationBin> bins(10);
    WideSpans<uint64_t> wide;
    level.fillBins(0, 100, false, bins, wide);
    for (const DecimationBin& bin : bins) {
        EXPECT_EQ(bin.count, 0u);
    }
    // The element from 15 to 40 covers bin 2 completely, so its span is handed back instead of
    // being drawn.
    EXPECT_EQ(wide, (WideSpans<uint64_t>{{15, 40}}));

    StatsLevel narrow;
    addFullElement(narrow, 15, 25, 7.0);
    // The list still holds 15 to 40 from the call above.
    wide.clear();
    EXPECT_TRUE(narrow.fillBins(0, 100, false, bins, wide));
    EXPECT_TRUE(wide.empty());
    // The count of a bin is in elements, so this is 1 and not 16.
    EXPECT_EQ(bins[1].count, 1u);
    EXPECT_EQ(bins[2].count, 1u);

    std::vector<DecimationBin> flags(10);
    level.fillBinFlags(0, 100, false, flags);
    for (std::size_t i = 0; i < flags.size(); ++i) {
        SCOPED_TRACE(i);
        // Flags do enter from wide elements. The end at 40 lies on the edge between bins 3 and 4,
        // and both are marked.
        EXPECT_EQ(flags[i].flags, i >= 1 && i <= 4 ? 0x2 : 0);
    }
}

TEST(DecimatorLevelTest, LogarithmicBinsStepInDecades) {
    DoubleStatsLevel level;
    for (double x : {1.5, 15.0, 150.0}) {
        for (int i = 0; i < 16; ++i) {
            level.addSample(x, x);
        }
    }
    std::vector<DecimationBin> bins(3);
    WideSpans<double> wideDoubles;
    // Three bins over 1 to 1000 each span a factor of 10. The sixteen equal samples make elements
    // without width, so none can be wide.
    level.fillBins(1.0, 1000.0, true, bins, wideDoubles);
    EXPECT_TRUE(wideDoubles.empty());
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(bins[i].count, 1u);
    }
}

TEST(DecimatorLevelTest, CopiesExtendToTheNeighboursOnlyInsideTheData) {
    const RawLevel level = rawOf({{10, 1.0}, {20, 2.0}, {30, 3.0}, {40, 4.0}});
    std::vector<SampleElement<uint64_t, double>> points;
    level.copyPoints(20, 31, points, true);
    ASSERT_EQ(points.size(), 4u);
    EXPECT_EQ(points.front().x, 10u);
    level.copyPoints(10, 15, points, true);
    ASSERT_EQ(points.size(), 2u);
    EXPECT_EQ(points.front().x, 10u);
    // The range lies past the data, so 40 is not taken as a neighbour, and the two points of the
    // previous copy are gone.
    level.copyPoints(50, 60, points, true);
    EXPECT_TRUE(points.empty());
}

TEST(DecimatorLevelTest, FlagsComeFromTheCoveringElement) {
    StatsLevel level;
    addFullElement(level, 10, 20, 1.0, 0x10);
    addFullElement(level, 30, 40, 1.0, 0x20);
    // The -1 marks points that were not touched: 25 lies between the two elements and keeps it.
    std::vector<FlaggedPoint<uint64_t, double>> points{{15, 0.0, -1}, {25, 0.0, -1}, {35, 0.0, -1}};
    level.applyFlags(0, 100, points);
    EXPECT_EQ(points[0].flags, 0x10);
    EXPECT_EQ(points[1].flags, -1);
    EXPECT_EQ(points[2].flags, 0x20);
}

TEST(DecimatorLevelTest, HarmonicDistortionOfASpectrum) {
    WaveStatistics record;
    rawOf({{0, 5.0}, {1, 10.0}, {2, 1.0}, {3, 2.0}}).harmonicDistortion(0, 3, record);
    // The fundamental is the 10 at x = 1, and the harmonics 1 and 2 give sqrt(1 + 4) / 10. The 5
    // at x = 0 is left out, and the upper bound 3 is included.
    EXPECT_DOUBLE_EQ(record.thd, std::sqrt(5.0) / 10.0);

    // Without a positive fundamental there is no ratio: NaN, never an infinity.
    rawOf({{0, 5.0}, {1, 0.0}, {2, -1.0}}).harmonicDistortion(0, 2, record);
    EXPECT_TRUE(std::isnan(record.thd));
    rawOf({{0, 5.0}}).harmonicDistortion(1, 0, record);
    // The record held NaN from the call before, so swapped bounds do write a result.
    EXPECT_EQ(record.thd, 0.0);
}

TEST(DecimatorLevelTest, PeaksAreStrictMaximaAndARisingEnd) {
    struct Case {
        std::vector<double> values;
        std::vector<double> peaks;
    };
    // A first or last value counts as a peak when it exceeds its only neighbour, as the 5 and the
    // leading 3 do. The equal pair in the last case gives none.
    for (const Case& c : std::vector<Case>{{{1, 3, 2, 2, 5}, {3, 5}}, {{3, 2}, {3}}, {{1, 2, 2, 1}, {}}}) {
        RawLevel level;
        for (std::size_t i = 0; i < c.values.size(); ++i) {
            level.addElement(i, c.values[i]);
        }
        std::vector<PeakCandidate<uint64_t>> found;
        level.findPeaks(0, c.values.size() - 1, found);
        std::vector<double> values;
        for (const auto& peak : found) {
            values.push_back(peak.value);
        }
        EXPECT_EQ(values, c.peaks) << testing::PrintToString(c.values);
    }

    const RawLevel plateau = rawOf({{12, 4.0}, {15, 4.0}, {18, 1.0}});
    std::vector<PeakCandidate<uint64_t>> candidates{{10, 20, 9.0}};
    plateau.refinePeaks(candidates.data(), candidates.data() + 1);
    // Within the span 10 to 20 the largest raw value, 4.0, occurs at 12 and 15, and the first one
    // wins. Only the position is refined; the candidate keeps its value of 9.0.
    EXPECT_EQ(candidates[0].xFirst, 12u);
    EXPECT_EQ(candidates[0].value, 9.0);
}

TEST(DecimatorLevelTest, EraseDropsWhatLiesWhollyBeforeTheKey) {
    StatsLevel level;
    addFullElement(level, 0, 9, 1.0);
    addFullElement(level, 10, 19, 1.0);
    // The key falls inside the second element, which stays whole, so samples from 10 on remain
    // although they lie before 15.
    level.eraseBefore(15);
    ASSERT_EQ(level.size(), 1u);
    EXPECT_EQ(level.firstX(), 10u);
}

}  // namespace
}  // namespace kelvor
