#include "awg/LabelIndex.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelvor {
namespace {

// Names that differ in their last character only, a prefix of another, the empty name and a name given
// twice: each finds its own position, the repeated one its first.
TEST(LabelIndexTest, FindsEachNameAtItsFirstPosition) {
    const std::vector<std::pair<std::string_view, int32_t>> inserted{
        {"if_end_1", 4}, {"if_end_2", 9}, {"if_end_10", 12}, {"if_end_1", 30}, {"", 0}, {"if", 7}};
    LabelIndex index(inserted.size());
    for (const auto& [name, position] : inserted) {
        index.insert(name, position);
    }
    const std::vector<std::pair<std::string_view, int32_t>> expected{
        {"if_end_1", 4}, {"if_end_2", 9},  {"if_end_10", 12},  {"", 0},  {"if", 7},
        {"if_end_", -1}, {"if_end_3", -1}, {"if_end_100", -1}, {"i", -1}};
    for (const auto& [name, position] : expected) {
        SCOPED_TRACE(std::string(name));
        EXPECT_EQ(index.find(name), position);
        EXPECT_EQ(index.contains(name), position >= 0);
    }
}

// Far more names than expected: the block grows under the names already in it, and long probe runs
// (thousands of names in a block that is never more than half full) still end at the right slot.
TEST(LabelIndexTest, GrowsPastTheExpectedNames) {
    std::vector<std::string> names;
    for (int k = 0; k < 5000; ++k) {
        names.push_back("label_" + std::to_string(k));
    }
    LabelIndex index(0);
    for (std::size_t k = 0; k < names.size(); ++k) {
        index.insert(names[k], static_cast<int32_t>(k));
    }
    for (std::size_t k = 0; k < names.size(); ++k) {
        ASSERT_EQ(index.find(names[k]), static_cast<int32_t>(k)) << names[k];
    }
    EXPECT_EQ(index.find("label_5000"), -1);
    EXPECT_EQ(index.find("label_"), -1);
}

TEST(LabelIndexTest, EmptyIndexFindsNothing) {
    const LabelIndex index(0);
    EXPECT_FALSE(index.contains(""));
    EXPECT_EQ(index.find("end"), -1);
}

}  // namespace
}  // namespace kelvor
