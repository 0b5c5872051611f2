/*
 * Checks the PLL advisor from its sampled loop model up to the gain search. buildLoopModel turns
 * gains, filter order, bandwidth and rate exponent into discrete transfer functions; chains of
 * these are evaluated at single frequencies to find crossings and phase margins.
 * PllAdvisorSettings is the state shared by the two top-level steps: searchGains writes gains,
 * rate and demodulator bandwidth into it, and calculateResponse then reads it and fills in the
 * curve, margin and stability flag. A test that judges found gains therefore has to call them in
 * that order.
 */
#include "control/PllAdvisorSettings.hpp"
#include "control/PllGainSearch.hpp"
#include "control/PllLoopModel.hpp"
#include "control/PllResponse.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "base/Exception.hpp"

namespace kelvor::control {
namespace {

// The rate is 14062500 / 2^n. The delay block is a shift by one sample less than its coefficient
// count, so 27, 15, 9 and 3 samples here; these fit 3 + 24/2^n rounded down.
TEST(PllLoopModelTest, RateAndDelayFollowTheRateExponent) {
    struct Case {
        uint64_t n;
        double rate;
        std::size_t delayCoefficients;
    };
    for (const Case& c : std::vector<Case>{{0, 14062500.0, 28}, {1, 7031250.0, 16}, {2, 3515625.0, 10},
                                           {7, 109863.28125, 4}}) {
        SCOPED_TRACE(c.n);
        const PllLoopModel model = buildLoopModel(-180.0, 0.0, 0.0, 1, 1000.0, c.n);
        EXPECT_EQ(model.sampleRate, c.rate);
        ASSERT_EQ(model.delay.numerator.size(), c.delayCoefficients);
        EXPECT_EQ(model.delay.numerator.back(), 1.0);
        EXPECT_EQ(model.delay.denominator.front(), 1.0);
        // With Ki and Kd at zero the controller shrinks to the bare proportional gain.
        EXPECT_EQ(model.controller.numerator, std::vector<double>{-180.0});
        EXPECT_EQ(model.closedLoop.samplingTime, 1.0 / c.rate);
    }
}

TEST(PllLoopModelTest, ControllerTermsAppearOnlyForNonZeroGains) {
    const PllLoopModel pi = buildLoopModel(2.0, 0.5, 0.0, 1, 1000.0, 1);
    // The integral gain grows with 2^n and the derivative gain shrinks by it. At n = 1 the 0.5
    // counts as 1, so the numerator is 2 + 1 = 3 and -2 over an accumulator.
    EXPECT_EQ(pi.controller.numerator, (std::vector<double>{3.0, -2.0}));
    EXPECT_EQ(pi.controller.denominator, (std::vector<double>{1.0, -1.0}));
    const PllLoopModel pid = buildLoopModel(2.0, 0.5, 4.0, 1, 1000.0, 1);
    // The derivative gain 4 counts as 2 at n = 1, giving 2 + 1 + 2 = 5, then -(2 + 2·2) = -6, then
    // 2.
    EXPECT_EQ(pid.controller.numerator, (std::vector<double>{5.0, -6.0, 2.0}));
    EXPECT_EQ(pid.controller.denominator, (std::vector<double>{1.0, -1.0, 0.0}));
    const PllLoopModel order1 = buildLoopModel(1.0, 0.0, 0.0, 1, 1000.0, 0);
    // The pole of one filter stage is exp(-2π·f/rate), here for 1000 Hz at the full rate.
    const double a = std::exp(-2.0 * 3.141592653589793 * 1000.0 / 14062500.0);
    EXPECT_NEAR(order1.demodFilter.denominator[1], -a, 1e-15);
    EXPECT_THROW(buildLoopModel(1.0, 0.0, 0.0, 9, 1000.0, 0), QOException);
}

// For L = z^-1/(1 - z^-1), the denominator of L/(1 + L) is 1 - z^-1 + z^-1 = 1, so a plain
// one-sample shift is left.
TEST(PllLoopModelTest, ClosingADelayedAccumulatorGivesAOneSampleDelay) {
    DiscreteTransferFn tf{{0.0, 1.0}, {1.0, -1.0}, 1.0};
    closeLoop(tf);
    EXPECT_EQ(tf.numerator, (std::vector<double>{0.0, 1.0}));
    EXPECT_EQ(tf.denominator, (std::vector<double>{1.0, 0.0}));
    // The result fits polynomials lined up at their last coefficient: the numerator counts as {0,
    // 0, 1, 0} against {0, 1, 0, 0}, after which the zeros that both share at the front and at the
    // back are removed.
    DiscreteTransferFn padded{{1.0, 0.0}, {0.0, 1.0, 0.0, 0.0}, 1.0};
    trimCommonZeros(padded);
    EXPECT_EQ(padded.numerator, (std::vector<double>{0.0, 1.0}));
    EXPECT_EQ(padded.denominator, (std::vector<double>{1.0, 0.0}));
}

TEST(PllLoopModelTest, ChainsMultiplyMagnitudesAndAddPhases) {
    // An empty chain is the neutral element: gain 1 and phase 0.
    EXPECT_EQ(chainResponseAt({}, 123.0), (std::pair<double, double>{1.0, 0.0}));
    const DiscreteTransferFn stage{{0.5, 0.0}, {1.0, -0.5}, 1e-3};
    const auto h = transferFnAt(stage, 40.0);
    const auto [magnitude, phase] = chainResponseAt({{stage, 3}}, 40.0);
    EXPECT_NEAR(magnitude, std::pow(std::abs(h), 3), 1e-15);
    EXPECT_NEAR(phase, 3.0 * std::arg(h), 1e-15);
    // A negative exponent inverts the result: (2j)² is -4, so the power -2 gives -0.25.
    EXPECT_EQ(integerPower({0.0, 2.0}, -2), std::complex<double>(-0.25, 0.0));
}

// Both chains are flat gains whose magnitude crosses no level, so the search has to stop at the
// ends of its own frequency range.
TEST(PllResponseTest, CrossingSearchEnds) {
    // Always below: the first frequency; never below 1 MHz: just above it.
    const LoopChain tiny{{DiscreteTransferFn{{1e-9}, {1.0}, 1e-7}, 1}};
    EXPECT_EQ(findClosedLoopCrossing(tiny, kPllBandwidthLevel), 1e-4);
    const LoopChain huge{{DiscreteTransferFn{{1e9}, {1.0}, 1e-7}, 1}};
    EXPECT_NEAR(findClosedLoopCrossing(huge, kPllBandwidthLevel), 1000001.11111, 1e-4);
}

TEST(PllResponseTest, PhaseMarginFoldsTheOpenLoopPhase) {
    // Half gain behind a shift of one sample whose sampling time turns it by the case's angle at 1e-4 Hz, where
    // |L/(1+L)| is already below 1; +200 degrees as twice a one-sample advance of +100.
    constexpr double kFirst = 1e-4;
    // The advance stages have gain 1, so this factor brings the third chain down to half gain as
    // well.
    const DiscreteTransferFn half{{0.5}, {1.0}, 1.0};
    struct Case {
        LoopChain chain;
        double pm;
        bool stable;
    };
    const std::vector<Case> cases{
        {{{DiscreteTransferFn{{0.0, 0.5}, {1.0, 0.0}, 120.0 / 360.0 / kFirst}, 1}}, 60.0, true},
        {{{DiscreteTransferFn{{0.0, 0.5}, {1.0, 0.0}, 121.0 / 360.0 / kFirst}, 1}}, 59.0, false},
        {{{DiscreteTransferFn{{1.0}, {0.0, 1.0}, 100.0 / 360.0 / kFirst}, 2}, {half, 1}}, 20.0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pm);
        const auto [pm, frequency] = computePhaseMargin(c.chain);
        EXPECT_NEAR(pm, c.pm, 1e-9);
        EXPECT_EQ(frequency, kFirst);
        EXPECT_EQ(pm >= kPllStableMargin, c.stable);
    }
}

TEST(PllResponseTest, ResponseGridAndFlags) {
    PllAdvisorSettings settings;
    settings.kp = internalP(1.0);
    settings.rateExponent = 0;
    calculateResponse(settings);
    ASSERT_EQ(settings.grid.size(), 250U);
    EXPECT_NEAR(settings.grid.front(), 0.1, 1e-15);
    EXPECT_NEAR(settings.grid.back(), 200000.0, 1e-9);
    EXPECT_EQ(settings.responseReal.size(), 250U);
    EXPECT_EQ(settings.responseImag.size(), 250U);
    EXPECT_EQ(settings.stable, settings.phaseMargin >= 60.0);
    // An illegal order is an error here, whereas searchGains replaces it with 1.
    settings.order = 0;
    EXPECT_THROW(calculateResponse(settings), QOException);
}

// The proportional factor is -180. The integral factor divides it by the full rate, -180/14062500
// = -1.28e-5, and the derivative factor multiplies it by that rate.
TEST(PllAdvisorSettingsTest, CoefficientsAndRates) {
    EXPECT_EQ(internalP(1.0), -180.0);
    EXPECT_EQ(userP(-180.0), 1.0);
    EXPECT_DOUBLE_EQ(internalI(1.0), -1.28e-5);
    EXPECT_EQ(internalD(1.0), -2531250000.0);
    EXPECT_DOUBLE_EQ(userI(internalI(0.37)), 0.37);
    struct Case {
        double rate;
        double snapped;
    };
    // A requested rate snaps to a power-of-two fraction of the full rate: 14062500/3600000 is
    // about 3.9, so the exponent is 2. Requests of zero or below get the full rate, and the ends
    // clamp at exponents 0 and 7.
    for (const Case& c : std::vector<Case>{{3600000.0, 3515625.0}, {100.0, 109863.28125}, {0.0, 14062500.0},
                                           {-3.0, 14062500.0}, {14062500.0, 14062500.0}, {1e9, 14062500.0}}) {
        SCOPED_TRACE(c.rate);
        EXPECT_EQ(rateOf(rateExponentFor(c.rate)), c.snapped);
    }
}

TEST(PllGainSearchTest, DemodulatorBandwidthTable) {
    // Segment 0 of order 1: 1.421575·x; past the last segment: the last quadratic at its upper end.
    EXPECT_DOUBLE_EQ(demodBandwidthForTarget(1, 100.0), 142.1575);
    const double last = 0.005325029 * 65439.58 * 65439.58 - 600.3738 * 65439.58 + 17290350.0;
    EXPECT_DOUBLE_EQ(demodBandwidthForTarget(1, 1e6), last);
    // An order outside the table uses the entries of order 1.
    EXPECT_DOUBLE_EQ(demodBandwidthForTarget(9, 100.0), demodBandwidthForTarget(1, 100.0));
}

TEST(PllGainSearchTest, SearchPlacesTheCrossoverNearTheTarget) {
    struct Case {
        int64_t order;
        double target;
    };
    for (const Case& c : std::vector<Case>{{1, 100.0}, {4, 100.0}, {4, 1000.0}, {2, 10000.0}, {8, 5000.0}}) {
        SCOPED_TRACE(testing::Message() << c.order << " " << c.target);
        PllAdvisorSettings settings;
        settings.order = c.order;
        settings.targetBandwidth = c.target;
        searchGains(settings);
        EXPECT_EQ(settings.kd, 0.0);
        EXPECT_EQ(settings.rate, rateOf(settings.rateExponent));
        EXPECT_GT(settings.kp, 0.0);
        EXPECT_GT(settings.ki, 0.0);
        // The search's own estimate is not trusted as the result: the stored gains are run through
        // the response calculation, and its bandwidth and margin are compared with the target.
        calculateResponse(settings);
        EXPECT_GT(settings.pllBandwidth, 0.5 * c.target);
        // The window is wide on purpose of the check: a target of 1000 Hz accepts anything between
        // 500 and 3000 Hz.
        EXPECT_LT(settings.pllBandwidth, 3.0 * c.target);
        EXPECT_GT(settings.phaseMargin, 45.0);
    }
}

TEST(PllGainSearchTest, IllegalOrderAndUnreachableTarget) {
    for (const int64_t order : {0, 9}) {
        SCOPED_TRACE(order);
        PllAdvisorSettings settings;
        settings.order = order;
        settings.targetBandwidth = 100.0;
        searchGains(settings);
        EXPECT_EQ(settings.order, 1);
        // The stored bandwidth is 2 % above the table value, 142.1575·1.02 or about 145 Hz, and
        // the replaced order is written back to the settings.
        EXPECT_DOUBLE_EQ(settings.demodBandwidth, 142.1575 * 1.02);
    }
    // A target far above the loop's reach crosses at the coarse grid's start: only bandwidth, rate and Kd are
    // stored.
    PllAdvisorSettings settings;
    settings.targetBandwidth = 1e7;
    // Recognisable starting gains, so that the checks below can tell untouched fields from ones
    // the search has written.
    settings.kp = 7.0;
    settings.ki = 3.0;
    searchGains(settings);
    EXPECT_EQ(settings.kp, 7.0);
    EXPECT_EQ(settings.ki, 3.0);
    EXPECT_EQ(settings.kd, 0.0);
    EXPECT_EQ(settings.rateExponent, 0U);
    EXPECT_EQ(settings.rate, 14062500.0);
}

}  // namespace
}  // namespace kelvor::control
