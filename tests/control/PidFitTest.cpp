#include "control/NelderMead.hpp"
#include "control/PidFitter.hpp"
#include "control/PidResponse.hpp"
#include "control/PidLoopModel.hpp"
#include "control/StateSpace.hpp"
#include "control/Interconnection.hpp"

#include "base/LogCapture.hpp"
#include "control/Constants.hpp"
#include "control/QOInterruptException.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace kelvor::control {
namespace {

struct CountedCost {
    int* calls;
    double operator()(const Vertex& x) {
        ++*calls;
        const double a = 1.0 - x[0];
        const double b = x[1] - x[0] * x[0];
        return a * a + 100.0 * b * b;
    }
};

TEST(NelderMeadTest, FindsTheMinimumOfTheBananaValley) {
    int calls = 0;
    const Vertex best = nelderMead(CountedCost{&calls}, {-1.2, 1.0}, kFitTolerance, {}, kFitIterations);
    EXPECT_NEAR(best[0], 1.0, 1e-4);
    EXPECT_NEAR(best[1], 1.0, 1e-4);
}

TEST(NelderMeadTest, StopsWithoutWork) {
    {
        // Nothing to vary: the start comes back without a single evaluation.
        int calls = 0;
        const test::LogCapture log;
        EXPECT_TRUE(nelderMead(CountedCost{&calls}, {}, kFitTolerance, {}, kFitIterations).empty());
        EXPECT_EQ(calls, 0);
        EXPECT_TRUE(log.records().empty());
    }
    {
        // A tolerance above the first change returns the best initial vertex.
        int calls = 0;
        const Vertex best = nelderMead(CountedCost{&calls}, {2.0, 4.0}, 1e9, {}, kFitIterations);
        EXPECT_EQ(calls, 3);
        EXPECT_EQ(best, (Vertex{2.0, 4.0}));
    }
    {
        int calls = 0;
        const test::LogCapture log;
        nelderMead(CountedCost{&calls}, {-1.2, 1.0}, kFitTolerance, {}, 3);
        EXPECT_EQ(log.records(),
                  std::vector<std::string>{"[warning] Iteration limit achieves, result may not be optimal."});
    }
}

TEST(PidFitTest, GainVectorFollowsTheModeBits) {
    PidParams params;
    params.p = 1;
    params.i = 2;
    params.d = 3;
    params.dLimitTimeConstant = 4;
    params.mode = kModeP | kModeD | kModeDLimit;
    EXPECT_EQ(selectedGains(params), (std::vector<double>{1, 3, 4}));
    setSelectedGains(params, {10, 30, 40});
    EXPECT_EQ(params.p, 10);
    EXPECT_EQ(params.i, 2);
    EXPECT_EQ(params.d, 30);
    EXPECT_EQ(params.dLimitTimeConstant, 40);
}

// The auxiliary loop of a KX2: a first-order plant of 100 Hz between an output and an input.
PidParams auxiliaryLoop(double targetBw) {
    PidParams params;
    params.inputSignal = 4;
    params.outputSignal = 3;
    params.dutSource = kDutLowPass;
    params.dutBw = 100.0;
    params.targetBw = targetBw;
    return params;
}

TEST(PidFitTest, FittedPiLoopReachesTheTargetBandwidth) {
    DeviceParams device;
    device.setDeviceType("KX2LI");
    const std::atomic<bool> interrupt{false};
    const PidParams fitted = fitGains(device, auxiliaryLoop(1000.0), interrupt);
    EXPECT_FALSE(fitted.modelChanged);
    EXPECT_GT(fitted.p, 0.0);
    EXPECT_GT(fitted.i, 0.0);
    EXPECT_EQ(fitted.d, 0.0);
    PidResponse response;
    calculatePidResponse(device, fitted, interrupt, response);
    EXPECT_NEAR(response.achievedBw, 1000.0, 200.0);
    EXPECT_TRUE(response.stable);
    // The shown step settles at 1: an integrating controller leaves no error.
    EXPECT_NEAR(response.stepResponse.back().second, 1.0, 1e-3);
}

// The closed loop of the model with its delays as Padé factors, simulated finely: the last tenth of its step
// response moves by at most this much when it has settled.
double lateSwing(const DeviceParams& device, const PidParams& params, double window) {
    const PidModel model(device, params);
    const TransferFn closed = feedback(absorbDelay(model.forwardPath()), absorbDelay(model.feedbackPath()));
    const std::atomic<bool> interrupt{false};
    const auto step = integrateStateSpace(toStateSpace(closed), 0.0, window, 2000, 0.0, interrupt, 50);
    double lowest = inf;
    double highest = -inf;
    for (size_t k = step.size() * 9 / 10; k < step.size(); ++k) {
        lowest = std::min(lowest, step[k].second);
        highest = std::max(highest, step[k].second);
    }
    return highest - lowest;
}

TEST(PidFitTest, POnlyAdviceStaysStableAndSaysItMissesTheTarget) {
    // A P controller leaves an offset, so the fit's deviation shrinks as P grows, up to where the loop
    // oscillates faster than any coarse simulation resolves: the largest stable P here is about 264.
    DeviceParams device;
    device.setDeviceType("KX2LI");
    const std::atomic<bool> interrupt{false};
    PidParams params = auxiliaryLoop(1000.0);
    params.mode = kModeP;
    const PidParams fitted = fitGains(device, params, interrupt);
    EXPECT_GT(fitted.p, 1.0);
    EXPECT_LT(fitted.p, 264.0);
    EXPECT_LT(lateSwing(device, fitted, 0.05), 1e-6);
    PidResponse response;
    calculatePidResponse(device, fitted, interrupt, response);
    EXPECT_TRUE(response.stable);
    EXPECT_GE(response.phaseMargin, 60.0);
    // Its bandwidth lies far above the 1 kHz asked for.
    EXPECT_GT(response.achievedBw, 1500.0);
    EXPECT_TRUE(response.targetFail);
}

TEST(PidFitTest, AnUnstableLoopIsNeitherStableNorOnTarget) {
    DeviceParams device;
    device.setDeviceType("KX2LI");
    const std::atomic<bool> interrupt{false};
    struct Case {
        const char* name;
        double p;
        bool stable;
    };
    // P 1.5e14 is what the fit once proposed; P 300 lies just past the edge.
    const Case cases[] = {{"P 1.5e14", 1.5e14, false}, {"P 300", 300.0, false}, {"P 10", 10.0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PidParams params = auxiliaryLoop(1000.0);
        params.mode = kModeP;
        params.p = c.p;
        PidResponse response;
        calculatePidResponse(device, params, interrupt, response);
        EXPECT_EQ(response.stable, c.stable);
        if (!c.stable) {
            EXPECT_TRUE(response.targetFail);
        }
    }
}

TEST(PidFitTest, PiAdviceWithAPlantDelayMeetsTheStabilityRuleAndSaysWhereItMisses) {
    // 250 samples over twenty lags of the 100 Hz plant left the rise of a 1 kHz target two samples: the fit
    // proposed nearly twice the bandwidth asked for, below its own margin of 60 degrees, and called it on target.
    DeviceParams device;
    device.setDeviceType("KX2LI");
    const std::atomic<bool> interrupt{false};
    for (const double delay : {1e-4, 2e-4}) {
        for (const double target : {500.0, 1000.0}) {
            SCOPED_TRACE(std::to_string(delay) + " s, " + std::to_string(target) + " Hz");
            PidParams params = auxiliaryLoop(target);
            params.dutDelay = delay;
            const PidParams fitted = fitGains(device, params, interrupt);
            PidResponse response;
            calculatePidResponse(device, fitted, interrupt, response);
            EXPECT_TRUE(response.stable);
            EXPECT_GE(response.phaseMargin, 60.0);
            EXPECT_GT(response.achievedBw, 0.8 * target);
            EXPECT_LT(response.achievedBw, 1.6 * target);
            EXPECT_EQ(response.targetFail, response.achievedBw < target || response.achievedBw > 1.5 * target);
        }
    }
}

TEST(PidFitTest, InterruptEndsTheFit) {
    DeviceParams device;
    device.setDeviceType("KX2LI");
    const std::atomic<bool> interrupt{true};
    EXPECT_THROW(fitGains(device, auxiliaryLoop(1000.0), interrupt), QOInterruptException);
}

TEST(PidResponseTest, AutomaticAndUserGrids) {
    DeviceParams device;
    device.maxFrequency = 5e6;
    struct Case {
        const char* name;
        double achievedBw, advancedMode, freqStart, freqStop, timeStart, timeStop;
        double wantFreqLow, wantFreqHigh, wantTimeLow, wantTimeHigh;
        size_t wantTimePoints;
    };
    // A window of 20 ms holds 126 time scales of a 1 kHz loop: four points each, and one.
    const Case cases[] = {
        {"automatic, 1 kHz", 1000.0, 0, 0, 0, 0, 0, 1.0, 1e5, 0.0, 0.020022, 505},
        {"automatic, bandwidth above the range", 1e6, 0, 0, 0, 0, 0, 50.0, 5e6, 0.0, 0.020022, kMaxPidTimePoints},
        {"automatic, no bandwidth", inf, 0, 0, 0, 0, 0, 0.01, 5e6, 0.0, 20 * (10 + 1e-6) + 2e-6, kPidTimePoints},
        {"user, swapped", 0, 1, 1000, 10, -1, 2, 10.0, 1000.0, 0.0, 2.0, kPidTimePoints},
        {"user, equal ends widened", 0, 1, 100, 100, 3, 3, 100.0, 110.0, 3.0, 3.3, kPidTimePoints},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PidParams params;
        params.advancedMode = c.advancedMode;
        params.freqStart = c.freqStart;
        params.freqStop = c.freqStop;
        params.timeStart = c.timeStart;
        params.timeStop = c.timeStop;
        PidResponse response;
        response.achievedBw = c.achievedBw;
        updateDisplayGrids(device, params, 1e-6, 1e-3, response);
        ASSERT_EQ(response.freqGrid.size(), kPidFrequencyPoints);
        ASSERT_EQ(response.timeGrid.size(), c.wantTimePoints);
        EXPECT_NEAR(response.freqGrid.front(), c.wantFreqLow, 1e-9 * c.wantFreqLow);
        EXPECT_NEAR(response.freqGrid.back(), c.wantFreqHigh, 1e-9 * c.wantFreqHigh);
        EXPECT_NEAR(response.timeGrid.front(), c.wantTimeLow, 1e-12);
        EXPECT_NEAR(response.timeGrid.back(), c.wantTimeHigh, 1e-9);
    }
}

TEST(PidResponseTest, RateDividesTheFastestByAPowerOfTwo) {
    DeviceParams kx2;
    kx2.setDeviceType("KX2LI");
    DeviceParams pll;
    pll.setDeviceType("KX2PLL");
    struct Case {
        const char* name;
        const DeviceParams& device;
        double bandwidth, rate;
    };
    const Case cases[] = {
        {"PLL of a KX2", pll, 10.0, 1842105.2631578948},
        {"no bandwidth", kx2, nan, 426000.0},
        {"infinite bandwidth", kx2, inf, 426000.0},
        {"zero bandwidth", kx2, 0.0, 426000.0 / 128},
        {"10000 samples per period", kx2, 426000.0 / 10000 / 4, 426000.0 / 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pidRateFor(c.device, c.bandwidth), c.rate);
    }
}

TEST(PidResponseTest, StabilityNeedsTheMarginOfThePlantKind) {
    DeviceParams device;
    device.setDeviceType("KX2LI");
    const std::atomic<bool> interrupt{false};
    // P loops on integrating plants crossing at 1 kHz, where a plant delay of 80 µs takes about 29 degrees:
    // margins between 45 (enough for the phase integrator) and 60 (needed by every other plant).
    PidParams params;
    params.inputSignal = 4;
    params.outputSignal = 3;
    params.dutDelay = 8e-5;
    params.dutSource = kDutIntegratorLowPass;
    params.dutBw = 1e4;
    params.p = twoPi * 1000.0 / 360.0;
    PidResponse lowPass;
    calculatePidResponse(device, params, interrupt, lowPass);
    EXPECT_NEAR(lowPass.phaseMarginFreq, twoPi * 1000.0, 100.0);
    EXPECT_GT(lowPass.phaseMargin, 45.0);
    EXPECT_LT(lowPass.phaseMargin, 60.0);
    EXPECT_FALSE(lowPass.stable);

    // The KX2's phase integrator has the gain -360.
    params.dutSource = kDutIntegrator;
    params.p = -params.p;
    PidResponse phase;
    calculatePidResponse(device, params, interrupt, phase);
    EXPECT_GT(phase.phaseMargin, 45.0);
    EXPECT_LT(phase.phaseMargin, 60.0);
    EXPECT_TRUE(phase.stable);
}

}  // namespace
}  // namespace kelvor::control
