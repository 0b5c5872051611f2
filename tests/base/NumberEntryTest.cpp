/*
 * Checks how typed text becomes a number: blanks around it and one SI prefix are accepted, and
 * other entries are refused by an exception. The expected reasons pin the exact wording along with
 * the kind of refusal.
 */
#include "base/NumberEntry.hpp"

#include <gtest/gtest.h>

#include <string>

namespace kelvor {
namespace {

// Gives the text of a refusal, or "" when the entry was accepted, which no row expects. The casts
// to void drop the value and give both branches of the conditional the same type.
std::string refusalOf(const std::string& text, bool whole) {
    try {
        whole ? static_cast<void>(readWholeNumberEntry(text)) : static_cast<void>(readNumberEntry(text));
    } catch (const RefusedNumberEntry& refusal) {
        return refusal.what();
    }
    return "";
}

TEST(NumberEntry, NumbersTakeOneSIPrefix) {
    // Case matters: "m" is milli and "M" is mega. An "E" with digits after it is an exponent, so
    // "1E3" is 1000, but at the end it is a prefix, so "2E" is 2e18. The two byte pairs are the
    // micro sign and the Greek mu in UTF-8.
    const struct {
        const char* text;
        double value;
    } cases[] = {
        {"100k", 1e5},     {"2.5m", 2.5e-3}, {" 3 u ", 3e-6}, {"3\xC2\xB5", 3e-6}, {"3\xCE\xBC", 3e-6},
        {"1.5M", 1.5e6},   {"-4n", -4e-9},   {"+7", 7.0},     {"1e3k", 1e6},       {"2E", 2e18},
        {"1E3", 1e3},      {"0.5", 0.5},     {"12p", 12e-12}, {"-0", -0.0},        {"1Y", 1e24},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_DOUBLE_EQ(readNumberEntry(c.text), c.value);
    }
}

TEST(NumberEntry, WhatCannotBeUsedIsRefusedWithItsReason) {
    // "1e300Y" has a readable number and a valid prefix, but their product 1e324 exceeds a double.
    const struct {
        const char* text;
        bool whole;
        const char* reason;
    } cases[] = {
        {"abc", false, "\"abc\" is not a number (an SI prefix may follow it, as in 100k or 2.5m)."},
        {"5x", false, "\"5x\" is not a number (an SI prefix may follow it, as in 100k or 2.5m)."},
        {"5 kHz", false, "\"5 kHz\" is not a number (an SI prefix may follow it, as in 100k or 2.5m)."},
        {"0x10", false, "\"0x10\" is not a number (an SI prefix may follow it, as in 100k or 2.5m)."},
        {"1km", false, "\"1km\" is not a number (an SI prefix may follow it, as in 100k or 2.5m)."},
        {"NaN", false, "\"NaN\" is not a finite number."},
        {"-inf", false, "\"-inf\" is not a finite number."},
        {"1e300Y", false, "\"1e300Y\" is not a finite number."},
        {"1e400", false, "\"1e400\" is out of range."},
        {"  ", false, "Enter a number."},
        {"0.5", true, "\"0.5\" is not a whole number."},
        {"2.5k3", true, "\"2.5k3\" is not a number (an SI prefix may follow it, as in 100k or 2.5m)."},
        {"1e30", true, "\"1e30\" is out of range."},
        {"nan", true, "\"nan\" is not a finite number."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(refusalOf(c.text, c.whole), c.reason);
    }
}

TEST(NumberEntry, WholeNumbersInDigitsStayExact) {
    // This is 2^53 + 1, which a double cannot hold: a detour through one would give
    // 9007199254740992.
    EXPECT_EQ(readWholeNumberEntry("9007199254740993"), 9007199254740993);
    EXPECT_EQ(readWholeNumberEntry("-12"), -12);
    EXPECT_EQ(readWholeNumberEntry("+12"), 12);
    EXPECT_EQ(readWholeNumberEntry("2k"), 2000);
    EXPECT_EQ(readWholeNumberEntry(" 3 "), 3);
}

}  // namespace
}  // namespace kelvor
