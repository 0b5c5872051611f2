/*
 * Checks the conversion of transfer functions to state space and the step responses simulated from
 * it. toStateSpace yields the matrices A, B, C and D, and integrateStateSpace drives them with a
 * unit step over an evenly spaced time grid and returns pairs of time and output. Most
 * expectations are exact exponentials of first-order systems. The simulation also watches an
 * interrupt flag that the caller owns.
 */
#include "control/StateSpace.hpp"

#include "base/LogCapture.hpp"
#include "control/QOInterruptException.hpp"

#include "TransferFnPropsFixture.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace kelvor::control {
namespace {

// Coefficients are divided by the leading denominator entry, and D is split off before C is
// formed. For {2, 4, 6} the normalised denominator is 1, 2, 3, so the first row of A is -2, -3.
// The biproper s/(s + 1) equals 1 - 1/(s + 1), hence D = 1 and C = -1.
TEST(StateSpaceTest, ControllableCanonicalForm) {
    struct Case {
        const char* name;
        Poly num, den;
        std::vector<double> a, b, c;
        double d;
    };
    const Case cases[] = {
        {"low pass", {0, 1}, {1, 1}, {-1}, {1}, {1}, 0},
        {"biproper", {1, 0}, {1, 1}, {-1}, {1}, {-1}, 1},
        {"second order, leading coefficient 2", {0, 0, 2}, {2, 4, 6}, {-2, -3, 1, 0}, {1, 0}, {0, 1}, 0},
        {"static gain", {2}, {1}, {}, {}, {}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const StateSpace model = toStateSpace(TransferFn(c.num, c.den, continuous));
        EXPECT_EQ(model.A.values, c.a);
        EXPECT_EQ(model.B.values, c.b);
        EXPECT_EQ(model.C.values, c.c);
        EXPECT_EQ(model.D.values, std::vector<double>{c.d});
    }
}

TEST(StateSpaceTest, EmptyDenominatorIsRefused) {
    EXPECT_THROW(toStateSpace(TransferFn()), QOException);
    // The constructor of TransferFn reduces 0/0 to an empty pair, so this meets the same refusal
    // as the default object.
    EXPECT_THROW(toStateSpace(TransferFn({0}, {0}, continuous)), QOException);
}

// Simulates from time 0 with states at zero and an interrupt flag that stays clear.
std::vector<std::pair<double, double>> stepOf(const Poly& num, const Poly& den, double t1, uint64_t count) {
    const std::atomic<bool> interrupt{false};
    return integrateStateSpace(toStateSpace(TransferFn(num, den, continuous)), 0.0, t1, count, 0.0,
                               interrupt);
}

TEST(StateSpaceTest, StepResponseIncludesTheFeedThrough) {
    // Both ends belong to the grid: three points from 0 to 2 fall on 0, 1 and 2.
    const auto lowPass = stepOf({1}, {1, 1}, 2.0, 3);
    ASSERT_EQ(lowPass.size(), 3u);
    EXPECT_EQ(lowPass[0], std::make_pair(0.0, 0.0));
    EXPECT_EQ(lowPass[1].first, 1.0);
    EXPECT_EQ(lowPass[2].first, 2.0);
    // A step of one time constant is coarse: the fourth-order method stays within 4e-4 of the exact curve
    // (the reference test pins the values to odeint's stepper).
    EXPECT_NEAR(lowPass[1].second, 1 - std::exp(-1.0), 4e-4);
    EXPECT_NEAR(lowPass[2].second, 1 - std::exp(-2.0), 4e-4);

    for (const auto& [t, y] : stepOf({2}, {1}, 5.0, 6)) {
        SCOPED_TRACE(t);
        // A static gain has no states, so the output is D times the step from the first point on.
        EXPECT_EQ(y, 2.0);
    }
    // s/(s + 1): the step response is e^{-t}, starting at 1.
    for (const auto& [t, y] : stepOf({1, 0}, {1, 1}, 5.0, 501)) {
        SCOPED_TRACE(t);
        // The state rises as 1 - e^{-t}. With C = -1 and D = 1 the output is the difference, which
        // starts at 1 because of the feed-through.
        EXPECT_NEAR(y, std::exp(-t), 1e-10);
    }
}

TEST(StateSpaceTest, StatesStartAtTheInitialValue) {
    const std::atomic<bool> interrupt{false};
    const StateSpace model = toStateSpace(TransferFn({1}, {1, 1}, continuous));
    // Time starts at 1 and the state at 0.5, so the output is 1 - 0.5·e^{-(t - 1)}. With 201
    // points over 2 s the spacing is 0.01, which puts index 100 at t = 2.
    const auto response = integrateStateSpace(model, 1.0, 3.0, 201, 0.5, interrupt);
    ASSERT_EQ(response.size(), 201u);
    EXPECT_EQ(response.front(), std::make_pair(1.0, 0.5));
    EXPECT_DOUBLE_EQ(response[100].first, 2.0);
    EXPECT_NEAR(response.back().second, 1 - 0.5 * std::exp(-2.0), 1e-10);
}

TEST(StateSpaceTest, TooFewTimePoints) {
    for (const uint64_t count : {0u, 1u}) {
        SCOPED_TRACE(count);
        const test::LogCapture log;
        EXPECT_TRUE(stepOf({1}, {1, 1}, 1.0, count).empty());
        EXPECT_EQ(log.records(), std::vector<std::string>{
                                     "[warning] At least two time points needed to integrate state space.."});
    }
    // Two points are the smallest accepted count and give just the start and the end.
    const auto two = stepOf({1}, {1, 1}, 1.0, 2);
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[0].first, 0.0);
    EXPECT_EQ(two[1].first, 1.0);
}

TEST(StateSpaceTest, InterruptFlagAbandonsTheSimulation) {
    const StateSpace model = toStateSpace(TransferFn({1}, {1, 1}, continuous));
    const std::atomic<bool> set{true};
    try {
        // The flag is already set when the simulation starts, so it must end in the exception and
        // return no partial response.
        integrateStateSpace(model, 0.0, 1.0, 100, 0.0, set);
        FAIL() << "no interrupt";
    } catch (const QOInterruptException& error) {
        EXPECT_STREQ(error.what(), "QOInterruptException");
        EXPECT_EQ(error.getResultCode(), 0x8000);
    }
}

}  // namespace
}  // namespace kelvor::control
