#include "base/QuantityText.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace kelvor {
namespace {

struct QuantityCase {
    double value;
    std::string unit;
    std::string shown;
};

// "\u2009" is the thin space between number and unit.
TEST(QuantityTextTest, NumbersTakeTheirPrefixDigitsAndUnit) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<QuantityCase> cases = {
        {0.0081, "s", "8.1\u2009ms"},
        {0.0008099999999999999, "s", "0.81\u2009ms"},
        {4e-5, "s", "40\u2009\u03bcs"},
        {0.5, "s", "0.5\u2009s"},
        {1.0 / 3.0, "V", "0.333333\u2009V"},
        {-2.5e-9, "A", "-2.5\u2009nA"},
        {0.0, "V", "0\u2009V"},
        // A frequency keeps twelve digits.
        {100000.123456789, "Hz", "100.000123457\u2009kHz"},
        {5e7, "Hz", "50\u2009MHz"},
        // A unit given as character references reads as its characters.
        {1.25e-5, "&#176;", "12.5\u2009\u03bc\u00b0"},
        // Before a unit with a power the prefix is an exponent of the number.
        {1.5e7, "V&#178;/Hz", "15e6\u2009V\u00b2/Hz"},
        // A level in decibels is a logarithm: no prefix scales it.
        {-0.05, "dBm", "-0.05\u2009dBm"},
        {3.97940008672, "dBm", "3.9794\u2009dBm"},
        {-290.0, "dBm", "-290\u2009dBm"},
        // Without a unit: six significant digits, no prefix.
        {12345678.0, "", "1.23457e+07"},
        {0.1, "", "0.1"},
        {nan, "V", "NaN"},
        {inf, "V", "inf"},
        {-inf, "", "-inf"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        EXPECT_EQ(formatQuantity(c.value, c.unit), c.shown);
    }
}

// A frequency that is only read shows six digits as every other quantity; the rest reads as formatQuantity.
TEST(QuantityTextTest, AReadoutShowsSixDigitsInEveryUnit) {
    const std::vector<QuantityCase> cases = {
        {100000.123456789, "Hz", "100\u2009kHz"},
        {6103.8937215, "Hz", "6103.89\u2009Hz"},
        {0.0610389372, "Hz", "61.0389\u2009mHz"},
        {1842105.26315789, "Sa/s", "1842.11\u2009kSa/s"},
        {1.0 / 3.0, "V", "0.333333\u2009V"},
        {-0.05, "dBm", "-0.05\u2009dBm"},
        {12345678.0, "", "1.23457e+07"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        EXPECT_EQ(formatReadout(c.value, c.unit), c.shown);
    }
}

}  // namespace
}  // namespace kelvor
