/*
 * Checks a piecewise cubic interpolator for complex traces, first on small hand-worked traces and
 * then against reference values printed by a Python script. The interpolator is told which
 * interval to use by the index of its right-hand grid point, so index 2 on the grid 1, 2, 3, 4
 * means 2 to 3. It keeps the coefficients of its first trace, so a test that changes traces needs
 * a fresh object. The reference path runs the script, splits its output into cases and replays
 * each query.
 */
#include "impedance/InterpolatorComplexPchip.hpp"
#include "support/CheckoutPaths.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "base/Exception.hpp"

namespace kelvor {
namespace {

using Complex = std::complex<double>;

std::vector<Complex> realValues(std::initializer_list<double> parts) {
    std::vector<Complex> values;
    for (const double part : parts) {
        values.emplace_back(part, 0.0);
    }
    return values;
}

// The interval whose cubic serves x: the one it lies in, the first or the last outside the grid.
std::size_t intervalOf(const std::vector<double>& grid, double x) {
    // On the grid 1, 2, 3, 4 a query of 2.0 sits on a point and gets index 2, the interval that
    // starts there. A query of 4 would get 4 and is clamped to 3; one of 0.5 gets 0 and is raised
    // to 1. The grid needs at least two points, or the clamp has no valid range.
    const auto above = std::upper_bound(grid.begin(), grid.end(), x);
    const auto index = static_cast<std::size_t>(above - grid.begin());
    return std::clamp<std::size_t>(index, 1, grid.size() - 1);
}

TEST(InterpolatorComplexPchipTest, StraightLineAndFlatMiddleFollowTheirData) {
    const std::vector<double> grid{1, 2, 3, 4};
    InterpolatorComplexPchip line;
    const Complex middle = line.interpolate(grid, realValues({0, 1, 2, 3}), 2, 2.5);
    EXPECT_DOUBLE_EQ(middle.real(), 1.5);
    EXPECT_DOUBLE_EQ(middle.imag(), 0.0);

    InterpolatorComplexPchip step;
    const auto values = realValues({0, 1, 1, 2});
    // The secants around the flat piece are 1, 0 and 1. A zero secant forces a zero slope at both
    // of its ends, so the cubic is constant and cannot overshoot 1.0.
    for (const double x : {2.0, 2.25, 2.5, 2.9}) {
        SCOPED_TRACE(x);
        EXPECT_DOUBLE_EQ(step.interpolate(grid, values, 2, x).real(), 1.0);
    }
}

TEST(InterpolatorComplexPchipTest, KeepsTheFirstTracesCoefficients) {
    const std::vector<double> grid{1, 2, 3, 4};
    InterpolatorComplexPchip interpolator;
    // Called only to fill the coefficients: slope 1 from x = 1. The second call then yields 5 + 1
    // * 0.5 = 5.5, where a refit to the flat trace would give 5.0.
    interpolator.interpolate(grid, realValues({0, 1, 2, 3}), 1, 1.5);
    // The new trace gives only the value at the interval's start; the slope terms are the first trace's.
    EXPECT_DOUBLE_EQ(interpolator.interpolate(grid, realValues({5, 5, 5, 5}), 1, 1.5).real(), 5.5);
}

TEST(InterpolatorComplexPchipTest, RotatingTraceGetsFlatEnds) {
    // Values on a circle: d at the ends never has delta1's exact phase, so the end slopes are zero.
    std::vector<double> grid;
    std::vector<Complex> values;
    for (int i = 0; i < 5; ++i) {
        grid.push_back(i);
        values.push_back(std::polar(1.0, 0.4 * i));
    }
    InterpolatorComplexPchip interpolator;
    // With a zero end slope the deviation grows with the square of the distance, about 1e-8 here.
    // A slope along the first chord, about 0.4, would already move the value by 4e-5 and break the
    // 1e-6 bound.
    const Complex nearStart = interpolator.interpolate(grid, values, 1, 1e-4);
    EXPECT_NEAR(std::abs(nearStart - values[0]), 0.0, 1e-6);
}

TEST(InterpolatorComplexPchipTest, RefusesGridsTooShortForTheEndSlopes) {
    InterpolatorComplexPchip interpolator;
    EXPECT_THROW(interpolator.interpolate({1, 2}, realValues({0, 1}), 1, 1.5), QOException);
    EXPECT_THROW(interpolator.interpolate({1, 2, 3}, realValues({0, 1}), 1, 1.5), QOException);
    // Valid indexes for three points are 1 and 2: index 3 has no right-hand point, and index 0
    // below has no left-hand one.
    EXPECT_THROW(interpolator.interpolate({1, 2, 3}, realValues({0, 1, 2}), 3, 1.5), QOException);
    EXPECT_THROW(interpolator.interpolate({1, 2, 3}, realValues({0, 1, 2}), 0, 1.5), QOException);
}

// scipy's PchipInterpolator on the part of a real or an imaginary trace; one run of pchip_oracle.py.
struct OracleCase {
    std::string name;
    std::vector<double> grid;
    std::vector<Complex> values;
    std::vector<double> queries;
    std::vector<Complex> expected;
};

std::vector<double> numbersOf(const std::string& field) {
    std::vector<double> numbers;
    std::istringstream stream(field);
    for (std::string number; stream >> number;) {
        numbers.push_back(std::strtod(number.c_str(), nullptr));
    }
    return numbers;
}

std::vector<Complex> complexesOf(const std::string& field) {
    const auto flat = numbersOf(field);
    std::vector<Complex> values;
    // Numbers come as real and imaginary pairs, so "1 0 2 0.5" gives (1, 0) and (2, 0.5). Testing
    // i + 1 also keeps an empty field from wrapping the unsigned size.
    for (std::size_t i = 0; i + 1 < flat.size(); i += 2) {
        values.emplace_back(flat[i], flat[i + 1]);
    }
    return values;
}

std::vector<OracleCase> oracleCases() {
    const std::string command =
        "/usr/bin/python3 " + (test::sourceDir() / "tests/impedance/oracle/pchip_oracle.py").string();
    FILE* pipe = popen(command.c_str(), "r");
    std::string text;
    if (pipe != nullptr) {
        char buffer[65536];
        for (std::size_t got; (got = fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
            text.append(buffer, got);
        }
        if (pclose(pipe) != 0) {
            // Output of a failed run is dropped whole, so a partial listing cannot pass as a
            // complete one; the caller's check for empty cases then fails the test.
            text.clear();
        }
    }
    std::vector<OracleCase> cases;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> fields;
        std::istringstream parts(line);
        for (std::string part; std::getline(parts, part, '|');) {
            fields.push_back(part);
        }
        // Fields are name, grid, values, queries and expected results, in that order. A line with
        // fewer than five throws out_of_range instead of producing a half-filled case.
        cases.push_back({fields.at(0), numbersOf(fields.at(1)), complexesOf(fields.at(2)),
                         numbersOf(fields.at(3)), complexesOf(fields.at(4))});
    }
    return cases;
}

TEST(InterpolatorComplexPchipTest, AgreesWithScipyOnRealAndImaginaryTraces) {
    const auto cases = oracleCases();
    ASSERT_FALSE(cases.empty()) << "does pchip_oracle.py run with scipy?";
    for (const OracleCase& oracle : cases) {
        SCOPED_TRACE(oracle.name);
        // One object per case is enough because the trace stays the same for all its queries, and
        // a new one is needed for the next case because the coefficients are kept.
        InterpolatorComplexPchip interpolator;
        for (std::size_t i = 0; i < oracle.queries.size(); ++i) {
            const double x = oracle.queries[i];
            SCOPED_TRACE(x);
            const Complex got = interpolator.interpolate(oracle.grid, oracle.values, intervalOf(oracle.grid, x), x);
            const Complex want = oracle.expected[i];
            // The bound is relative above magnitude 1 and absolute below it: 250 allows 2.5e-10,
            // while 0.001 still allows 1e-12.
            EXPECT_LE(std::abs(got.real() - want.real()), 1e-12 * std::max(1.0, std::abs(want.real())));
            EXPECT_LE(std::abs(got.imag() - want.imag()), 1e-12 * std::max(1.0, std::abs(want.imag())));
        }
    }
}

}  // namespace
}  // namespace kelvor
