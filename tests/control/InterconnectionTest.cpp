/*
 * Combines transfer functions in series, in a feedback loop and as powers, and turns delays into
 * rational factors. The results are compared coefficient by coefficient, highest power first,
 * together with the properties they carry: sampling time, delay, labels and name. Series products,
 * powers above one and feedback depend on matching sampling times, and refusals are checked
 * through the text of the exception. Delay replacement takes one of two routes, a Padé factor in
 * continuous time or a shift by whole samples in discrete time.
 */
#include "control/Interconnection.hpp"

#include "base/Exception.hpp"
#include "control/FrequencyResponse.hpp"

#include "TransferFnPropsFixture.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace kelvor::control {
namespace {

const TransferFnProps named(0.0, 0.0, "u", "y", "G");

// Returns the exception's text, or "no error" when the action completes, so that a missing refusal
// shows up as a readable mismatch. Exceptions of another type pass through and fail the test.
std::string messageOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const QOException& error) {
        EXPECT_EQ(error.getResultCode(), 0x8000);
        return error.what();
    }
    return "no error";
}

TEST(InterconnectionTest, SeriesProductNeedsEqualSamplingTimes) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const TransferFn a({1}, {1, 1}, named);
    const TransferFn sampled({1}, {1, -0.5}, TransferFnProps(0.1, 0, "", "", ""));
    const TransferFn undefinedTime({1}, {1, -0.5}, TransferFnProps(nan, 0, "", "", ""));
    EXPECT_EQ(messageOf([&] { mult(a, sampled); }), "Sampling times must agree.");
    // NaN compares unequal to itself, so a system with an undefined sampling time cannot even be
    // multiplied by itself.
    EXPECT_EQ(messageOf([&] { mult(undefinedTime, undefinedTime); }), "Sampling times must agree.");
    TransferFn power = undefinedTime;
    EXPECT_EQ(messageOf([&] { raiseToPower(power, 2); }), "Sampling times must agree.");
    // A power of 1 needs no product, so the sampling time is not compared.
    EXPECT_EQ(messageOf([&] { raiseToPower(power, 1); }), "no error");
}

TEST(InterconnectionTest, SeriesProductLabelsAndDelays) {
    const TransferFn g({2}, {1, 1}, TransferFnProps(0, 0.25, "gIn", "gOut", "G"));
    const TransferFn h({1, 0}, {1, 3}, TransferFnProps(0, 0.5, "hIn", "hOut", "H"));
    // The signal passes h first and then g, so the input label comes from h and the output label
    // from g. The numerator 2·s is padded to the three coefficients of (s + 1)(s + 3) = s² + 4s +
    // 3, and the delays add up to 0.75.
    const TransferFn gh = mult(g, h);
    EXPECT_EQ(gh.numerator, (Poly{0, 2, 0}));
    EXPECT_EQ(gh.denominator, (Poly{1, 4, 3}));
    EXPECT_EQ(gh.props.delay, 0.75);
    EXPECT_EQ(gh.props.inputName, "hIn");
    EXPECT_EQ(gh.props.outputName, "gOut");
    EXPECT_EQ(gh.props.name, "");

    // A Padé factor stands for a delay and not for a block with its own signals, so the labels of
    // the other factor win in either order.
    const TransferFnPade pade({-1, 4}, {1, 4}, 0.0);
    for (const auto& product : {mult(g, pade), mult(pade, g)}) {
        EXPECT_EQ(product.props.inputName, "gIn");
        EXPECT_EQ(product.props.outputName, "gOut");
        EXPECT_EQ(product.props.name, "");
    }
    // With two Padé factors there is no other label to take, but the product is an ordinary
    // transfer function and loses the Padé mark.
    const TransferFn padeSquared = mult(pade, pade);
    EXPECT_EQ(padeSquared.props.inputName, "pade");
    EXPECT_FALSE(padeSquared.isPade());
}

TEST(InterconnectionTest, FeedbackClosesTheLoop) {
    const TransferFn integrator({0, 1}, {1, 0}, named);
    const TransferFn one({1}, {1}, TransferFnProps(0, 0.1, "", "", "H"));
    // Feedback is negative by default: (1/s)/(1 + 1/s) = 1/(s + 1). The positive sign below moves
    // the pole from -1 to +1.
    const TransferFn closed = feedback(integrator, one);
    EXPECT_EQ(closed.numerator, (Poly{0, 1}));
    EXPECT_EQ(closed.denominator, (Poly{1, 1}));
    EXPECT_EQ(closed.props.inputName, "u");
    EXPECT_EQ(closed.props.outputName, "y");
    EXPECT_EQ(closed.props.name, "");
    EXPECT_DOUBLE_EQ(closed.props.delay, 0.1);

    const TransferFn positive = feedback(integrator, one, 1.0);
    EXPECT_EQ(positive.denominator, (Poly{1, -1}));

    // Here 1 + L = 1 - 1 = 0 at all frequencies, so the closed loop's denominator vanishes and no
    // result exists.
    const TransferFn minusOne({-1}, {1}, named);
    const TransferFn unit({1}, {1}, named);
    EXPECT_EQ(
        messageOf([&] { feedback(minusOne, unit); }),
        "Feedback interconnection has infinite gain at all frequencies due to singular algebraic loops.");

    // The singular-loop test is relative: a loop of small coefficients is not singular.
    const TransferFn small({1e-17}, {1e-17, 1e-17}, continuous);
    const TransferFn closedSmall = feedback(small, unit);
    EXPECT_EQ(closedSmall.denominator, (Poly{1e-17, 2e-17}));
}

TEST(InterconnectionTest, FeedbackRefusesMixedTimeDomains) {
    const TransferFn integrator({0, 1}, {1, 0}, continuous);
    // A plain gain without dynamics is still bound to its time domain, so even this block may not
    // join a continuous loop.
    const TransferFn sampled({1}, {1}, TransferFnProps(0.5, 0, "", "", ""));
    const TransferFn otherRate({1}, {1}, TransferFnProps(0.25, 0, "", "", ""));
    const std::string refused =
        "Sampling times must agree: feedback cannot close a loop across time domains.";
    EXPECT_EQ(messageOf([&] { feedback(integrator, sampled); }), refused);
    EXPECT_EQ(messageOf([&] { feedback(sampled, integrator); }), refused);
    EXPECT_EQ(messageOf([&] { feedback(sampled, otherRate); }), refused);
    EXPECT_EQ(feedback(sampled, sampled).props.samplingTime, 0.5);
}

TEST(InterconnectionTest, PowerRepeatsTheProduct) {
    TransferFn g({1}, {1, 1}, TransferFnProps(0, 1e-3, "in", "out", "G"));
    // The power is formed in place, so copies keep g intact until the last case changes g itself.
    TransferFn cube = g;
    raiseToPower(cube, 3);
    EXPECT_EQ(cube.denominator, (Poly{1, 3, 3, 1}));
    EXPECT_DOUBLE_EQ(cube.props.delay, 3e-3);
    EXPECT_EQ(cube.props.name, "");

    // A power of 1 keeps coefficients and delay but still clears the name, as a product does.
    TransferFn same = g;
    raiseToPower(same, 1);
    EXPECT_EQ(same.denominator, g.denominator);
    EXPECT_EQ(same.props.delay, 1e-3);
    EXPECT_EQ(same.props.name, "");

    // The zeroth power is the constant 1: the delay goes, while the signal labels stay.
    raiseToPower(g, 0);
    EXPECT_EQ(g.numerator, (Poly{1}));
    EXPECT_EQ(g.denominator, (Poly{1}));
    EXPECT_EQ(g.props.delay, 0.0);
    EXPECT_EQ(g.props.inputName, "in");
    EXPECT_EQ(g.props.name, "");
}

TEST(InterconnectionTest, PadeCoefficients) {
    // First order gives (1 - 0.25s)/(1 + 0.25s) for 0.5 s; multiplied by 4, the denominator leads
    // with 1. A zero delay gives 1/1 whatever the order.
    const auto [num1, den1] = padeCoefficients(0.5, 1);
    EXPECT_EQ(num1, (Poly{-1, 4}));
    EXPECT_EQ(den1, (Poly{1, 4}));
    const auto [num0, den0] = padeCoefficients(0.0, 5);
    EXPECT_EQ(num0, (Poly{1}));
    EXPECT_EQ(den0, (Poly{1}));

    // The factor has unit magnitude on the imaginary axis and follows e^{-jωT} at low frequency.
    const auto [num, den] = padeCoefficients(0.2, 4);
    const auto value = evalRational(num, den, {0.0, 1.0});
    EXPECT_NEAR(std::abs(value), 1.0, 1e-14);
    EXPECT_NEAR(std::arg(value), -0.2, 1e-10);
}

TEST(InterconnectionTest, DelayReplacementOrders) {
    struct Case {
        double delay;
        size_t order;
    };
    const Case cases[] = {{0.5, 4},  {1.0, 4},    {1.5, 5}, {2.0, 5},
                          {6.5, 10}, {100.0, 10}, {0.0, 0}, {-1.0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.delay);
        const TransferFn g({1}, {1, 1}, TransferFnProps(0, c.delay, "in", "out", "G"));
        const TransferFn h = absorbDelay(g);
        // The plant s + 1 has two coefficients and the Padé factor adds one per order. The order
        // grows with the delay up to 10; a zero or negative delay adds nothing and is still reset
        // to 0.
        EXPECT_EQ(h.denominator.size(), 2 + c.order);
        EXPECT_EQ(h.props.delay, 0.0);
        EXPECT_EQ(h.props.inputName, "in");
        EXPECT_EQ(h.props.name, "G");
        EXPECT_FALSE(h.isPade());
    }
}

TEST(InterconnectionTest, DiscreteDelayBecomesAShift) {
    // The fraction is cut off, not rounded: 2.7 samples become a shift by two, seen as two zeros
    // appended to the denominator, which is a factor z².
    const TransferFn g({1}, {1, -0.5}, TransferFnProps(0.1, 2.7, "in", "out", "G"));
    const TransferFn shifted = absorbDelay(g);
    EXPECT_EQ(shifted.numerator, (Poly{0, 0, 0, 1}));
    EXPECT_EQ(shifted.denominator, (Poly{1, -0.5, 0, 0}));
    EXPECT_EQ(shifted.props.delay, 0.0);
    EXPECT_EQ(shifted.props.samplingTime, 0.1);

    // Unlike in continuous time, a negative delay stays in the properties. An infinite one has no
    // finite shift, so that system comes back unchanged too.
    const TransferFn negative({1}, {1, -0.5}, TransferFnProps(0.1, -2.0, "", "", ""));
    EXPECT_EQ(absorbDelay(negative).props.delay, -2.0);
    const TransferFn endless({1}, {1, -0.5},
                             TransferFnProps(0.1, std::numeric_limits<double>::infinity(), "", "", ""));
    const TransferFn unchanged = absorbDelay(endless);
    EXPECT_EQ(unchanged.numerator, (Poly{0, 1}));
    EXPECT_EQ(unchanged.props.delay, endless.props.delay);
}

TEST(InterconnectionTest, InvertedArgument) {
    const TransferFn h({0, 1, 2}, {1, -0.5, 0.25}, TransferFnProps(0.1, 0, "", "", ""));
    // Replacing z by 1/z and multiplying through by z² reverses the coefficients. The two further
    // zeros at each end are a common factor z², which leaves the value unchanged, as the
    // evaluation at z confirms.
    const TransferFn inverted = invertArgument(h);
    EXPECT_EQ(inverted.numerator, (Poly{2, 1, 0, 0, 0}));
    EXPECT_EQ(inverted.denominator, (Poly{0.25, -0.5, 1, 0, 0}));
    const std::complex<double> z(0.3, 0.7);
    const auto direct = evalRational(h.numerator, h.denominator, 1.0 / z);
    const auto viaInverse = evalRational(inverted.numerator, inverted.denominator, z);
    EXPECT_NEAR(std::abs(direct - viaInverse), 0.0, 1e-14);
}

}  // namespace
}  // namespace kelvor::control
