/*
 * Checks the PID loop model against blocks worked out by hand. A device type text fixes the rate
 * limit and the signal tables. From the device and a PidParams, a PidModel builds a ring of five
 * transfer functions: input 0, demodulator 1, controller 2, output 3 and plant 4. The tests read
 * single blocks by index, then the dominant lag, the sum of time constants and the forward and
 * feedback paths cut out of the ring. A device must have its type set before a model is built from
 * it, which deviceOf takes care of.
 */
#include "control/PidLoopModel.hpp"

#include "base/LogCapture.hpp"
#include "control/Constants.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace kelvor::control {
namespace {

DeviceParams deviceOf(const std::string& type) {
    DeviceParams device;
    device.setDeviceType(type);
    return device;
}

TEST(PidDeviceParamsTest, FamiliesByTypeText) {
    struct Case {
        const char* type;
        double maxPidRate;
        bool known;
    };
    const Case cases[] = {
        {"JXRLI", 14062500.0, true},
        {"RQIA", 1071428.5714285714, true},
        {"kx2pll", 1842105.2631578948, true},
        {"kx2li", 426000.0, true},
        {"Default", 426000.0, true},
        // Only KX2 and DEFAULT ignore the letter case.
        {"jxrli", 0.0, false},
        {"HF9", 0.0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        DeviceParams device;
        if (c.known) {
            device.setDeviceType(c.type);
            EXPECT_EQ(device.maxPidRate, c.maxPidRate);
        } else {
            // The capture has to exist before the refused call, because the error is logged while
            // the exception is on its way.
            const test::LogCapture log;
            EXPECT_THROW(device.setDeviceType(c.type), QOException);
            // A refused type leaves the rate limit at its default value.
            EXPECT_EQ(device.maxPidRate, DeviceParams().maxPidRate);
            EXPECT_EQ(log.records(), std::vector<std::string>{std::string("[error] Device has unknown device type '") +
                                                              c.type + "'."});
        }
        // This holds for refused types too: the text is stored even though setDeviceType throws.
        EXPECT_EQ(device.deviceType, c.type);
    }
}

TEST(PidDeviceParamsTest, SignalTablesTakeTheExactTypeText) {
    // The lookup compares the text as given, so "kx2li" fails here although setDeviceType accepts
    // it for the same family.
    EXPECT_EQ(pidInputSignalType("KX2LI", 4), 1);
    EXPECT_EQ(pidInputSignalType("KX2PLL", 3), 0);
    EXPECT_EQ(pidOutputSignalType("KX2PLL", 0), 1);
    EXPECT_EQ(pidOutputSignalType("JXRLI", 11), 0);
    try {
        pidInputSignalType("kx2li", 4);
        FAIL() << "a lower-case type has no table entries";
    } catch (const QOException& error) {
        EXPECT_STREQ(error.what(), "Invalid or not yet supported pid input signal index 4 for device type kx2li.");
    }
    EXPECT_THROW(pidOutputSignalType("RQLI", 1), QOException);
}

TEST(PidModelTest, BlocksOfTheRing) {
    const DeviceParams kx2 = deviceOf("KX2LI");
    struct Case {
        const char* name;
        PidParams params;
        uint64_t index;
        Poly num, den;
        double delay;
    };
    PidParams scaled;
    scaled.inputScaling = 0.5;
    // Four equal stages with a time constant of 1 s give the denominator (s + 1)^4, hence the
    // coefficients 1, 4, 6, 4, 1 below.
    scaled.demodOrder = 4;
    scaled.demodTimeConstant = 1.0;
    PidParams pllInput = scaled;
    pllInput.inputSignal = 3;
    PidParams noOrder;
    PidParams integrator;
    integrator.dutSource = kDutIntegrator;
    PidParams integratorLowPass;
    integratorLowPass.dutSource = kDutIntegratorLowPass;
    integratorLowPass.dutGain = 2.0;
    // A bandwidth of 1/(2π) Hz puts the low-pass corner at 1 rad/s, so the plant becomes
    // 360·2/(s(s + 1)), which is {720} over {1, 1, 0}.
    integratorLowPass.dutBw = 1.0 / twoPi;
    PidParams resonator;
    resonator.dutSource = kDutResonator;
    resonator.dutFCenter = 0.0;
    // With the substituted centre w = 2π·1e-6 rad/s, this Q makes w/(2Q) equal to 1, so the
    // expected block has its single pole at -1.
    resonator.dutQ = 0.5 * twoPi * 1e-6;
    PidParams slowDerivative;
    slowDerivative.p = 2.0;
    slowDerivative.i = 3.0;
    slowDerivative.d = 5.0;
    // With T = 0.5 the terms P + I/s + D·s/(T·s + 1) share the denominator T·s² + s. The numerator
    // is (P·T + D)s² + (P + I·T)s + I, that is 2·0.5 + 5 = 6, 2 + 3·0.5 = 3.5 and 3.
    slowDerivative.dLimitTimeConstant = 0.5;
    PidParams proportional = slowDerivative;
    proportional.i = 0.0;
    const double stage = std::pow(2.0, -0.125);
    const Case cases[] = {
        {"input scaled by 1/0.5", scaled, 0, {2}, {1}, 2e-7},
        {"order 4 demodulator, stages of 2^-1/8",
         scaled,
         1,
         {stage * stage * stage * stage},
         {1, 4, 6, 4, 1},
         4.8e-6},
        {"selection 3 passes unscaled", pllInput, 0, {1}, {1}, 2e-7},
        {"selection 3 stages of gain 1", pllInput, 1, {1}, {1, 4, 6, 4, 1}, 4.8e-6},
        {"order 0 demodulator is a constant with its delay", noOrder, 1, {1}, {1}, 4.8e-6},
        {"phase integrator of a family with inverted sign", integrator, 4, {-360}, {1, 0}, 0.0},
        {"integrator with low-pass", integratorLowPass, 4, {720}, {1, 1, 0}, 0.0},
        {"resonator with centre 0 uses 1e-6 Hz", resonator, 4, {1}, {1, 1}, 0.0},
        {"derivative limit above the minimum", slowDerivative, 2, {6, 3.5, 3}, {0.5, 1, 0}, 4e-6},
        {"no integral term: no pole at 0", proportional, 2, {6, 2}, {0.5, 1}, 4e-6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const PidModel model(kx2, c.params);
        const TransferFn& block = model.getSystemByIdx(c.index);
        // Building the expected block through the same constructor pads its shorter polynomial the
        // same way. Numerator and denominator then have equal length, which lets the loop below
        // index both up to the numerator's size.
        const TransferFn expected(c.num, c.den, TransferFnProps());
        ASSERT_EQ(block.numerator.size(), expected.numerator.size());
        for (size_t k = 0; k < block.numerator.size(); ++k) {
            EXPECT_DOUBLE_EQ(block.numerator[k], expected.numerator[k]);
            EXPECT_DOUBLE_EQ(block.denominator[k], expected.denominator[k]);
        }
        EXPECT_EQ(block.props.delay, c.delay);
    }
}

TEST(PidModelTest, DominantLagAndTimeConstantSum) {
    const DeviceParams kx2 = deviceOf("KX2LI");
    PidParams params;
    params.demodOrder = 3;
    params.demodTimeConstant = 1e-5;
    params.dutSource = kDutSecondOrder;
    params.dutBw = 1000.0;
    const PidModel secondOrder(kx2, params);
    // The plant's lag, 1/(2π·1000) or about 1.59e-4 s, is longer than the demodulator's 1e-5 s, so
    // it wins and brings its own order of 2.
    EXPECT_DOUBLE_EQ(secondOrder.dominant().tc, 1.0 / (twoPi * 1000.0));
    EXPECT_EQ(secondOrder.dominant().order, 2);
    // Each time constant enters the sum once, whatever its order: the demodulator's 1e-5 s is not
    // multiplied by 3, nor the plant's by 2.
    EXPECT_DOUBLE_EQ(secondOrder.tcSum(), 1e-5 + 1.0 / (twoPi * 1000.0));

    // An integrating plant counts an integrator but keeps the demodulator as the dominant lag.
    params.dutSource = kDutIntegrator;
    const PidModel integrating(kx2, params);
    EXPECT_EQ(integrating.dominant().tc, 1e-5);
    EXPECT_EQ(integrating.dominant().order, 3);
    EXPECT_EQ(integrating.dominant().integrators, 1);

    // A filtered input bypasses the demodulator: its time constant is ignored.
    params.inputSignal = 4;
    params.dutSource = kDutGain;
    const PidModel filtered(kx2, params);
    // With the demodulator out of the ring and a plain gain as plant, the lag left over is the one
    // set by the device's highest frequency.
    EXPECT_EQ(filtered.dominant().tc, 1.0 / (twoPi * kx2.maxFrequency));
    EXPECT_EQ(filtered.getSystemByIdx(1).denominator, Poly{1});
    EXPECT_EQ(filtered.getSystemByIdx(1).props.delay, 0.0);
}

// The forward path starts at the block after tfInput, wraps from 4 to 0 and includes tfOutput; the
// feedback path holds the remaining blocks. From 4 to 2 it runs through 0, 1 and 2, leaving 3 and
// 4 for feedback. Equal ends, as in 1 to 1, take the whole ring forward and leave a feedback path
// without delay.
TEST(PidModelTest, PathsRunRoundTheRing) {
    const DeviceParams kx2 = deviceOf("KX2LI");
    // Distinct delays tell which blocks a path holds: input 2e-7, demodulator 4.8e-6, PID 4e-6, output 2e-6,
    // DUT 1.
    PidParams params;
    params.dutDelay = 1.0;
    struct Case {
        int64_t input, output;
        double forwardDelay, feedbackDelay;
    };
    const Case cases[] = {
        {1, 1, 2e-7 + 4.8e-6 + 4e-6 + 2e-6 + 1.0, 0.0},
        {4, 2, 2e-7 + 4.8e-6 + 4e-6, 2e-6 + 1.0},
        {0, 4, 4.8e-6 + 4e-6 + 2e-6 + 1.0, 2e-7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.input) + " to " + std::to_string(c.output));
        params.tfInput = c.input;
        params.tfOutput = c.output;
        const PidModel model(kx2, params);
        // Sums near 1 pick up a few rounding errors of about 2e-16. The tolerance allows for these
        // and is still far below the smallest block delay of 2e-7, so a missing block shows.
        EXPECT_NEAR(model.forwardPath().props.delay, c.forwardDelay, 1e-15);
        EXPECT_NEAR(model.feedbackPath().props.delay, c.feedbackDelay, 1e-15);
    }
    // The loop has already built a model from these same parameters, so the exception comes from
    // index 5, one past the plant.
    EXPECT_THROW(PidModel(kx2, params).getSystemByIdx(5), QOException);
}

TEST(PidModelTest, UnlistedSelectionsAreRefused) {
    PidParams params;
    params.outputSignal = 9;
    EXPECT_THROW(PidModel(deviceOf("KX2LI"), params), QOException);
    // The output selection is put back first, so that the second exception cannot come from the 9
    // again.
    params.outputSignal = 0;
    params.inputSignal = 11;
    EXPECT_THROW(PidModel(deviceOf("KX2LI"), params), QOException);
}

}  // namespace
}  // namespace kelvor::control
