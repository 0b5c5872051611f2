#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "ui/HandlerValueText.hpp"

namespace kelvor {
namespace {

// The text a double value shows on the page and in saved settings: it must read back to the same value.
TEST(DoubleText, SeventeenDigitsAndTheSpecialValues) {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double value;
        const char* text;
    };
    const Case cases[] = {
        {10.0, "10"},
        {0.1, "0.10000000000000001"},
        {-2.5e-7, "-2.4999999999999999e-07"},
        {1e16, "10000000000000000"},
        {1e17, "1e+17"},
        {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
        {std::numeric_limits<double>::denorm_min(), "4.9406564584124654e-324"},
        {-0.0, "-0"},
        {nan, "nan"},
        {-nan, "-nan"},
        {inf, "inf"},
        {-inf, "-inf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(doubleText(c.value), c.text);
    }
}

TEST(DoubleText, ReadsBackToTheSameValue) {
    for (const double value : {0.1, 1.0 / 3.0, 299792458.0, -6.02214076e23, 1e-300}) {
        SCOPED_TRACE(value);
        EXPECT_EQ(parseDouble(doubleText(value)), value);
    }
}

}  // namespace
}  // namespace kelvor
