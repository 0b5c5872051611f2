/*
 * Covers the naming of modes and steps, the choice of which conditions a step sweeps, and the
 * rules that fill one condition's trace from others. An empty rule does nothing, one index copies,
 * and three indices copy the first trace and scale it point by point by the second over the third.
 * recordOfLoads() builds records whose entries can be told apart by resistance, and messageOf()
 * turns a refusal into text to compare.
 */
#include "impedance/ImpedanceCalibration.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "base/Exception.hpp"

namespace kelvor {
namespace {

// Returns an empty string when nothing is thrown, so a missing refusal shows up as a mismatch with
// the expected message. Exceptions of other types pass through and fail the test.
std::string messageOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const QOException& error) {
        return error.getMessage();
    }
    return "";
}

TEST(ImpedanceCalibrationTest, ModeAndTraceNames) {
    EXPECT_EQ(impedanceCalibrationModeToString(16), "INTERNAL");
    EXPECT_EQ(impedanceCalibrationModeToString(7), "SOL");
    for (const uint32_t invalid : {1U, 2U, 9U, 17U}) {
        SCOPED_TRACE(invalid);
        EXPECT_EQ(messageOf([&] { impedanceCalibrationModeToString(invalid); }),
                  "Invalid ImpedanceCalibMode_enum value");
    }
    // The mode changes the name of step 0, LOAD0 in mode 8 but SHORT in mode 7, while step 3 is
    // LOAD1 in both.
    EXPECT_EQ(impedanceStep2String(8, 0), "LOAD0");
    EXPECT_EQ(impedanceStep2String(7, 0), "SHORT");
    EXPECT_EQ(impedanceStep2String(7, 3), "LOAD1");
    EXPECT_EQ(impedanceStep2String(8, 3), "LOAD1");
    EXPECT_EQ(impedanceStep2String(7, 10), "LOAD2PT");
    for (const uint64_t invalid : {5U, 7U, 11U}) {
        SCOPED_TRACE(invalid);
        EXPECT_EQ(messageOf([&] { impedanceStep2String(7, invalid); }),
                  "Unhandled zIndex when making POINTS XY identifier.");
    }
}

TEST(ImpedanceCalibrationTest, WhichPassesSweepACondition) {
    CalibCondition condition(1.0F, 0.01F);
    // Moving the four-terminal load to step 3 frees step 2 for that sweep, while the two-terminal
    // load stays at step 2.
    condition.loadStep4T = 3;
    EXPECT_TRUE(condition.needsFourTerminal(0));
    EXPECT_TRUE(condition.needsFourTerminal(1));
    EXPECT_FALSE(condition.needsFourTerminal(2));
    EXPECT_TRUE(condition.needsFourTerminal(3));
    EXPECT_TRUE(condition.needsTwoTerminal(2));
    EXPECT_FALSE(condition.needsTwoTerminal(3));
    // With a rule for its short, the condition gets that trace from condition 4 and is no longer
    // swept in step 0.
    condition.shortRule4T = {4};
    EXPECT_FALSE(condition.needsFourTerminal(0));

    const CalibCondition amplified(1.5F, 0.0001F, 1000, 10);
    // The signal range is the current range times both gains: 0.0001 * 1000 * 10 = 1.
    EXPECT_FLOAT_EQ(amplified.currentSignalRange, 1.0F);
    EXPECT_EQ(amplified.loadStep4T, 2U);
}

// Makes one entry of three points per resistance. Short, common mode and the standards are derived
// from the same value, so a copy reveals which entry it came from. The open trace is not set and
// stays NaN.
CalibTraces recordOfLoads(std::initializer_list<double> resistances) {
    CalibTraces traces;
    for (const double r : resistances) {
        CalibTraceEntry entry("", 3);
        entry.loadTrace.assign(3, {r, 0.0});
        entry.shortTrace.assign(3, {r / 100, 1.0});
        entry.commonModeTrace.assign(3, {r / 1000, 0.0});
        entry.frequency = {1, 2, 3};
        entry.loadRC = {r, 1e-15};
        entry.shortRL = {r, 1e-9};
        traces.entries.push_back(entry);
    }
    return traces;
}

TEST(ImpedanceCalibrationTest, ThreeIndexRuleScalesByTheRatio) {
    CalibTraces traces = recordOfLoads({0, 100, 0, 0, 0, 25, 50});
    // Entry 2 becomes entry 1 times entry 6 over entry 5: 100 * 50 / 25 = 200. The load standard
    // comes along from entry 1, the first index.
    traces.calculateLoad4T(2, {1, 6, 5});
    const CalibTraceEntry& entry = traces.entries[2];
    for (const auto& point : entry.loadTrace) {
        EXPECT_DOUBLE_EQ(point.real(), 200.0);
        EXPECT_DOUBLE_EQ(point.imag(), 0.0);
    }
    EXPECT_EQ(entry.flags, calib_flags::kLoadDerived);
    EXPECT_EQ(entry.loadRC, traces.entries[1].loadRC);
    EXPECT_EQ(entry.frequency, traces.entries[1].frequency);
}

TEST(ImpedanceCalibrationTest, OneIndexRuleCopiesWithItsBit) {
    CalibTraces traces = recordOfLoads({1, 2, 3});
    // Copying the short also brings its common mode trace and its standard, which belong to the
    // same measurement.
    traces.calculateShort4T(0, {2});
    EXPECT_EQ(traces.entries[0].shortTrace, traces.entries[2].shortTrace);
    EXPECT_EQ(traces.entries[0].commonModeTrace, traces.entries[2].commonModeTrace);
    EXPECT_EQ(traces.entries[0].shortRL, traces.entries[2].shortRL);
    EXPECT_EQ(traces.entries[0].flags, calib_flags::kShortCopied);

    // Short and load of the two-terminal sweep share one flag, so the second copy leaves the flags
    // unchanged.
    traces.calculateShort2T(1, {2});
    traces.calculateLoad2T(1, {2});
    EXPECT_EQ(traces.entries[1].flags, calib_flags::kTwoTerminalCopied);

    const CalibTraces before = traces;
    traces.calculateOpen4T(1, {});
    EXPECT_EQ(traces.entries[1].flags, before.entries[1].flags);
    EXPECT_TRUE(std::isnan(traces.entries[1].openTrace[0].real()));
}

TEST(ImpedanceCalibrationTest, ZeroDenominatorMakesThePointNaN) {
    CalibTraces traces = recordOfLoads({100, 50, 25});
    traces.entries[2].loadTrace[1] = {0.0, 0.0};
    // The target is also the source here, so the trace is scaled in place. Point 0 gives 100 * 50
    // / 25 = 200, and point 1 would divide by zero and becomes NaN, which is enough to make the
    // whole trace invalid.
    traces.calculateLoad4T(0, {0, 1, 2});
    EXPECT_TRUE(std::isnan(traces.entries[0].loadTrace[1].real()));
    EXPECT_FALSE(isValidTrace(traces.entries[0].loadTrace));
    EXPECT_DOUBLE_EQ(traces.entries[0].loadTrace[0].real(), 200.0);
}

TEST(ImpedanceCalibrationTest, IllegalRulesAreRefused) {
    CalibTraces traces = recordOfLoads({1, 2, 3, 4, 5});
    const std::string illegal = "Illegal calculation rule for impedance trace.";
    // Two indices are refused after the trace of the first has been copied: entry 0 then holds the
    // load of entry 3, but no flag marks it.
    EXPECT_EQ(messageOf([&] { traces.calculateLoad4T(0, {3, 4}); }), illegal);
    EXPECT_EQ(traces.entries[0].loadTrace, traces.entries[3].loadTrace);
    EXPECT_EQ(traces.entries[0].flags, 0U);

    // Indices outside the record and ratio traces shorter than the copy are refused before any change.
    const CalibTraces before = traces;
    EXPECT_EQ(messageOf([&] { traces.calculateLoad4T(1, {9}); }), illegal);
    EXPECT_EQ(messageOf([&] { traces.calculateLoad4T(7, {1}); }), illegal);
    // Entry 4 is the numerator of the rule below, and its single point cannot scale the three
    // points copied from entry 2.
    traces.entries[4].loadTrace.resize(1);
    EXPECT_EQ(messageOf([&] { traces.calculateLoad4T(1, {2, 4, 3}); }), illegal);
    EXPECT_EQ(traces.entries[1].loadTrace, before.entries[1].loadTrace);
}

}  // namespace
}  // namespace kelvor
