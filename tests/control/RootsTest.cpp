/*
 * Checks the polynomial root finder at its two entry points. roots takes coefficients with the
 * highest power first, drops leading zeros and returns complex roots, while rootsThreeStage works
 * on plain arrays and reports through its degree argument. Failures do not throw: they come back
 * as an empty result, or degree 0, with one log record, so the tests capture the log next to the
 * values.
 */
#include "control/Roots.hpp"

#include "base/LogCapture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace kelvor::control {
namespace {

using Roots = std::vector<std::complex<double>>;
using test::LogCapture;

// Roots are compared position by position, so their order counts as part of the result. The fatal
// size check leaves this helper before the loop could index past the shorter list.
void expectRoots(const Roots& got, const Roots& want) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(got[i].real(), want[i].real(), 1e-12);
        EXPECT_NEAR(got[i].imag(), want[i].imag(), 1e-12);
    }
}

TEST(RootsTest, SmallPolynomialsInTheFindersOrder) {
    struct Case {
        const char* name;
        std::vector<double> coefficients;
        Roots want;
    };
    const Case cases[] = {
        {"leading zeros dropped, smaller root first", {0, 0, 1, -3, 2}, {1.0, 2.0}},
        {"double root at the origin", {1, 0, 0}, {0.0, 0.0}},
        {"linear root at the origin", {2, 0}, {0.0}},
        {"origin before the other roots", {1, -1, 0}, {0.0, 1.0}},
        {"complex pair with +j first", {1, 0, 1}, {{0, 1}, {0, -1}}},
        {"linear", {2, -3}, {1.5}},
        {"constant", {5}, {}},
        {"zero polynomial", {0, 0}, {}},
        {"empty", {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const LogCapture log;
        expectRoots(roots(c.coefficients), c.want);
        // Constants, zero polynomials and empty input are ordinary cases with no roots, so they
        // must not leave a log record.
        EXPECT_TRUE(log.records().empty());
    }
}

TEST(RootsTest, OriginFirstThenTheStagesRoots) {
    // This is x(x - 1)(x - 2)(x - 3). The root at the origin has to be exactly zero and come
    // first.
    const Roots got = roots({1, -6, 11, -6, 0});
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0], std::complex<double>(0.0, 0.0));
    std::vector<double> rest;
    for (size_t i = 1; i < got.size(); ++i) {
        EXPECT_NEAR(got[i].imag(), 0.0, 1e-12);
        rest.push_back(got[i].real());
    }
    // The order in which the remaining roots turn up is left open, so they are sorted before the
    // comparison.
    std::sort(rest.begin(), rest.end());
    EXPECT_NEAR(rest[0], 1.0, 1e-12);
    EXPECT_NEAR(rest[1], 2.0, 1e-12);
    EXPECT_NEAR(rest[2], 3.0, 1e-12);
}

TEST(RootsTest, ThreeStageSearchReportsWhatItFound) {
    const double p[] = {1, -6, 11, -6};
    double re[3] = {};
    double im[3] = {};
    // The degree goes in as the polynomial's degree and comes back as the number of roots found.
    int degree = 3;
    rootsThreeStage(p, degree, re, im);
    EXPECT_EQ(degree, 3);
    // For a monic cubic the product of the roots is the negated constant term, here 6, whatever
    // order they are found in.
    EXPECT_NEAR(re[0] * re[1] * re[2], 6.0, 1e-12);

    // Unlike roots, this entry point does not strip a leading zero; it gives up with a warning and
    // degree 0.
    const double leadingZero[] = {0, 1, 2};
    degree = 2;
    const LogCapture log;
    rootsThreeStage(leadingZero, degree, re, im);
    EXPECT_EQ(degree, 0);
    ASSERT_EQ(log.records().size(), 1u);
    EXPECT_EQ(log.records()[0],
              "[warning] Polynom root finding terminated. The leading coefficient is zero. No further action "
              "taken.");
}

TEST(RootsTest, DegreeAboveTheLimitIsRefusedAndLoggedAsError) {
    // 102 coefficients make degree 101, one above the limit: x^101 - 1.
    std::vector<double> coefficients(102, 0.0);
    coefficients[0] = 1.0;
    coefficients[101] = -1.0;
    const LogCapture log;
    EXPECT_TRUE(roots(coefficients).empty());
    ASSERT_EQ(log.records().size(), 1u);
    EXPECT_EQ(log.records()[0],
              "[error] Polynom root finding terminated. The entered Degree is greater than MAXDEGREE.");

    // Removing the first coefficient leaves a zero in front, so it is set to 1 again. The result,
    // x^100 - 1, lies exactly on the limit and must give all its roots.
    coefficients.erase(coefficients.begin());
    coefficients[0] = 1.0;
    EXPECT_EQ(roots(coefficients).size(), 100u);
}

TEST(RootsTest, NonFiniteCoefficientsEndTheSearch) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // The bad value sits at the front, in the middle and at the end, in cubics and quartics. Each
    // must end after the bounded number of shifts with an empty result instead of partial roots.
    const std::vector<std::vector<double>> polynomials = {{1, nan, 2, 3},     {1, 2, 3, nan},
                                                          {nan, 1, 2, 3, 4},  {1, inf, 2, 3},
                                                          {1, 2, -inf, 3, 4}, {inf, 1, 1, 1}};
    for (const auto& p : polynomials) {
        SCOPED_TRACE(testing::PrintToString(p));
        const LogCapture log;
        EXPECT_TRUE(roots(p).empty());
        EXPECT_EQ(log.records(),
                  std::vector<std::string>{
                      "[warning] Polynom root finding terminated. No convergence after 20 shifts."});
    }
}

}  // namespace
}  // namespace kelvor::control
