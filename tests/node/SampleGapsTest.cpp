/*
 * Feeds time stamps to SampleGapFinder and checks the gaps it reports, each given as the stamp
 * before, the stamp after and the number of samples missing. A step between two stamps is compared
 * with its neighbours, so the finder holds it back until the next stamp or finish arrives. finish
 * must therefore follow the last add, or a gap in the final step stays unreported.
 */
#include "node/SampleGaps.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace kelvor {
namespace {

// Every stamp fed in order, the stream then ended.
std::vector<SampleGap> gapsIn(const std::vector<uint64_t>& stamps) {
    SampleGapFinder finder;
    std::vector<SampleGap> found;
    for (uint64_t stamp : stamps) {
        finder.add(stamp, found);
    }
    finder.finish(found);
    return found;
}

TEST(SampleGapFinder, ReportsMissingSamplesButNotJitterOrRateChanges) {
    // The count is the step in rounded intervals, less one: 300 to 595 is 295 ticks, about 3
    // intervals of 100, so 2 are missing. Where a step of 2000 lies between steps of 100 and 500,
    // the earlier one decides: 2000 / 100 - 1 = 19.
    const struct {
        const char* what;
        std::vector<uint64_t> stamps;
        std::vector<SampleGap> expected;
    } cases[] = {
        {"a regular grid", {100, 200, 300, 400, 500}, {}},
        {"one sample missing", {100, 200, 300, 500, 600}, {{300, 500, 1}}},
        {"a run of three missing", {100, 200, 600, 700, 800}, {{200, 600, 3}}},
        {"two gaps", {100, 200, 400, 500, 900, 1000}, {{200, 400, 1}, {500, 900, 3}}},
        {"jitter of a few ticks", {100, 203, 298, 401, 499, 600}, {}},
        {"a gap off the grid counts whole intervals", {100, 200, 300, 595, 700}, {{300, 595, 2}}},
        {"a lowered rate", {100, 200, 300, 1300, 2300, 3300}, {}},
        {"a raised rate", {1000, 2000, 3000, 3100, 3200}, {}},
        {"a gap just before a lowered rate", {100, 200, 300, 2300, 2800, 3300}, {{300, 2300, 19}}},
        {"the last step, judged by the one before it", {100, 200, 300, 700}, {{300, 700, 3}}},
        {"the first step, judged by the one after it", {100, 500, 600, 700}, {{100, 500, 3}}},
        {"a first step as long as the next", {100, 500, 900, 1300}, {}},
        {"a clock that went back starts afresh", {5000, 5100, 5200, 100, 200, 300}, {}},
        {"a repeated stamp is no step", {100, 200, 200, 300, 400}, {}},
        {"too few stamps to tell", {100, 900}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(gapsIn(c.stamps), c.expected);
    }
}

TEST(SampleGapFinder, AStepIsJudgedWhenTheNextStampArrivesAcrossHandOvers) {
    SampleGapFinder finder;
    std::vector<SampleGap> first, second;
    for (uint64_t stamp : {100, 200, 300, 800}) {
        finder.add(stamp, first);
    }
    EXPECT_TRUE(first.empty()) << "a lowered rate looks the same until the next step";
    for (uint64_t stamp : {900, 1000}) {
        finder.add(stamp, second);
    }
    // The gap lands in the vector passed along with 900, the stamp that settles it: 500 / 100 - 1
    // = 4.
    EXPECT_EQ(second, (std::vector<SampleGap>{{300, 800, 4}}));
}

TEST(SampleGapFinder, DescribesAGapWithItsEnds) {
    EXPECT_EQ(describeSampleGap({300, 800, 4}), "4 samples missing between time stamps 300 and 800");
    EXPECT_EQ(describeSampleGap({300, 500, 1}), "1 sample missing between time stamps 300 and 500");
}

}  // namespace
}  // namespace kelvor
