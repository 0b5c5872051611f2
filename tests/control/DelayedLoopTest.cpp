#include "control/DelayedLoop.hpp"

#include "control/Constants.hpp"
#include "control/DemodulatorFactor.hpp"
#include "control/FrequencyResponse.hpp"
#include "control/Margins.hpp"
#include "control/Interconnection.hpp"
#include "control/PidLoopModel.hpp"
#include "control/PidStability.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <random>
#include <string>

namespace kelvor::control {
namespace {

using Complex = std::complex<double>;

Poly withoutLeadingZeros(const Poly& p) {
    return Poly(std::find_if(p.begin(), p.end(), [](double c) { return c != 0.0; }), p.end());
}

Complex valueAt(const Poly& p, Complex s) {
    Complex v = 0.0;
    for (double c : p) {
        v = v * s + c;
    }
    return v;
}

// The model the tests hold the judge to, built another way: the closed loop's poles are the zeros of the
// quasi-polynomial G(s) = D(s) + N(s)·e^(-sT), which has no pole anywhere, not even where the loop
// integrates. Its zeros right of the axis are deg D / 2 - Δarg G(jω)/π over ω from 0 to ∞ (Mikhailov),
// here by brute force: fine steps in ω and in ωT until G is D's leading term alone.
double rightHalfPlaneZeros(const TransferFn& loop) {
    const Poly n = withoutLeadingZeros(loop.numerator);
    const Poly d = withoutLeadingZeros(loop.denominator);
    const double delay = loop.props.delay;
    if (n.size() == d.size() && std::abs(n.front()) >= std::abs(d.front())) {
        // A delayed loop whose gain stays at 1 or more to ∞ has a chain of zeros reaching out to the axis.
        return inf;
    }
    const auto g = [&](double w) {
        const Complex s(0.0, w);
        return valueAt(d, s) + valueAt(n, s) * std::exp(-delay * s);
    };
    const auto ratio = [&](double w) {
        return std::abs(valueAt(n, Complex(0.0, w)) / valueAt(d, Complex(0.0, w)));
    };
    // Far beyond every root (a hundred times Fujiwara's bound on D's) and, for fewer zeros than poles, where
    // |N/D| < 1/2, G turns as d0·(jω)^n does.
    double far = 0.0;
    for (size_t k = 1; k < d.size(); ++k) {
        far = std::max(far, std::pow(std::abs(d[k] / d.front()), 1.0 / static_cast<double>(k)));
    }
    far = std::max(200.0 * far, 1.0);
    for (int doubling = 0; n.size() < d.size() && doubling < 60 && ratio(far) >= 0.5; ++doubling) {
        far *= 2.0;
    }
    double turned = 0.0;
    Complex previous = g(0.0);
    double w = 0.0;
    while (w < far) {
        // Where |N/D| < 1/2 the delay moves G by less than 30 degrees about D: steps need follow D alone.
        const double geometric = std::max(w, 1e-9) * 2e-3;
        const double wStep = delay > 0.0 && ratio(w) >= 0.5 ? std::min(geometric, 0.02 / delay) : geometric;
        w = std::min(far, w + wStep);
        const Complex next = g(w);
        turned += std::arg(next / previous);
        previous = next;
    }
    // From there to ∞, G turns as d0·(jω)^n does.
    const double n0 = static_cast<double>(d.size() - 1);
    const Complex asymptote = d.front() * std::pow(Complex(0.0, 1.0), n0);
    turned += std::arg(asymptote / previous);
    return n0 / 2.0 - turned / pi;
}

TEST(DelayedLoopTest, IndependentModelCountsKnownLoops) {
    // The check of the check: 1/(s - 1) closed is s; K/s·e^(-sT) is stable exactly while KT < π/2.
    EXPECT_NEAR(rightHalfPlaneZeros(TransferFn({0.0, 2.0}, {1.0, -1.0}, TransferFnProps())), 0.0, 1e-6);
    EXPECT_NEAR(rightHalfPlaneZeros(TransferFn({0.0, 0.5}, {1.0, -1.0}, TransferFnProps())), 1.0, 1e-6);
    const TransferFnProps delayed(0.0, 1e-3, "", "", "");
    EXPECT_NEAR(rightHalfPlaneZeros(TransferFn({0.0, 1500.0}, {1.0, 0.0}, delayed)), 0.0, 1e-6);
    EXPECT_NEAR(rightHalfPlaneZeros(TransferFn({0.0, 1650.0}, {1.0, 0.0}, delayed)), 2.0, 1e-6);
}

TEST(DelayedLoopTest, JudgesLoopsWithTheirDelay) {
    struct Case {
        const char* name;
        Poly numerator, denominator;
        double delay;
        bool stable;
        double crossover, phaseMargin;
    };
    const Case cases[] = {
        // K/s e^(-sT): crossover K, margin 90° - KT in degrees; unstable past KT = π/2.
        {"integrator, KT 1.5", {0.0, 1500.0}, {1.0, 0.0}, 1e-3, true, 1500.0, 90.0 - 1.5 * 180.0 / pi},
        {"integrator, KT 1.65", {0.0, 1650.0}, {1.0, 0.0}, 1e-3, false, 1650.0, 90.0 - 1.65 * 180.0 / pi},
        // 4/(s+1)^3 has a margin of 27.14° at 1.2328 rad/s; 0.3 s more delay takes 21.19° of it, 0.5 s all.
        {"third order, 0.3 s", {0, 0, 0, 4}, {1, 3, 3, 1}, 0.3, true, 1.2328, 27.14 - 0.3 * 1.2328 * 180 / pi},
        {"third order, 0.5 s", {0, 0, 0, 4}, {1, 3, 3, 1}, 0.5, false, 1.2328, 27.14 - 0.5 * 1.2328 * 180 / pi},
        // An unstable plant 1/(s - 1) held by a gain of 2: stable while the delay is short.
        {"unstable plant held", {0.0, 2.0}, {1.0, -1.0}, 0.1, true, std::sqrt(3.0), nan},
        {"unstable plant lost", {0.0, 2.0}, {1.0, -1.0}, 0.7, false, std::sqrt(3.0), nan},
        // An undamped resonance 1/(s² + 1) under a small gain: the closed loop rings for ever.
        {"undamped", {0.0, 0.0, 0.1}, {1.0, 0.0, 1.0}, 0.01, false, nan, nan},
        // A gain above 1 at every frequency: no delay leaves that loop stable.
        {"biproper, gain 2", {2.0, 2.0}, {1.0, 1.0}, 1e-3, false, nan, nan},
        {"biproper, gain 0.5", {0.5, 0.5}, {1.0, 1.0}, 1e-3, true, nan, nan},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TransferFn loop(c.numerator, c.denominator, TransferFnProps(0.0, c.delay, "", "", ""));
        const DelayedLoop judged = judgeDelayedLoop(loop);
        EXPECT_EQ(judged.stable, c.stable);
        EXPECT_EQ(rightHalfPlaneZeros(loop) < 0.5, c.stable);
        if (!std::isnan(c.crossover)) {
            ASSERT_EQ(judged.crossoverFrequencies.size(), 1u);
            EXPECT_NEAR(judged.crossoverFrequencies[0], c.crossover, 1e-4 * c.crossover);
        }
        if (!std::isnan(c.phaseMargin)) {
            EXPECT_NEAR(judged.phaseMargins[0], c.phaseMargin, 0.05);
        }
    }
}

// A loop of a KX2's PID 0 as the tab types it, a plant of pure gain behind a delay: from an auxiliary input
// to an auxiliary output, or from demodulator 0 (third order, filter for 50 kHz) to the signal output's
// amplitude.
PidParams typedLoop(bool auxiliary, double gain, double delay, double p, double i, double d) {
    PidParams params;
    params.inputSignal = auxiliary ? 4 : 0;
    params.outputSignal = auxiliary ? 3 : 0;
    params.dutSource = kDutGain;
    params.dutGain = gain;
    params.dutDelay = delay;
    params.demodOrder = 3;
    params.demodTimeConstant = convertTcBw3dB(3, 5e4);
    params.p = p;
    params.i = i;
    params.d = d;
    return params;
}

TEST(DelayedLoopTest, TheTypedLoopWithALongDelayIsUnstable) {
    // Called stable with a margin of 87.5° at 774 rad/s while the D term keeps |L| above 1 to where the
    // delay has turned the phase past -180°.
    DeviceParams device;
    device.setDeviceType("KX2LI");
    const PidModel model(device, typedLoop(true, 0.3907, 9.937e-5, 0.1024, 1984.87, 7.991e-6));
    const TransferFn forward = model.forwardPath();
    const TransferFn loop = mult(forward, model.feedbackPath());
    EXPECT_GE(rightHalfPlaneZeros(loop), 2.0);
    const PidStability stability = judgeStability(forward, model.feedbackPath(), kDutGain);
    EXPECT_FALSE(stability.loopStable);
    EXPECT_FALSE(stability.stable());
    // Its most critical margin is one of the crossovers the D term makes, far above 774 rad/s, and negative.
    EXPECT_GT(stability.phaseMarginFreq, 1e4);
    EXPECT_LT(stability.phaseMargin, 0.0);
}

TEST(DelayedLoopTest, RandomTypedLoopsAgreeWithTheExactDelayModel) {
    DeviceParams device;
    device.setDeviceType("KX2LI");
    std::mt19937_64 random(115);
    const auto logUniform = [&random](double low, double high) {
        return std::exp(std::uniform_real_distribution<double>(std::log(low), std::log(high))(random));
    };
    int stable = 0;
    int unstable = 0;
    for (int k = 0; k < 200; ++k) {
        PidParams params = typedLoop(k % 2 == 0, logUniform(0.05, 5.0), logUniform(1e-6, 3e-4), logUniform(1e-3, 3.0),
                                     logUniform(1.0, 1e5), k % 3 == 0 ? 0.0 : logUniform(1e-9, 3e-5));
        params.dutSource = static_cast<int64_t>(k % 3);
        params.dutBw = logUniform(100.0, 1e5);
        params.dutDamping = logUniform(0.05, 1.0);
        params.demodTimeConstant = convertTcBw3dB(3, logUniform(1e3, 2e5));
        const PidModel model(device, params);
        const TransferFn loop = mult(model.forwardPath(), model.feedbackPath());
        const double count = rightHalfPlaneZeros(loop);
        SCOPED_TRACE("loop " + std::to_string(k) + ": " + std::to_string(count) + " poles right of the axis");
        ASSERT_NEAR(count, std::round(count), 0.05);
        const bool exact = count < 0.5;
        EXPECT_EQ(judgeStability(model.forwardPath(), model.feedbackPath(), params.dutSource).loopStable, exact);
        (exact ? stable : unstable) += 1;
    }
    // The table holds both kinds, or it shows nothing.
    EXPECT_GT(stable, 20);
    EXPECT_GT(unstable, 20);
}

TEST(DelayedLoopTest, ClosedLoopBandwidthIsOfTheLoopWithItsDelay) {
    // P-only on a KX2's auxiliary loop through a 100 Hz plant: the closed loop without its delay falls to
    // -3 dB near 11 kHz; with the 8 µs of the instrument's path the gain peaks first and falls later.
    DeviceParams device;
    device.setDeviceType("KX2LI");
    PidParams params;
    params.inputSignal = 4;
    params.outputSignal = 3;
    params.dutSource = kDutLowPass;
    params.dutBw = 100.0;
    params.p = 110.0;
    params.i = 0.0;
    const PidModel model(device, params);
    const TransferFn forward = model.forwardPath();
    const TransferFn back = model.feedbackPath();
    const double withDelay = delayedClosedLoopBandwidth(forward, back, true);
    const TransferFnProps plain;
    const double withoutDelay = delayedClosedLoopBandwidth(TransferFn(forward.numerator, forward.denominator, plain),
                                                           TransferFn(back.numerator, back.denominator, plain), true);
    EXPECT_NEAR(withoutDelay, bandwidth(feedback(forward, back), true), 1e-6 * withoutDelay);
    EXPECT_GT(withDelay, 1.3 * withoutDelay);
    // The gain of the loop with its delay stays above the -3 dB level up to the figure and meets it there.
    const auto gain = [&](double hz) {
        const Complex s(0.0, twoPi * hz);
        const Complex f = evaluateAt(forward, s);
        return std::abs(f / (1.0 + f * evaluateAt(back, s)));
    };
    const double level = 0.7079457843841379 * gain(1e-3);
    EXPECT_NEAR(gain(withDelay), level, 1e-9);
    for (double hz = 1.0; hz < withDelay; hz *= 1.001) {
        ASSERT_GT(gain(hz), level) << hz << " Hz";
    }
    // Without a DC gain there is no bandwidth to fall from, with an infinite one none to name.
    EXPECT_EQ(delayedClosedLoopBandwidth(TransferFn({1.0, 0.0}, {1.0, 1.0}, plain), TransferFn({1.0}, {1.0}, plain), true),
              inf);
    EXPECT_TRUE(std::isnan(delayedClosedLoopBandwidth(TransferFn({0.0, 1.0}, {1.0, 0.0}, plain),
                                                      TransferFn({0.0, 0.0}, {1.0, 1.0}, plain), true)));
}

}  // namespace
}  // namespace kelvor::control
