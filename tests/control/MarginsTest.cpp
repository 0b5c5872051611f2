/*
 * Computes gain and phase margins, closed-loop stability and bandwidth for loops whose answers can
 * be derived by hand. One function returns the crossovers it finds, the other reduces them to the
 * critical pair, and both report the same stability. Gain margins are plain factors, phase margins
 * are in degrees and their frequencies in rad/s. Stability is judged from the closed loop's poles
 * and not from the margins, so a loop without crossovers can be either stable or unstable.
 */
#include "control/Margins.hpp"

#include "base/LogCapture.hpp"
#include "control/Constants.hpp"
#include "control/Interconnection.hpp"

#include "TransferFnPropsFixture.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace kelvor::control {
namespace {

TransferFn thirdOrderLoop() {
    return TransferFn({4}, {1, 3, 3, 1}, continuous);
}

TEST(MarginsTest, ThirdOrderLoop) {
    // For 4/(s + 1)³ the phase reaches -180° at ω = √3, where |L| = 4/8, hence the gain margin 2.
    // |L| = 1 needs (1 + ω²)^1.5 = 4, so ω = 1.2328 and the phase margin is 180° - 3·atan(1.2328)
    // = 27.14°.
    const Margins m = allMargins(thirdOrderLoop());
    EXPECT_TRUE(m.stable);
    ASSERT_EQ(m.gainMargins.size(), 1u);
    EXPECT_NEAR(m.gainMargins[0], 2.0, 1e-9);
    EXPECT_NEAR(m.gainMarginFrequencies[0], 1.7320508, 1e-7);
    ASSERT_EQ(m.phaseMargins.size(), 1u);
    EXPECT_NEAR(m.phaseMargins[0], 27.1416306, 1e-7);
    EXPECT_NEAR(m.phaseMarginFrequencies[0], 1.2328188, 1e-7);
}

TEST(MarginsTest, FirstOrderLoopHasNoCrossover) {
    const TransferFn lowPass({1}, {1, 1}, continuous);
    const Margins all = allMargins(lowPass);
    EXPECT_TRUE(all.stable);
    EXPECT_TRUE(all.gainMargins.empty());
    EXPECT_TRUE(all.phaseMargins.empty());

    // Where the full result has empty lists, the critical one holds a single entry: an infinite
    // margin at a NaN frequency. Callers can read element 0 but must expect NaN there.
    const Margins critical = criticalMargins(lowPass);
    EXPECT_TRUE(critical.stable);
    EXPECT_EQ(critical.gainMargins, std::vector<double>{inf});
    EXPECT_EQ(critical.phaseMargins, std::vector<double>{inf});
    ASSERT_EQ(critical.gainMarginFrequencies.size(), 1u);
    EXPECT_TRUE(std::isnan(critical.gainMarginFrequencies[0]));
    EXPECT_TRUE(std::isnan(critical.phaseMarginFrequencies[0]));
}

TEST(MarginsTest, UnstableLoopHasNegativePhaseMargin) {
    // At √3 rad/s |L| is 20/8 = 2.5, so the gain margin is 1/2.5 = 0.4: the gain would have to
    // fall to reach the stability limit.
    const TransferFn loop({20}, {1, 3, 3, 1}, continuous);
    const Margins m = allMargins(loop);
    EXPECT_FALSE(m.stable);
    ASSERT_EQ(m.phaseMargins.size(), 1u);
    EXPECT_LT(m.phaseMargins[0], 0.0);
    ASSERT_EQ(m.gainMargins.size(), 1u);
    EXPECT_NEAR(m.gainMargins[0], 0.4, 1e-9);
}

TEST(MarginsTest, GainMarginsAboveOneComeFirst) {
    // 300 (s + 1)² / (s³ (s + 10)²) is conditionally stable: its phase rises through -180° at 1.30 rad/s
    // (|L| = 3.62) and falls through it again at 7.70 rad/s (|L| = 0.249).
    const TransferFn loop({300, 600, 300}, {1, 20, 100, 0, 0, 0}, continuous);
    const Margins m = allMargins(loop);
    // The order is by margin and not by frequency: 4.02 at 7.70 rad/s precedes 0.276 at 1.30
    // rad/s.
    ASSERT_EQ(m.gainMargins.size(), 2u);
    EXPECT_NEAR(m.gainMargins[0], 1 / 0.24864670, 1e-3);
    EXPECT_NEAR(m.gainMarginFrequencies[0], 7.7012, 1e-3);
    EXPECT_NEAR(m.gainMargins[1], 1 / 3.62018628, 1e-3);
    EXPECT_NEAR(m.gainMarginFrequencies[1], 1.2984, 1e-3);

    // The gain may fall by a factor of 3.62 or rise by 4.02 before a limit is met, so the nearer
    // limit, 0.276, is the critical one.
    const Margins critical = criticalMargins(loop);
    EXPECT_EQ(critical.gainMargins, std::vector<double>{m.gainMargins[1]});
    EXPECT_EQ(critical.gainMarginFrequencies, std::vector<double>{m.gainMarginFrequencies[1]});
    ASSERT_EQ(critical.phaseMargins.size(), 1u);
    EXPECT_EQ(critical.stable, m.stable);
}

TEST(MarginsTest, DelayIsReplacedByPade) {
    TransferFn loop = thirdOrderLoop();
    loop.props.delay = 0.5;
    TransferFn expanded = loop;
    // Order 4 is what a delay of 0.5 s is replaced with, so both loops have the same coefficients
    // and their margins can be compared exactly. The delay costs about 35°, which turns 27° into
    // roughly -8°.
    expanded = TransferFn(loop, 4);
    const Margins withDelay = allMargins(loop);
    const Margins rational = allMargins(expanded);
    EXPECT_EQ(withDelay.phaseMargins, rational.phaseMargins);
    EXPECT_EQ(withDelay.gainMargins, rational.gainMargins);
    ASSERT_EQ(withDelay.phaseMargins.size(), 1u);
    // The delay costs about 0.5 · ω radians of phase at the crossover.
    EXPECT_NEAR(withDelay.phaseMargins[0], 27.1416306 - 0.5 * 1.2328188 * 180 / pi, 0.05);
}

// Stability is the closed loop's: every root of 1 + L in the left half plane (inside the unit circle for
// a sampled loop), whatever the open loop's poles and margins say.
TEST(MarginsTest, StabilityComesFromTheClosedLoopPoles) {
    struct Case {
        const char* name;
        TransferFn loop;
        bool stable;
    };
    // The closed-loop roots decide: 0.5/(s - 1) gives s = 0.5 and 2/(s - 1) gives s = -1, while
    // 1/s² gives ±i, and a root on the boundary does not count as stable. For the sampled loops,
    // 0.5/(z - 2) gives z = 1.5 and 1.5/(z - 2) gives z = 0.5.
    const Case cases[] = {
        {"unstable open loop, too little gain", TransferFn({0.5}, {1, -1}, continuous), false},
        {"unstable open loop stabilised", TransferFn({2}, {1, -1}, continuous), true},
        {"double integrator, poles on the axis", TransferFn({1}, {1, 0, 0}, continuous), false},
        {"singular loop", TransferFn({-1}, {1}, continuous), false},
        {"third order", thirdOrderLoop(), true},
        {"third order, too much gain", TransferFn({20}, {1, 3, 3, 1}, continuous), false},
        {"sampled, pole outside the unit circle", TransferFn({0, 0.5}, {1, -2}, discrete), false},
        {"sampled, pulled inside", TransferFn({0, 1.5}, {1, -2}, discrete), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(allMargins(c.loop).stable, c.stable);
        EXPECT_EQ(criticalMargins(c.loop).stable, c.stable);
    }
}

TEST(MarginsTest, LoopBeyondTheRootFinderIsNotCalledStable) {
    // 0.5 ((s + 2)/(s + 1))^101: the closed loop has order 101 and the crossover polynomials degree 202.
    TransferFn loop({1, 2}, {1, 1}, continuous);
    raiseToPower(loop, 101);
    // The factor 0.5 is applied after the power; inside it, it would become 0.5^101.
    loop = mult(loop, TransferFn({0.5}, {1}, continuous));
    // The capture has to exist before the margins are computed, or the messages would be missed.
    const test::LogCapture log;
    const Margins m = allMargins(loop);
    // Without roots, stability cannot be shown, so the answer is false. The empty lists mean here
    // that the search was refused, not that there is no crossover.
    EXPECT_FALSE(m.stable);
    EXPECT_TRUE(m.gainMargins.empty());
    EXPECT_TRUE(m.phaseMargins.empty());
    const std::vector<std::string> refused(
        3, "[error] Polynom root finding terminated. The entered Degree is greater than MAXDEGREE.");
    EXPECT_EQ(log.records(), refused);
}

TEST(MarginsTest, DiscreteLoop) {
    // A sampled integrator with gain: L(z) = K·T/(z − 1), T = 0.1. Phase −π/2 − ωT/2 reaches −π at
    // ωT = π only, so there is no gain margin below Nyquist; |L| = 1 where 2 sin(ωT/2) = K·T.
    const double samplingTime = 0.1;
    const double gain = 2.0;
    const TransferFn loop({0, gain * samplingTime}, {1, -1}, TransferFnProps(samplingTime, 0, "", "", ""));
    const Margins m = allMargins(loop);
    ASSERT_EQ(m.phaseMargins.size(), 1u);
    // This gives 2.003 rad/s and a phase margin of about 84.3°. The closed-loop pole lies at z = 1
    // - 0.2 = 0.8, inside the unit circle.
    const double crossover = 2.0 * std::asin(gain * samplingTime / 2.0) / samplingTime;
    EXPECT_NEAR(m.phaseMarginFrequencies[0], crossover, 1e-9);
    EXPECT_NEAR(m.phaseMargins[0], 90.0 - crossover * samplingTime / 2.0 * 180.0 / pi, 1e-9);
    EXPECT_TRUE(m.stable);
}

TEST(MarginsTest, Bandwidth) {
    const TransferFn lowPass({1}, {1, 1}, continuous);
    // The level is 3 dB below the DC gain, a factor of 10^(-3/20) and not 1/√2, which is why the
    // result is 0.9976 and not 1.
    EXPECT_NEAR(bandwidth(lowPass, false), 0.9976283, 1e-7);
    EXPECT_NEAR(bandwidth(lowPass, true), 0.9976283 / twoPi, 1e-8);
    // An infinite DC gain offers no reference level, hence NaN. A DC gain of zero or a constant
    // response never drops below its level, hence infinity.
    EXPECT_TRUE(std::isnan(bandwidth(TransferFn({0, 1}, {1, 0}, continuous), false)));
    EXPECT_EQ(bandwidth(TransferFn({1, 0}, {1, 1}, continuous), false), inf);
    EXPECT_EQ(bandwidth(TransferFn({1}, {1}, continuous), false), inf);
    // The gain level scales with the DC gain, however small.
    EXPECT_NEAR(bandwidth(TransferFn({-5}, {2, 2}, continuous), false), 0.9976283, 1e-7);
    EXPECT_NEAR(bandwidth(TransferFn({1e-17}, {1, 1}, continuous), false), 0.9976283, 1e-7);
}

}  // namespace
}  // namespace kelvor::control
