/*
 * Checks the conversion of doubles to page text in both directions: fixed texts for chosen values,
 * then a read back through parseDouble that must give the very same double.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "ui/HandlerValueText.hpp"

namespace kelvor {
namespace {

// The text a double value shows on the page: the fewest digits that read back to the same value.
TEST(DoubleText, ShortestDigitsAndTheSpecialValues) {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double value;
        const char* text;
    };
    const Case cases[] = {
        {10.0, "10"},
        {0.1, "0.1"},
        {0.1 + 0.2, "0.30000000000000004"},
        {0.00790566, "0.00790566"},
        {-2.5e-7, "-2.5e-07"},
        {1000.0, "1000"},
        {1e6, "1000000"},
        {1.6e6, "1600000"},
        {1e16, "10000000000000000"},
        {1e17, "1e+17"},
        {1e-4, "0.0001"},
        {1e-5, "1e-05"},
        {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
        {std::numeric_limits<double>::denorm_min(), "5e-324"},
        {-0.0, "-0"},
        {nan, "nan"},
        {-nan, "-nan"},
        {inf, "inf"},
        {-inf, "-inf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Comparing text rather than numbers lets the table cover values that == cannot tell: NaN
        // is unequal to itself, and -0.0 equals 0.0.
        EXPECT_EQ(doubleText(c.value), c.text);
    }
}

TEST(DoubleText, ReadsBackToTheSameValue) {
    // The neighbour of 0.1 from nextafter differs in the last bit, so a text rounded to 0.1 would
    // fail here. NaN stays out because EXPECT_EQ could not match it.
    for (const double value : {0.1, 1.0 / 3.0, 299792458.0, -6.02214076e23, 1e-300, 0.051086437458149996,
                               std::nextafter(0.1, 1.0), std::numeric_limits<double>::denorm_min()}) {
        SCOPED_TRACE(value);
        EXPECT_EQ(parseDouble(doubleText(value)), value);
    }
}

}  // namespace
}  // namespace kelvor
