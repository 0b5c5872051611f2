#include "awg/CompressedRows.hpp"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace kelvor {
namespace {

std::vector<int32_t> rowOf(const CompressedRows& rows, std::size_t row) {
    const auto values = rows.of(row);
    return {values.begin(), values.end()};
}

// Rows filled out of order, one row counted past the rows given at construction and rows never counted:
// each row holds its own values in the order they were filled, and nothing of its neighbours'.
TEST(CompressedRowsTest, EachRowKeepsItsValuesInFillOrder) {
    const std::vector<std::pair<std::size_t, int32_t>> uses{{2, 10}, {0, 11}, {2, 12}, {7, 13}, {0, 14}, {2, 15}};
    CompressedRows rows(4);
    for (const auto& [row, value] : uses) {
        rows.count(row);
    }
    rows.startFilling();
    for (const auto& [row, value] : uses) {
        rows.fill(row, value);
    }
    const std::vector<std::pair<std::size_t, std::vector<int32_t>>> expected{
        {0, {11, 14}}, {1, {}}, {2, {10, 12, 15}}, {3, {}}, {6, {}}, {7, {13}}, {8, {}}, {100, {}}};
    for (const auto& [row, values] : expected) {
        SCOPED_TRACE(row);
        EXPECT_EQ(rowOf(rows, row), values);
    }
}

TEST(CompressedRowsTest, RowsWithoutUsesAreEmpty) {
    CompressedRows rows(3);
    rows.startFilling();
    for (std::size_t row = 0; row < 5; ++row) {
        SCOPED_TRACE(row);
        EXPECT_TRUE(rows.of(row).empty());
    }
}

}  // namespace
}  // namespace kelvor
