#include "awg/IdCounts.hpp"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace kelvor {
namespace {

// Ids counted in rising, falling and mixed order, some far below the first one counted (the block grows
// in front of itself): each keeps its own count, ids around and between them read 0.
TEST(IdCountsTest, EachIdKeepsItsCountWhereverTheBlockGrows) {
    const std::vector<int32_t> counted{1000, 1001, 1001, 999, 990, 1200, 3, 990, 1000, 1000, 2};
    IdCounts counts;
    for (const int32_t id : counted) {
        ++counts.at(id);
    }
    --counts.at(999);
    const std::vector<std::pair<int32_t, int32_t>> expected{
        {1000, 3}, {1001, 2}, {999, 0},  {990, 2},  {1200, 1}, {3, 1},  {2, 1},      {1, 0},
        {4, 0},    {998, 0},  {1002, 0}, {1199, 0}, {1201, 0}, {-5, 0}, {1 << 30, 0}};
    for (const auto& [id, count] : expected) {
        SCOPED_TRACE(id);
        EXPECT_EQ(counts.of(id), count);
    }
}

TEST(IdCountsTest, EmptyCountsReadZero) {
    const IdCounts counts;
    EXPECT_EQ(counts.of(0), 0);
    EXPECT_EQ(counts.of(-1), 0);
}

}  // namespace
}  // namespace kelvor
