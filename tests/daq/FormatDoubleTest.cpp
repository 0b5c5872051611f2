/*
 * Pins the text that formatDouble returns for zero, for values on both sides of the fixed range
 * and for NaN.
 */
#include "base/FormatDouble.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace kelvor {
namespace {

TEST(FormatDoubleTest, FixedInsideTheRangeExponentFormsOutside) {
    // A longer exponent takes digits from the mantissa to keep 14 characters: e11 leaves eight
    // decimals, e-10 seven and e-120 six.
    const std::vector<std::pair<double, std::string>> cases = {
        {0.0, "   0.000000000"},
        {5.0, "   5.000000000"},
        {-0.5, "  -0.500000000"},
        {99999999999.0, " 99999999999.000000000"},
        {1e11, " 1.00000000e11"},
        {1.5e11, " 1.50000000e11"},
        {-1.5e11, "-1.50000000e11"},
        {1e-8, "   0.000000010"},
        {5e-9, " 5.00000000e-9"},
        {5e-10, " 5.0000000e-10"},
        {2e120, " 2.0000000e120"},
        {1e-120, " 1.000000e-120"},
        {std::numeric_limits<double>::quiet_NaN(), "           NaN"},
    };
    for (const auto& [value, text] : cases) {
        EXPECT_EQ(formatDouble(value), text) << value;
    }
}

}  // namespace
}  // namespace kelvor
