/*
 * Checks the transfer function type and the polynomial helpers beneath it. Coefficients run from
 * the highest power down, and the constructor brings numerator and denominator to one length,
 * which code that walks both with a single index relies on. The helpers multiply, pad and add such
 * polynomials and decide whether one counts as zero.
 */
#include "control/TransferFn.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kelvor::control {
namespace {

// The shorter polynomial gets zeros in front, which keeps its value; then a leading entry is
// dropped as long as it is zero in both. So {0, 0, 1} over {0, 1, 2} loses one entry, not two, and
// 0/0 ends up empty.
TEST(TransferFnTest, ConstructionEqualisesLengthsAndDropsCommonLeadingZeros) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        Poly num, den, wantNum, wantDen;
    };
    const Case cases[] = {
        {"shorter numerator padded", {1}, {1, 2, 3}, {0, 0, 1}, {1, 2, 3}},
        {"shorter denominator padded", {4, 5}, {2}, {4, 5}, {0, 2}},
        {"only common zeros removed", {0, 0, 1}, {0, 1, 2}, {0, 1}, {1, 2}},
        {"all zero pair becomes empty", {0, 0}, {0, 0}, {}, {}},
        {"zero over nothing becomes empty", {0}, {}, {}, {}},
        {"improper function kept", {1, 1}, {0, 1}, {1, 1}, {0, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TransferFn g(c.num, c.den, {});
        EXPECT_EQ(g.numerator, c.wantNum);
        EXPECT_EQ(g.denominator, c.wantDen);
    }

    const TransferFn leadingNan({nan, 1}, {0, 1}, {});
    ASSERT_EQ(leadingNan.numerator.size(), 2u);
    // NaN is not zero, so the leading pair stays. It also differs from itself, which rules out
    // comparing the whole vector.
    EXPECT_TRUE(std::isnan(leadingNan.numerator[0]));
    EXPECT_EQ(leadingNan.denominator, (Poly{0, 1}));
}

TEST(TransferFnTest, CopyKeepsEveryFieldAndPadeIsMarked) {
    const TransferFn source({1, 2}, {1, 3, 4}, TransferFnProps(0.5, 2.0, "in", "out", "PID"));
    const TransferFn copy = source;
    EXPECT_EQ(copy.numerator, source.numerator);
    EXPECT_EQ(copy.denominator, source.denominator);
    EXPECT_EQ(copy.props.samplingTime, 0.5);
    EXPECT_EQ(copy.props.delay, 2.0);
    EXPECT_EQ(copy.props.inputName, "in");
    EXPECT_EQ(copy.props.outputName, "out");
    EXPECT_EQ(copy.props.name, "PID");
    EXPECT_FALSE(copy.isPade());

    // (4 - s)/(4 + s) is the first-order Padé form of a 0.5 s delay. The lag sits in the
    // coefficients, and the delay property stays 0.
    const TransferFnPade pade({-1, 4}, {1, 4}, 0.5);
    const TransferFn& asBase = pade;
    // Asking through the base reference shows that the mark survives without knowing the derived
    // type.
    EXPECT_TRUE(asBase.isPade());
    EXPECT_EQ(pade.props.samplingTime, 0.5);
    EXPECT_EQ(pade.props.delay, 0.0);
    EXPECT_EQ(pade.props.inputName, "pade");
    EXPECT_EQ(pade.props.outputName, "pade");
    EXPECT_EQ(pade.props.name, "pade");
}

TEST(TransferFnTest, PolynomialOperations) {
    EXPECT_EQ(conv(Poly{1, 2}, Poly{1, 3}), (Poly{1, 5, 6}));
    EXPECT_EQ(conv(Poly{2}, Poly{3}), (Poly{6}));
    EXPECT_EQ(conv(Poly{1, 0, -1}, Poly{2, 1}), (Poly{2, 1, -2, -1}));
    EXPECT_TRUE(conv(Poly{}, Poly{1, 2}).empty());
    EXPECT_TRUE(conv(Poly{1, 2}, Poly{}).empty());
    const ComplexPoly j{{0, 1}};
    EXPECT_EQ(conv(ComplexPoly{{1, 0}, {0, 1}}, ComplexPoly{{1, 0}, {0, -1}}),
              (ComplexPoly{{1, 0}, {0, 0}, {1, 0}}));
    EXPECT_TRUE(conv(ComplexPoly{}, j).empty());

    Poly a{1, 2, 3};
    Poly b{4};
    // This pads at the end, {4} to {4, 0, 0}, the opposite side from the constructor, and so
    // changes the powers of the shorter polynomial.
    eqPolySize(a, b);
    EXPECT_EQ(a, (Poly{1, 2, 3}));
    EXPECT_EQ(b, (Poly{4, 0, 0}));

    // Cancelled leading terms stay as zeros; the sum does not shorten its result.
    EXPECT_EQ(weightedPolySum(1, Poly{1, 2}, -1, Poly{1, 2}), (Poly{0, 0}));
    // The shorter operand is lined up at the front: 2·1 + 3·1 = 5 and 2·2 + 0 = 4.
    EXPECT_EQ(weightedPolySum(2, Poly{1, 2}, 3, Poly{1}), (Poly{5, 4}));
    EXPECT_EQ(weightedPolySum(2, ComplexPoly{{1, 1}}, 1, ComplexPoly{{0, 1}}), (ComplexPoly{{2, 3}}));
}

TEST(TransferFnTest, VanishingIsRelativeToTheScale) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(largestMagnitude({}), 0.0);
    // NaN is passed over when the largest magnitude is sought.
    EXPECT_EQ(largestMagnitude({1e-17, -3e-17, nan}), 3e-17);
    EXPECT_TRUE(vanishesAgainst({}, 0.0));
    EXPECT_TRUE(vanishesAgainst({0.0, -0.0}, 0.0));
    // With a scale of 0 there is nothing to be small against, so just exact zeros vanish.
    EXPECT_FALSE(vanishesAgainst({0, 1e-300}, 0.0));
    EXPECT_TRUE(vanishesAgainst({1e-17, -1e-17}, 1.0));
    // The same coefficients that vanish against 1 count in full when the scale is their own size.
    EXPECT_FALSE(vanishesAgainst({1e-17, -1e-17}, 1e-17));
    EXPECT_TRUE(vanishesAgainst({1e-33}, 1e-17));
    // NaN must not pass for zero, or a broken polynomial would be taken for an empty one.
    EXPECT_FALSE(vanishesAgainst({nan}, 1.0));
}

}  // namespace
}  // namespace kelvor::control
