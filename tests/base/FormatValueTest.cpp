/*
 * Checks how a value and its unit become two texts, a right-aligned number and an SI prefix.
 * getSIPrefix picks the prefix together with the factor that scales the value, while formatValue
 * and formatReadout return the finished number next to its prefix. Their tests are tables of cases
 * whose expected texts include the leading blanks, so a change of column width fails them just as
 * a wrong digit does.
 */
#include "base/FormatDouble.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace kelvor {
namespace {

struct PrefixCase {
    double value;
    std::string letter;
    std::string exponent;
    double factor;
};

TEST(FormatValueTest, PrefixStepsInLetterAndExponentForm) {
    // The steps do not sit at powers of 1000. 9999 stays plain and 10000 becomes 10 k, while 0.1
    // already reads as 100 m. 1e21 still takes P, which leaves 1000000 in front of it, and 1e22
    // moves on to Z as 10.
    const std::vector<PrefixCase> cases = {
        {0.0, "", "", 1.0},           {999.0, "", "", 1.0},
        {9999.0, "", "", 1.0},        {0.5, "", "", 1.0},
        {10000.0, "k", "e3", 1e-3},   {-10000.0, "k", "e3", 1e-3},
        {0.1, "m", "e-3", 1e3},       {0.09, "m", "e-3", 1e3},
        {1e-4, "&#956;", "e-6", 1e6}, {-1e-4, "&#956;", "e-6", 1e6},
        {5e-5, "&#956;", "e-6", 1e6}, {2e-9, "n", "e-9", 1e9},
        {1e7, "M", "e6", 1e-6},       {1e10, "G", "e9", 1e-9},
        {1e19, "P", "e15", 1e-15},    {1e21, "P", "e15", 1e-15},
        {1e22, "Z", "e21", 1e-21},    {1e30, "Y", "e24", 1e-24},
        {1e-23, "y", "e-24", 1e24},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        const SIPrefix letter = getSIPrefix(c.value, "V");
        EXPECT_EQ(letter.prefix, c.letter);
        EXPECT_DOUBLE_EQ(letter.factor, c.factor);
        // A letter before a unit with a power would be raised with it: 1 mV^2 means 1e-6 V^2, not
        // 1e-3 V^2. These units therefore get the exponent text, whether the power is written as
        // an HTML entity or with a caret.
        for (const std::string unit : {"V&#178;/Hz", "V^2/Hz", "m&#179;"}) {
            const SIPrefix power = getSIPrefix(c.value, unit);
            EXPECT_EQ(power.prefix, c.exponent) << unit;
            EXPECT_DOUBLE_EQ(power.factor, c.factor) << unit;
        }
    }
}

TEST(FormatValueTest, NonFiniteValuesGetNoPrefix) {
    for (const double value :
         {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
          -std::numeric_limits<double>::infinity()}) {
        const SIPrefix si = getSIPrefix(value, "V");
        // An empty prefix must come with a factor of exactly 1, so that scaling leaves the value
        // as it is.
        EXPECT_EQ(si.prefix, "");
        EXPECT_EQ(si.factor, 1.0);
    }
}

TEST(FormatValueTest, NumberAndPrefixTexts) {
    struct Case {
        double value;
        bool usePrefix;
        std::string unit;
        int precision;
        std::string number;
        std::string prefix;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Hz gets twelve decimals whatever the precision says: 1500.5 with precision 1 still gives
    // 1500.500000000000. Other units apply the precision after scaling, so 0.0123 V becomes 12.3
    // and then 12.300 with the prefix m.
    const std::vector<Case> cases = {
        {12.345678, true, "V", 3, "        12.346", ""},
        {0.0123, true, "V", 3, "        12.300", "m"},
        {-2.5e-5, true, "V^2", 2, "        -25.00", "e-6"},
        {12.5, true, "Hz", 3, " 12.500000000000", ""},
        {1500.5, false, "Hz", 1, " 1500.500000000000", ""},
        {2.5, false, "V", 2, "          2.50", ""},
        {1e11, false, "V", 2, " 1.00000000e11", ""},
        {nan, true, "V", 3, "           NaN", ""},
        {nan, false, "V", 3, "           NaN", ""},
        {std::numeric_limits<double>::infinity(), true, "V", 3, "           inf", ""},
        // Longer than the column allows: cut after 27 characters.
        {5e10, false, "V", 20, " 50000000000.00000000000000", ""},
        {1e25, false, "Hz", 3, " 1.00000000e25", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        const auto [number, prefix] = formatValue(c.value, c.usePrefix, c.unit, c.precision);
        EXPECT_EQ(number, c.number);
        EXPECT_EQ(prefix, c.prefix);
        EXPECT_LE(number.size(), 27u);
    }
}

// A readout keeps six significant digits whatever its unit: 100 kHz reads "100.000" "k", never with the twelve
// decimals formatValue gives a frequency.
TEST(FormatValueTest, ReadoutsKeepSixSignificantDigits) {
    struct Case {
        double value;
        bool usePrefix;
        std::string unit;
        std::string number;
        std::string prefix;
    };
    // Decimals fill up what the integer digits leave of the six: 100000 has none left and loses
    // its point as well, 1234.56789 keeps two. Zero is a bare 0 without decimals.
    const std::vector<Case> cases = {
        {100000.0, true, "Hz", "       100.000", "k"},
        {100000.0, false, "Hz", "        100000", ""},
        {1234.56789, true, "Hz", "       1234.57", ""},
        {-2.5e-5, true, "V", "      -25.0000", "&#956;"},
        {-2.5e-5, true, "V^2", "      -25.0000", "e-6"},
        {0.000123456789, false, "V", "   0.000123457", ""},
        {0.0, true, "V", "             0", ""},
        {1.5e12, false, "Hz", "    1.50000e12", ""},
        {std::numeric_limits<double>::quiet_NaN(), true, "Hz", "           NaN", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        const auto [number, prefix] = formatReadout(c.value, c.usePrefix, c.unit);
        EXPECT_EQ(number, c.number);
        EXPECT_EQ(prefix, c.prefix);
    }
}

}  // namespace
}  // namespace kelvor
