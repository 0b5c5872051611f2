/*
 * Covers the settings side of an impedance calibration: which steps a mode needs, the standard and
 * drive level of a step, the messages shown, and the judgement of measured standards. Measurements
 * pass through two stages. estimateTrace() reduces a sweep to a resistance and a reactive element,
 * using NaN where none can be found, and checkTraceEstimate() throws if the estimate does not fit
 * the reference. The sweeps are computed from ideal circuits, so the expected values are known
 * exactly.
 */
#include "impedance/ImpedanceSettings.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <functional>
#include <limits>
#include <numbers>
#include <vector>

#include "base/Exception.hpp"

namespace kelvor {
namespace {

// An empty string means the check passed, which lets the tables below hold passing and failing
// cases in one column.
std::string failureOf(const std::function<void()>& check) {
    try {
        check();
    } catch (const QOException& error) {
        return error.getMessage();
    }
    return "";
}

TEST(ImpedanceSettingsTest, ExpectedStatusAndNextStep) {
    // The status has one bit per step: 5 is steps 0 and 2, 13 adds step 3, and 7 is steps 0 to 2.
    // An invalid mode expects nothing.
    EXPECT_EQ(expectedStatus(IMPEDANCE_CALIB_INTERNAL, "kx2LI"), 5);
    EXPECT_EQ(expectedStatus(IMPEDANCE_CALIB_INTERNAL, "RQIA"), 13);
    EXPECT_EQ(expectedStatus(IMPEDANCE_CALIB_SOL, "RQIA"), 7);
    EXPECT_EQ(expectedStatus(2, "RQIA"), 0);
    // With step 0 done out of 13, step 1 is not expected, so step 2 comes next. When nothing is
    // left to do the current step is kept, but held to at most 3, as the 9 below shows.
    EXPECT_EQ(nextStep(1, 13, 0), 2U);
    EXPECT_EQ(nextStep(5, 13, 2), 3U);
    EXPECT_EQ(nextStep(13, 13, 3), 3U);
    EXPECT_EQ(nextStep(0, 0, 2), 2U);
    EXPECT_EQ(nextStep(0, 0, 9), 3U);
}

TEST(ImpedanceSettingsTest, StandardOfEachStep) {
    ImpedanceSettings settings;
    settings.mode = IMPEDANCE_CALIB_SOL;
    EXPECT_EQ(loadValue(settings, 0), StandardPair(0.0, 0.0));
    EXPECT_EQ(loadValue(settings, 1), StandardPair(1e18, 0.0));
    EXPECT_EQ(loadValue(settings, 2), StandardPair(1000.0, 0.0));
    // A step without a standard gives a pair of zeros, the same as an ideal short.
    EXPECT_EQ(loadValue(settings, 5), StandardPair(0.0, 0.0));
    settings.mode = IMPEDANCE_CALIB_INTERNAL;
    // The capacitance is written as a sum because the pairs are compared exactly, and a rounded
    // literal could differ in the last bit.
    EXPECT_EQ(loadValue(settings, 1), StandardPair(1e10, 6.57e-15 + 6.3e-14));
    settings.mode = IMPEDANCE_CALIB_LLL;
    EXPECT_EQ(loadValue(settings, 0), StandardPair(10.0, 0.0));
}

TEST(ImpedanceSettingsTest, DriveKeepsTheStandardInsideBothRanges) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        double k;
        double resistance;
        float currentRange;
        float voltageRange;
        double drive;
    };
    // The drive is the smallest of k * current range * (R + 50), k * voltage range * (R + 50) / R
    // and 0.3. The short gives 0.5 * 0.01 * 50 = 0.25 from the current. At 1 kOhm both ranges
    // would allow 0.945, so 0.3 wins. A limit that comes out as NaN must drop out instead of
    // spreading into the result. The braces around the floats widen them first, so the expected
    // values carry the same rounding.
    const Case cases[] = {
        {"KX2 short: the current limits", 0.5, 0.0, 0.01F, 1.0F, 0.5 * 50.0 * double{0.01F}},
        {"RQ 1 kOhm: at most 0.3 V", 0.9, 1000.0, 0.001F, 1.0F, 0.3},
        {"RQ ideal open: the voltage limits", 0.9, 1e18, 0.001F, 0.3F, 0.9 * double{0.3F} * (1e18 + 50.0) / 1e18},
        {"a standard that is not a number drives at 0.3 V", 0.9, nan, 0.001F, 1.0F, 0.3},
        {"a voltage range that is not a number", 0.9, 1000.0, 1e-4F, static_cast<float>(nan), 0.9 * 1050.0 * double{1e-4F}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DOUBLE_EQ(driveAmplitude(c.k, c.resistance, c.currentRange, c.voltageRange), c.drive);
    }
}

TEST(ImpedanceSettingsTest, MessagesWithAndWithoutProgress) {
    MessageList messages;
    // Messages are joined by line breaks with none at the end, so an empty list gives an empty
    // text. The progress line is added on request and rounds 0.426 to 43%.
    EXPECT_EQ(messages.text(false), "");
    messages.add(0, "Started calibration step SHORT.");
    messages.add(2, "Calibration failed.");
    messages.setProgressFraction(0.426);
    EXPECT_EQ(messages.text(false), "Started calibration step SHORT.\nCalibration failed.");
    EXPECT_EQ(messages.text(true), "Started calibration step SHORT.\nCalibration failed.\nProgress: 43%");
}

TEST(ImpedanceSettingsTest, ThreeLoadsMustBeApart) {
    struct Case {
        const char* name;
        std::array<double, 3> resistances;
        double capacitance;
        std::vector<std::string> messages;
    };
    // The loads need not be sorted, and the limits for nearness to a short or an open are 0.1 and
    // 1e8. In the last case 1000 and 2000, refused as pure resistances above, pass because the
    // second load has a capacitance.
    const std::vector<Case> cases{
        {"well apart", {10, 100000, 1000}, 0.0, {}},
        {"first two close", {1000, 2000, 100000}, 0.0, {"Load values R1 and R2 are too close to each other."}},
        {"a short", {0.05, 1000, 100000},
         0.0,
         {"Load R1 is too close to the Short. Please set it above 100m&#8486;."}},
        {"an open", {10, 1000, 2e8}, 0.0, {"Load R3 is too close to the Open. Please set it below 100M&#8486;."}},
        {"a capacitive load", {1000, 2000, 3000}, 1e-9, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImpedanceSettings settings;
        settings.mode = IMPEDANCE_CALIB_LLL;
        for (std::size_t k = 0; k < 3; ++k) {
            settings.loads[k] = {c.resistances[k], k == 1 ? c.capacitance : 0.0};
        }
        MessageList messages;
        // The return value and the list must agree: false exactly when a message was added.
        EXPECT_EQ(validateLoads(settings, messages), c.messages.empty());
        std::vector<std::string> texts;
        for (const auto& entry : messages.entries()) {
            texts.push_back(entry.text);
        }
        EXPECT_EQ(texts, c.messages);
    }
    ImpedanceSettings sol;
    sol.mode = IMPEDANCE_CALIB_SOL;
    // A zero resistance is a proper short in mode SOL, so the rules for three loads must not
    // apply.
    sol.loads[0].first = 0.0;
    MessageList messages;
    EXPECT_TRUE(validateLoads(sol, messages));
    EXPECT_EQ(plainText("100m&#8486;."), "100mOhm.");
}

TEST(ImpedanceSettingsTest, MeasuredStandardsAgainstTheirTolerance) {
    struct Case {
        const char* name;
        StandardPair reference;
        double measured;  // resistive, at every point
        bool internalTwoTerminal;
        std::string failure;
    };
    // For 1000, a deviation of 4% passes and 6% fails. The internal two-terminal check is centred
    // on 1100, so 1140 is inside there. That check also allows a short to read 115, while 11 is
    // already too big without it.
    const std::vector<Case> cases{
        {"load 4T inside", {1000, 0}, 1040, false, ""},
        {"load 4T outside", {1000, 0}, 1060, false, "Measurement value out of tolerance."},
        {"load 2T band around 1100", {1000, 0}, 1140, true, ""},
        {"short too big", {0, 0}, 11, false, "Too big measurement value during calibration."},
        {"short 2T limit", {0, 0}, 115, true, ""},
        {"open too small", {1e10, 0}, 500000, false, "Too small measurement value during calibration."},
    };
    // The point at 1e6 lies above the band used for the resistance, so the first three points
    // count.
    const std::vector<double> grid{500, 1000, 1500, 1e6};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<double> realz(grid.size(), c.measured);
        const std::vector<double> imagz(grid.size(), 0.0);
        const TraceEstimate estimate = estimateTrace(grid, realz, imagz, c.reference, {0, 0, 0, 0});
        EXPECT_NEAR(estimate.resistance, c.measured, 1e-9 * c.measured);
        EXPECT_EQ(failureOf([&] { checkTraceEstimate(estimate, c.reference, c.internalTwoTerminal); }), c.failure);
    }
    // An underflow flag on a counted point of a parallel standard is the first failure.
    const TraceEstimate underflow =
        estimateTrace(grid, std::vector<double>(4, 1000.0), std::vector<double>(4, 0.0), {1000, 0}, {0, 0x40, 0, 0});
    EXPECT_NE(failureOf([&] { checkTraceEstimate(underflow, {1000, 0}, false); }).find("voltage underflow"),
              std::string::npos);
    // No point below the band: nothing to check.
    const TraceEstimate none = estimateTrace({2e5, 3e5}, {11, 11}, {0, 0}, {0, 0}, {});
    EXPECT_TRUE(std::isnan(none.resistance));
    EXPECT_EQ(failureOf([&] { checkTraceEstimate(none, {0, 0}, false); }), "");
}

// Standards as the uncalibrated front end reads them, swept over the families' ranges: the parasitic element
// is estimated from the decade where it shows, or from the nearest decade the sweep has.
TEST(ImpedanceSettingsTest, ParasiticElementsFromTheSweepsOfEveryFamily) {
    using Complex = std::complex<double>;
    // Spaces the points evenly on a logarithmic scale, both ends included. It needs at least two
    // points, since it divides by points - 1.
    const auto logGrid = [](double start, double stop, std::size_t points) {
        std::vector<double> grid;
        for (std::size_t i = 0; i < points; ++i) {
            grid.push_back(start * std::pow(stop / start, static_cast<double>(i) / static_cast<double>(points - 1)));
        }
        return grid;
    };
    // A resistance of 0 stands for no resistor at all, not for a short, so the open is a bare
    // capacitor and 1 / r is avoided.
    const auto parallelRC = [](double r, double c) {
        return [r, c](double f) { return 1.0 / Complex(r > 0.0 ? 1.0 / r : 0.0, 2.0 * std::numbers::pi * f * c); };
    };
    const auto seriesRL = [](double r, double l) {
        return [r, l](double f) { return Complex(r, 2.0 * std::numbers::pi * f * l); };
    };
    struct Case {
        const char* name;
        std::vector<double> grid;
        std::function<Complex(double)> z;
        StandardPair reference;
        double resistance;  // NaN: none can be estimated
        double reactive;    // NaN: none can be estimated
        double reactiveFrom;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The frequency at which 1e-11 F has a reactance of 1000, about 15.9 MHz. The KX2 sweep
    // reaches it, but the RQ sweep ends at 10 MHz and must fall back to its own last decade.
    const double loadBand = 1.0 / (2.0 * std::numbers::pi * 1000.0 * 1e-11);
    const std::vector<double> rqDefault = logGrid(80, 1e7, 201);
    // Five points from 80 Hz to 10 MHz are a factor of about 18.8 apart, so a whole decade can
    // fall between two of them. Point 2 lies near 28.3 kHz and is the one expected to be used.
    const std::vector<double> rqFive = logGrid(80, 1e7, 5);
    const std::vector<double> kx2Default = logGrid(1000, 1e8, 201);
    const std::vector<Case> cases{
        {"RQ load, sweep ends below its decade", rqDefault, parallelRC(1000, 1.47e-12), {1000, 0}, 1000, 1.47e-12,
         rqDefault[std::lower_bound(rqDefault.begin(), rqDefault.end(), 1e6) - rqDefault.begin()]},
        {"KX2 load, in its decade", kx2Default, parallelRC(1000, 1.47e-12), {1000, 0}, 1000, 1.47e-12, loadBand},
        {"RQ short at 5 points, no point in its decade", rqFive, seriesRL(0.05, 3e-9), {0, 0}, 0.05, 3e-9, rqFive[2]},
        {"RQ open at 5 points", rqFive, parallelRC(0, 1.47e-12), {1e18, 0}, nan, 1.47e-12, rqFive[2]},
        {"a resistor has no capacitance", kx2Default, parallelRC(1000, 0), {1000, 0}, 1000, nan, loadBand},
        {"no point below the resistance band", {2e5, 3e5}, seriesRL(11, 0), {0, 0}, nan, nan, 2e5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<double> realz, imagz;
        for (const double f : c.grid) {
            realz.push_back(c.z(f).real());
            imagz.push_back(c.z(f).imag());
        }
        const TraceEstimate estimate = estimateTrace(c.grid, realz, imagz, c.reference, {});
        const auto near = [](double got, double want) {
            // NaN must be met by NaN, since it means that no value could be estimated. Otherwise
            // the comparison is relative, because the values range from 1e-12 to 1000, and a NaN
            // result fails it.
            return std::isnan(want) ? std::isnan(got) : std::abs(got / want - 1.0) < 1e-9;
        };
        EXPECT_TRUE(near(estimate.resistance, c.resistance)) << estimate.resistance;
        EXPECT_TRUE(near(estimate.reactive, c.reactive)) << estimate.reactive;
        EXPECT_DOUBLE_EQ(estimate.reactiveFrom, c.reactiveFrom);
        // The band for the reactive element is one decade wide, even where the sweep ends inside
        // it.
        EXPECT_DOUBLE_EQ(estimate.reactiveBelow, 10.0 * c.reactiveFrom);
    }
}

}  // namespace
}  // namespace kelvor
