#include "base/FormatGeneral.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>

namespace kelvor {
namespace {

std::string formatted(double value, int precision) {
    char text[64];
    return std::string(text, formatGeneral(text, text + sizeof(text), value, precision));
}

// The library's %g is the reference: the fast road must give the same text, byte for byte.
std::string reference(double value, int precision) {
    char text[400];
    return std::string(text,
                       std::to_chars(text, text + sizeof(text), value, std::chars_format::general, precision).ptr);
}

TEST(FormatGeneral, WritesPrintfsGeneralFormAtItsEdges) {
    struct Case {
        double value;
        int precision;
        const char* text;
    };
    const Case cases[] = {
        {0.25, 6, "0.25"},
        {-1e-3 * std::sin(0.5), 6, "-0.000479426"},
        {1234567.891234, 14, "1234567.891234"},
        // Rounding carries into the next power of ten, which may change the layout.
        {999999.5, 6, "1e+06"},
        {9.9999996, 6, "10"},
        {0.000099999996, 6, "0.0001"},
        // Exactly halfway: ties go to the even digit, as printf does.
        {1234565.0, 6, "1.23456e+06"},
        {1234575.0, 6, "1.23458e+06"},
        {2.5, 1, "2"},
        {0.125, 2, "0.12"},
        // The layout switches at an exponent of -5 and of the precision.
        {0.0001, 6, "0.0001"},
        {0.00001, 6, "1e-05"},
        {123456.0, 6, "123456"},
        {1e100, 3, "1e+100"},
        {0.5, 0, "0.5"},
        {5e-324, 6, "4.94066e-324"},
        {0.0, 6, "0"},
        {-0.0, 6, "-0"},
        {std::numeric_limits<double>::infinity(), 6, "inf"},
        {std::numeric_limits<double>::max(), 17, "1.7976931348623157e+308"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.value) + " precision " + std::to_string(c.precision));
        EXPECT_EQ(c.text, formatted(c.value, c.precision));
        EXPECT_EQ(reference(c.value, c.precision), formatted(c.value, c.precision));
    }
}

TEST(FormatGeneral, MatchesTheLibraryOverEveryMagnitudeAndPrecision) {
    std::mt19937_64 random(75);
    std::uniform_real_distribution<double> decades(-320.0, 309.0);
    int mismatches = 0;
    for (int i = 0; i < 200000 && mismatches < 10; ++i) {
        const int precision = i % 19;
        // Any bit pattern, values spread over the decades, and integers that end in a tie at small precisions.
        const double values[] = {std::bit_cast<double>(random()),
                                 std::copysign(std::pow(10.0, decades(random)), i % 2 == 0 ? 1.0 : -1.0),
                                 static_cast<double>(random() % 100000000) * 5.0};
        for (const double value : values) {
            const std::string expected = reference(value, precision);
            const std::string actual = formatted(value, precision);
            if (expected != actual) {
                ++mismatches;
                ADD_FAILURE() << std::bit_cast<uint64_t>(value) << " precision " << precision << ": " << actual
                              << " instead of " << expected;
            }
        }
    }
}

TEST(FormatGeneral, WritesNothingWhereTheTextDoesNotFit) {
    char text[3];
    EXPECT_EQ(text, formatGeneral(text, text + sizeof(text), 123456.0, 6));
    EXPECT_EQ("1.5", std::string(text, formatGeneral(text, text + sizeof(text), 1.5, 6)));
}

}  // namespace
}  // namespace kelvor
