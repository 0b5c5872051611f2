/*
 * Checks a stack of levels in which each element sums up sixteen of the level below, so that a
 * query over many samples can be answered from few elements. Samples enter at the raw level, and
 * completed elements are passed upwards. Queries take a range and a target count, which together
 * decide the level that answers. The tests compare the answers with values worked out from simple
 * sample patterns, and cover pauses, NaN values, flags, capacity and the sample budget.
 */
#include "wave/DecimationPyramid.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace kelvor {
namespace {

using TimePyramid = DecimationPyramid<uint64_t, double>;

// x is the index and y runs through 0 to 6, so expected counts, sums and extremes follow from n
// alone.
TimePyramid pyramidOf(uint64_t n, uint64_t budget = kWaveSampleBudget) {
    TimePyramid pyramid(kPyramidLevels, budget);
    for (uint64_t i = 0; i < n; ++i) {
        pyramid.addSample(i, static_cast<double>(i % 7));
    }
    return pyramid;
}

// Level 1 opens an element with the first sample, but higher levels see only complete ones: 15
// samples leave level 2 empty, the 16th fills it with one element, and the 17th opens a second
// element at level 1. In the same way 256 samples complete a level 2 element, which then appears
// at level 3.
TEST(DecimationPyramidTest, CompleteElementsClimbTheLevels) {
    struct Case {
        uint64_t samples;
        std::vector<uint64_t> sizes;
    };
    for (const Case& c : std::vector<Case>{{15, {15, 1, 0, 0, 0, 0}},
                                           {16, {16, 1, 1, 0, 0, 0}},
                                           {17, {17, 2, 1, 0, 0, 0}},
                                           {256, {256, 16, 1, 1, 0, 0}},
                                           {4096, {4096, 256, 16, 1, 1, 0}}}) {
        SCOPED_TRACE(c.samples);
        const TimePyramid pyramid = pyramidOf(c.samples);
        for (uint64_t k = 0; k < kPyramidLevels; ++k) {
            EXPECT_EQ(pyramid.level(k).size(), c.sizes[k]) << "level " << k;
        }
    }
}

TEST(DecimationPyramidTest, LevelChoiceFollowsTheTarget) {
    const TimePyramid pyramid = pyramidOf(2000);
    EXPECT_EQ(pyramid.selectLevel(0, 100, 100), 0u);
    EXPECT_EQ(pyramid.selectLevel(0, 101, 100), 1u);
    EXPECT_EQ(pyramid.selectLevel(101, 0, 100), 1u);
    // Level k needs about 2000 / 16^k elements: 125, 8, then 1, so level 3 is the first to meet a
    // target of 1. Swapped bounds, as above, choose the same level.
    EXPECT_EQ(pyramid.selectLevel(0, 2000, 1), 3u);
    const TimePyramid large = pyramidOf(1 << 20);
    // No level can meet a target of 0, so the coarsest one answers. Its element covers 16^5
    // samples, exactly the 1 << 20 stored here.
    EXPECT_EQ(large.selectLevel(0, 1 << 20, 0), 5u);
}

TEST(DecimationPyramidTest, ReserveAndShrinkSizeAllLevelsTogether) {
    TimePyramid reserved;
    reserved.reserve(100000);
    // Each level gets a sixteenth of the one below plus one, and at least 16: 100000 / 16 + 1 =
    // 6251, 6251 / 16 + 1 = 391, 391 / 16 + 1 = 25, and 25 / 16 + 1 = 2 is raised to 16.
    const std::vector<uint64_t> expected{100000, 6251, 391, 25, 16, 16};
    for (uint64_t k = 0; k < kPyramidLevels; ++k) {
        EXPECT_EQ(reserved.level(k).capacity(), expected[k]) << "level " << k;
    }

    TimePyramid shrunk;
    shrunk.reserve(65536);
    for (uint64_t i = 0; i < 10000; ++i) {
        shrunk.addSample(i, 0.0);
    }
    const uint64_t level3 = shrunk.level(3).capacity();
    shrunk.shrinkToFit();
    // Shrinking leaves room for twice the 10000 samples held, and the next levels follow from
    // that: 20000 / 16 + 1 = 1251 and 1251 / 16 + 1 = 79. Level 3 is expected to keep its
    // capacity, which is why it was read before the call.
    EXPECT_EQ(shrunk.level(0).capacity(), 20000u);
    EXPECT_EQ(shrunk.level(1).capacity(), 1251u);
    EXPECT_EQ(shrunk.level(2).capacity(), 79u);
    EXPECT_EQ(shrunk.level(3).capacity(), level3);

    // A shrink after a clear must leave every level able to take samples.
    shrunk.clear();
    shrunk.shrinkToFit();
    // Twice a size of 0 would be a capacity of 0, and a level set to 0 stores nothing.
    shrunk.addSample(1, 1.0);
    EXPECT_EQ(shrunk.raw().size(), 1u);
}

TEST(DecimationPyramidTest, QueriesOfAnEmptyPyramidAreEmpty) {
    const TimePyramid pyramid;
    EXPECT_FALSE(pyramid.valueRange(0, 100, 100).valid);
    WaveStatistics record;
    // The swapped bounds are reported even though there is no sample to count.
    pyramid.statistics(100, 0, 1000, record);
    EXPECT_TRUE(record.reversed);
    EXPECT_EQ(record.count, 0u);
    std::vector<DecimationBin> bins(10);
    pyramid.fillBins(0, 100, 80, false, bins);
    for (const DecimationBin& bin : bins) {
        EXPECT_EQ(bin.count, 0u);
    }
}

TEST(DecimationPyramidTest, StatisticsTakeTheIncompleteNewestElementsOnce) {
    // 4096 + 300 samples: level 3 covers the first 4096, the rest lies in incomplete elements below it.
    const TimePyramid pyramid = pyramidOf(4396);
    WaveStatistics record;
    pyramid.statistics(0, 4396, 20, record);
    // 4396 = 17 * 256 + 2 * 16 + 12, so the tail is spread over unfinished elements at several
    // levels. A smaller count would mean a part was missed, a larger one that a part was taken at
    // two levels.
    EXPECT_EQ(record.count, 4396u);
    double sum = 0.0;
    for (uint64_t i = 0; i < 4396; ++i) {
        sum += static_cast<double>(i % 7);
    }
    EXPECT_NEAR(record.mean, sum / 4396.0, 1e-12);
    EXPECT_EQ(record.max, 6.0);
    EXPECT_EQ(pyramid.count(0, 4396, 3), 4396u);
}

TEST(DecimationPyramidTest, FlagsReachTheBinsAndPointsFromLevelOne) {
    TimePyramid pyramid;
    for (uint64_t i = 0; i < 64; ++i) {
        pyramid.addSample(i, 1.0, i == 40 ? 0x80 : 0);
    }
    std::vector<DecimationBin> bins(4);
    pyramid.fillBins(0, 64, 1000, false, bins);
    // The target of 1000 exceeds the 64 samples, so values can come from the raw level, which has
    // no flags. The flag comes from the level 1 element over 32 to 47, which holds sample 40.
    EXPECT_EQ(bins[2].flags, 0x80);
    EXPECT_EQ(bins[1].flags, 0);
    std::vector<FlaggedPoint<uint64_t, double>> points;
    pyramid.copyFlaggedPoints(30, 34, points, true);
    // Samples 30 to 33 plus one neighbour on either side, 29 and 34. Sample 34 was added without a
    // flag but shares its level 1 element with sample 40, so flags are exact only to sixteen
    // samples.
    ASSERT_EQ(points.size(), 6u);
    EXPECT_EQ(points.front().flags, 0);
    EXPECT_EQ(points.back().flags, 0x80);
}

TEST(DecimationPyramidTest, PeaksAreTheLargestWithTheirRawPosition) {
    TimePyramid pyramid;
    for (uint64_t i = 0; i < 16000; ++i) {
        // Ten peaks, at 777, 2377 and so on up to 15177. Each has its index as its value, so the
        // value shows where the peak must lie.
        const bool peak = i % 1600 == 777;
        pyramid.addSample(i, peak ? static_cast<double>(i) : 0.0);
    }
    PeakFilter filter;
    filter.setPeakCountLimit(3);
    filter.xOffset = 1000.0;
    filter.xScale = 2.0;
    pyramid.findPeaks(0, 16000, 250, filter);
    ASSERT_EQ(filter.peaks.size(), 3u);
    EXPECT_EQ(filter.peaks[0].second, 15177.0);
    // The x of a peak is shifted and then scaled, (15177 - 1000) * 2 = 28354, while its value is
    // left as it is.
    EXPECT_EQ(filter.peaks[0].first, (15177.0 - 1000.0) * 2.0);
    EXPECT_EQ(filter.peaks[2].second, 11977.0);
}

TEST(DecimationPyramidTest, TheSampleBudgetDropsTheOldest) {
    const TimePyramid pyramid = pyramidOf(1000, 256);
    // Only an upper bound is checked, so the pyramid may drop more than one sample at a time.
    EXPECT_LE(pyramid.raw().size(), 256u);
    EXPECT_EQ(pyramid.raw().lastX(), 999u);
    WaveStatistics record;
    pyramid.statistics(0, 1000, 1000, record);
    EXPECT_EQ(record.count, pyramid.raw().size());
}

// The band of a stream with a pause: the columns of the pause stay empty whatever level answers, though
// the elements of the coarser levels reach across it.
TEST(DecimationPyramidTest, BinsLeaveAGapInTheDataEmpty) {
    TimePyramid pyramid;
    for (uint64_t i = 0; i < 100000; ++i) {
        if (i < 40000 || i >= 60000) {
            pyramid.addSample(i, static_cast<double>(i % 2));
        }
    }
    // The three targets make levels 2, 1 and 0 answer for the 80000 samples. At level 2 one
    // element joins the two sides: it starts at sample 39936, takes 64 samples before the pause
    // and 192 after it, and so spans about twenty bins.
    for (const uint64_t target : {800u, 8000u, 1000000u}) {
        SCOPED_TRACE(target);
        std::vector<DecimationBin> bins(100);
        pyramid.fillBins(0, 100000, target, false, bins);
        // Bin k holds (1000 k, 1000 (k + 1)]; the bins at the ends of the pause may take an element that
        // reaches across it.
        for (std::size_t k = 0; k < bins.size(); ++k) {
            SCOPED_TRACE(k);
            if (k >= 41 && k <= 57) {
                EXPECT_EQ(bins[k].count, 0u);
            } else if (k <= 38 || k >= 61) {
                // Values alternate between 0 and 1, so a bin with data shows both unless samples
                // were lost.
                EXPECT_EQ(bins[k].min, 0.0);
                EXPECT_EQ(bins[k].max, 1.0);
            }
        }
    }
}

// A NaN among valid samples hides none of them, wherever it falls in an element and whatever level
// answers; a bin of nothing but NaN stays NaN, which the band shows as a gap.
TEST(DecimationPyramidTest, ANaNHidesNoSampleWhereverItFalls) {
    // The positions are the first sample of all, the first, second and last of a level 1 element,
    // and the first of a level 2 element. The first place is the hard one: comparisons with NaN
    // are false, so a minimum that starts as NaN would never be replaced.
    for (const uint64_t nanAt : {0u, 16u, 17u, 31u, 256u}) {
        TimePyramid pyramid;
        for (uint64_t i = 0; i < 4096; ++i) {
            pyramid.addSample(i, i == nanAt ? std::nan("") : static_cast<double>(i % 2));
        }
        // The raw level, level 1 and level 2 answer.
        for (const uint64_t target : {100000u, 1000u, 200u}) {
            SCOPED_TRACE(testing::Message() << "NaN at " << nanAt << ", target " << target);
            std::vector<DecimationBin> bins(16);
            pyramid.fillBins(0, 4096, target, false, bins);
            for (const DecimationBin& bin : bins) {
                EXPECT_EQ(bin.min, 0.0);
                EXPECT_EQ(bin.max, 1.0);
            }
        }
    }
    DecimationBin onlyNaN;
    onlyNaN.add(std::nan(""), std::nan(""));
    onlyNaN.add(std::nan(""), std::nan(""));
    EXPECT_TRUE(std::isnan(onlyNaN.min) && std::isnan(onlyNaN.max));
}

// A run taken at once builds the pyramid that the same samples one by one build: every level the same
// elements, with the same spans, counts and extremes and moments equal to rounding, wherever the run
// starts in an element and whatever NaN values it carries.
TEST(DecimationPyramidTest, ARunBuildsWhatItsSamplesOneByOneBuild) {
    struct Case {
        const char* what;
        uint64_t before;
        uint64_t run;
        std::vector<uint64_t> nanAt;
    };
    // In the started element, 9 of the 4100 samples fill it up, 4080 make 255 whole elements and
    // 11 open the next. The last case makes the second level 1 element entirely NaN.
    const Case cases[] = {
        {"an empty run", 5, 0, {}},
        {"less than an element", 0, 15, {}},
        {"whole elements up to level 3", 0, 4096, {}},
        {"into a started element", 7, 4100, {}},
        {"a NaN among numbers", 3, 300, {20, 21}},
        {"an element of NaN only", 0, 64, {16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31}},
    };
    const auto value = [](uint64_t i) { return std::sin(0.01 * static_cast<double>(i)) + 0.1 * static_cast<double>(i % 5); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TimePyramid single;
        TimePyramid bulk;
        std::vector<SampleElement<uint64_t, double>> run;
        for (uint64_t i = 0; i < c.before + c.run; ++i) {
            // For samples before the run the unsigned difference wraps to a huge number that is
            // not in the list, and the next line checks i again.
            const bool nan = std::find(c.nanAt.begin(), c.nanAt.end(), i - c.before) != c.nanAt.end();
            const double y = nan && i >= c.before ? std::nan("") : value(i);
            single.addSample(i, y);
            if (i < c.before) {
                bulk.addSample(i, y);
            } else {
                run.push_back({i, y});
            }
        }
        // An empty run passes a size of 0 and a pointer that may be null.
        bulk.addSamples(run.data(), run.size());
        const auto& rawA = single.raw();
        const auto& rawB = bulk.raw();
        ASSERT_EQ(rawA.size(), rawB.size());
        for (uint64_t i = 0; i < rawA.size(); ++i) {
            // Only x is compared, as y may be NaN, which never equals itself. For the same reason
            // the statistics below compare isnan first.
            EXPECT_EQ(rawA.at(i).x, rawB.at(i).x);
        }
        for (uint64_t k = 1; k < kPyramidLevels; ++k) {
            using Stats = TimePyramid::StatsLevel;
            const auto& a = static_cast<const Stats&>(single.level(k));
            const auto& b = static_cast<const Stats&>(bulk.level(k));
            ASSERT_EQ(a.size(), b.size()) << "level " << k;
            for (uint64_t i = 0; i < a.size(); ++i) {
                SCOPED_TRACE(testing::Message() << "level " << k << ", element " << i);
                const auto& x = a.at(i);
                const auto& y = b.at(i);
                EXPECT_EQ(x.xFirst, y.xFirst);
                EXPECT_EQ(x.xLast, y.xLast);
                EXPECT_EQ(x.count, y.count);
                EXPECT_EQ(x.children, y.children);
                EXPECT_EQ(std::isnan(x.min), std::isnan(y.min));
                if (!std::isnan(x.min)) {
                    EXPECT_EQ(x.min, y.min);
                    EXPECT_EQ(x.max, y.max);
                }
                EXPECT_EQ(std::isnan(x.mean), std::isnan(y.mean));
                if (!std::isnan(x.mean)) {
                    EXPECT_NEAR(x.mean, y.mean, 1e-12 * std::abs(x.mean));
                    // The small constant keeps the tolerance above zero when m2 is 0.
                    EXPECT_NEAR(x.m2, y.m2, 1e-9 * (std::abs(x.m2) + 1e-12));
                }
            }
        }
    }
}

}  // namespace
}  // namespace kelvor
