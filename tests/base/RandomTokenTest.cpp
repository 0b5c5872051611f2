/*
 * Checks that newSecretToken gives 32 lowercase hex digits and a fresh value on each of 50 calls,
 * and that sameSecret compares whole strings.
 */
#include "base/RandomToken.hpp"

#include <gtest/gtest.h>

#include <set>

namespace kelvor {
namespace {

TEST(RandomToken, IsThirtyTwoHexDigitsAndFresh) {
    std::set<std::string> seen;
    for (int i = 0; i < 50; ++i) {
        const std::string token = newSecretToken();
        ASSERT_EQ(token.size(), 32u);
        ASSERT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos);
        seen.insert(token);
    }
    // A set drops duplicates, so 50 entries mean no token came twice.
    EXPECT_EQ(seen.size(), 50u);
}

TEST(RandomToken, SameSecretNeedsEqualLengthAndBytes) {
    EXPECT_TRUE(sameSecret("abcd", "abcd"));
    EXPECT_FALSE(sameSecret("abcd", "abce"));
    EXPECT_FALSE(sameSecret("abcd", "abc"));
    EXPECT_FALSE(sameSecret("abcd", ""));
}

}  // namespace
}  // namespace kelvor
