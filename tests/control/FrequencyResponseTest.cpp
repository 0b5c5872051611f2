/*
 * Evaluates transfer functions at single points, over frequency lists and as zeros, poles and
 * gain, against values worked out by hand. Coefficients run from the highest power down, so {0, 1}
 * over {1, 0} is 1/s. The fixture constants continuous and discrete select the time domain, and
 * with it the meaning of the argument (s or z) and of a delay (seconds or samples). Exact
 * comparison is used where the arithmetic is free of rounding, a tolerance elsewhere.
 */
#include "control/FrequencyResponse.hpp"

#include "control/Constants.hpp"

#include "TransferFnPropsFixture.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace kelvor::control {
namespace {

// At 3 + 4i the numerator s + 2 is 5 + 4i; dividing by 2^-60 scales it by a power of two, so the
// result is exact. A tiny denominator must therefore not be taken for zero.
TEST(FrequencyResponseTest, RationalValueAtPolesAndZeroPolynomials) {
    struct Case {
        const char* name;
        Poly num, den;
        std::complex<double> s, want;
    };
    const Case cases[] = {
        {"zero numerator", {0, 0}, {1, 2}, {3, 4}, 0.0},
        {"zero denominator", {1, 2}, {0, 0}, {3, 4}, inf},
        {"small denominator",
         {1, 2},
         {0, std::ldexp(1.0, -60)},
         {3, 4},
         {std::ldexp(5.0, 60), std::ldexp(4.0, 60)}},
        {"small numerator", {0, std::ldexp(1.0, -60)}, {1, 1}, {1, 0}, std::ldexp(0.5, -60)},
        {"at the pole", {0, 1}, {1, 1}, -1.0, inf},
        {"at the origin", {0, 1}, {1, 1}, 0.0, 1.0},
        {"complex point", {1, 0}, {1, 1}, {0, 1}, {0.5, 0.5}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto value = evalRational(c.num, c.den, c.s);
        // The parts are compared one by one, so a pole has to give inf + 0i; a NaN in the
        // imaginary part would fail.
        EXPECT_EQ(value.real(), c.want.real());
        EXPECT_EQ(value.imag(), c.want.imag());
    }
}

// The gain is taken at s = 0, or at z = 1 for a sampled system, where 1/(1 - 0.5) = 2. For s/s
// that point is 0/0, so the common factor has to go first.
TEST(FrequencyResponseTest, DcGain) {
    struct Case {
        const char* name;
        TransferFn g;
        double want;
    };
    const Case cases[] = {
        {"integrator", TransferFn({0, 1}, {1, 0}, continuous), inf},
        {"differentiator", TransferFn({1, 0}, {1, 1}, continuous), 0.0},
        {"common factor cancels", TransferFn({1, 0}, {1, 0}, continuous), 1.0},
        {"discrete at z = 1", TransferFn({0, 1}, {1, -0.5}, discrete), 2.0},
        {"delay plays no part", TransferFn({3}, {1, 2}, TransferFnProps(0, 5, "", "", "")), 1.5},
        {"small gain", TransferFn({1e-17}, {1, 1}, continuous), 1e-17},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(dcGain(c.g), c.want);
    }
}

TEST(FrequencyResponseTest, DelayFactor) {
    const TransferFn delayed({1}, {1}, TransferFnProps(0, 0.1, "", "", ""));
    const auto value = evaluateAt(delayed, {0, 10});
    EXPECT_NEAR(std::abs(value), 1.0, 1e-15);
    EXPECT_NEAR(std::arg(value), -1.0, 1e-15);

    const TransferFn lowPass({0, 1}, {1, -0.5}, discrete);
    // The rational part alone is 1/(0 - 0.5) = -2 here, yet z = 0 is expected to give plain
    // infinity.
    EXPECT_EQ(evaluateAt(lowPass, 0.0), std::complex<double>(inf, 0.0));
    // Two samples of delay on the unit circle: a phase of -2θ.
    const TransferFn twoSamples({1}, {1}, TransferFnProps(0.1, 2, "", "", ""));
    const auto shifted = evaluateAt(twoSamples, std::polar(1.0, 0.3));
    EXPECT_NEAR(std::arg(shifted), -0.6, 1e-15);
    EXPECT_NEAR(evaluateAt(twoSamples, 2.0).real(), 0.25, 1e-15);
}

TEST(FrequencyResponseTest, BodeInHertzAndWrappedPhase) {
    const TransferFn lowPass({1}, {1, 1}, continuous);
    // The flag true means hertz: 1/(2π) Hz is 1 rad/s, the corner of 1/(s + 1). Magnitude is a
    // plain ratio and phase is in radians.
    const BodeData data = bode(lowPass, {1.0 / twoPi}, true);
    ASSERT_EQ(data.magnitude.size(), 1u);
    EXPECT_NEAR(data.magnitude[0], 1.0 / std::sqrt(2.0), 1e-15);
    EXPECT_NEAR(data.phase[0], -pi / 4, 1e-15);

    // Three poles pass -π at √3 rad/s; the phase is not unwrapped.
    const TransferFn cube({1}, {1, 3, 3, 1}, continuous);
    // At 10 rad/s the phase is -3·atan(10) = -4.41, which wraps to +1.87.
    const BodeData wrapped = bode(cube, {1.0, 10.0}, false);
    EXPECT_LT(wrapped.phase[0], 0.0);
    EXPECT_GT(wrapped.phase[1], 0.0);

    // The gain is about 1e300, so squaring it on the way to the magnitude would overflow.
    const TransferFn huge({1e300}, {1e-300, 1}, continuous);
    EXPECT_TRUE(std::isfinite(bode(huge, {1e-3}, false).magnitude[0]));
}

TEST(FrequencyResponseTest, Grids) {
    // The limits are exponents of ten, not frequencies.
    const auto log = logspace(-2, 3, 500);
    ASSERT_EQ(log.size(), 500u);
    EXPECT_DOUBLE_EQ(log.front(), 0.01);
    EXPECT_DOUBLE_EQ(log.back(), 1000.0);
    EXPECT_EQ(linspace(0, 1, 5), (std::vector<double>{0, 0.25, 0.5, 0.75, 1}));
    EXPECT_EQ(linspace(2, 5, 1), std::vector<double>{2});
    EXPECT_TRUE(linspace(2, 5, 0).empty());
    EXPECT_EQ(logspace(1, 5, 1), std::vector<double>{10});
}

TEST(FrequencyResponseTest, ZeroPoleGain) {
    // The factor s + 2 stays in both lists, uncancelled, and the gain is the ratio of leading
    // coefficients, 2/1.
    const ZeroPoleGain zpk = zeroPoleGain(TransferFn({2, 4}, {1, 3, 2}, continuous));
    ASSERT_EQ(zpk.zeros.size(), 1u);
    EXPECT_NEAR(zpk.zeros[0].real(), -2.0, 1e-15);
    ASSERT_EQ(zpk.poles.size(), 2u);
    EXPECT_NEAR(zpk.poles[0].real(), -1.0, 1e-15);
    EXPECT_NEAR(zpk.poles[1].real(), -2.0, 1e-15);
    EXPECT_EQ(zpk.gain, 2.0);

    // A zero numerator drops the pole at -1 as well.
    const ZeroPoleGain zero = zeroPoleGain(TransferFn({0}, {1, 1}, continuous));
    EXPECT_TRUE(zero.zeros.empty());
    EXPECT_TRUE(zero.poles.empty());
    EXPECT_EQ(zero.gain, 0.0);

    std::vector<std::complex<double>> untouched{1.0};
    EXPECT_TRUE(std::isnan(rootsAndGain({}, untouched)));
    EXPECT_EQ(untouched.size(), 1u);
}

}  // namespace
}  // namespace kelvor::control
