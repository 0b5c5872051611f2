/*
 * Checks the text helpers for units: the ohm sign, the joining of prefix and unit, and the length
 * of text with numeric entities. The cases pin exact strings, including the thin space &#8201; and
 * where it goes.
 */
#include "plot/UnitText.hpp"

#include <gtest/gtest.h>

#include <string>

namespace kelvor {
namespace {

TEST(UnitTextTest, TheOhmShowsAsItsSignAsAWordOnly) {
    EXPECT_EQ(withOhmSign("Impedance (Ohm)", "\u2126"), "Impedance (\u2126)");
    EXPECT_EQ(withOhmSign("V/Ohm Ohms", "&#8486;"), "V/&#8486; Ohms");
}

TEST(UnitTextTest, PrefixAndUnitJoinByCase) {
    struct Case {
        const char* prefix;
        const char* unit;
        const char* spaced;
        const char* compact;
    };
    // A prefix before a power stays apart from it, since mV&#178; could be read as the square of a
    // millivolt.
    const Case cases[] = {
        {"m", "V", "&#8201;mV", "mV"},
        {"k", "V&#178;", "k&#8201;V&#178;", "1k&#8201;V&#178;"},
        {"", "V^2", "&#8201;V^2", "V^2"},
        {"k", "Ohm", "&#8201;k&#8486;", "k&#8486;"},
        {"", "V/Ohm", "&#8201;V/&#8486;", "V/&#8486;"},
        {"k", "", "&#8201;&#215;&#8201;1e3", "&#215;&#8201;1e3"},
        {"T", "", "", ""},
        {"", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.prefix) + "|" + c.unit);
        EXPECT_EQ(formatPrefixedUnit(c.prefix, c.unit, false), c.spaced);
        EXPECT_EQ(formatPrefixedUnit(c.prefix, c.unit, true), c.compact);
    }
}

// A numeric entity counts as one character, so 1&#8201;V has three, while the named &amp; counts
// all five of its own.
TEST(UnitTextTest, ExponentsAndVisibleLength) {
    EXPECT_EQ(prefixToExponent("K"), (std::pair<std::string, double>{"", 1.0}));
    EXPECT_EQ(prefixToExponent("u"), prefixToExponent("&#956;"));
    EXPECT_EQ(prefixToExponent("z").first, "e-21");
    EXPECT_EQ(decodeNumericEntities("1&#8201;V"), 3U);
    EXPECT_EQ(decodeNumericEntities("&amp;"), 5U);
    EXPECT_EQ(decodeNumericEntities("&#;"), 1U);
}

}  // namespace
}  // namespace kelvor
