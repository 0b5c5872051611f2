/*
 * Checks how many history entries fit a fixed byte budget, given the size of one entry and the
 * history length asked for. Where the budget decides, the expected count is written as the budget
 * divided by the entry size, so it follows kMaxHistoryBytes.
 */
#include "module/SweepLimits.hpp"

#include <gtest/gtest.h>

namespace kelvor {
namespace {

TEST(SweepLimits, TheHistoryOfAnEndlessSweepStaysWithinItsByteBudget) {
    struct Case {
        const char* what;
        uint64_t bytesPerEntry;
        uint64_t historyLength;
        uint64_t entries;
    };
    constexpr uint64_t bidirectionalDemodEntry = 29 * 200000 * sizeof(double);
    const Case cases[] = {
        {"29 signals of 200000 points", bidirectionalDemodEntry, 100000, kMaxHistoryBytes / bidirectionalDemodEntry},
        {"small entries keep the asked length", 1000, 100, 100},
        {"small entries, the default length", 29 * 100 * sizeof(double), 100000,
         kMaxHistoryBytes / (29 * 100 * sizeof(double))},
        {"an entry above the budget keeps the newest", kMaxHistoryBytes + 1, 100000, 1},
        {"nothing recorded yet", 0, 100000, 100000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const uint64_t entries = historyEntriesWithinBudget(c.bytesPerEntry, c.historyLength);
        EXPECT_EQ(entries, c.entries);
        // A lone entry may exceed the budget, as the case of kMaxHistoryBytes + 1 does, so the
        // product is checked from two entries on.
        if (entries > 1) {
            EXPECT_LE(entries * c.bytesPerEntry, kMaxHistoryBytes);
        }
    }
}

}  // namespace
}  // namespace kelvor
