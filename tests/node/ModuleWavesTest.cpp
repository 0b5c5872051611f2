// Module result waves: signal sets, lookup, point filling, interpolation and the reference operation.
#include <cmath>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "NodeTestSupport.hpp"
#include "base/LogCapture.hpp"
#include "client/QOAPIException.hpp"
#include "node/AdvisorWave.hpp"
#include "node/NodeErrors.hpp"
#include "node/SweeperWave.hpp"
#include "node/ZoomFFTWave.hpp"

namespace kelvor {
namespace {

using ::testing::Contains;
using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsNan;
using ::testing::ThrowsMessage;

using test::NaN;

// Keeps the map's own iteration order, so the ElementsAre checks below depend on that order as
// well as on the names.
template <typename Map>
std::vector<std::string> namesOf(const Map& signals) {
    std::vector<std::string> names;
    for (const auto& [name, values] : signals) {
        names.push_back(name);
    }
    return names;
}

TEST(SweeperWave, EachResultTypeHasItsSignals) {
    // Unmeasured points must be recognisable: doubles start as NaN, whereas the integer signals,
    // which have no such value, start at 0.
    const CoreSweeperWave demod(CoreSweeperWave::SWEEP_RESULT_DEMOD, 5, 0, 0, 0);
    EXPECT_EQ(demod.doubleSignals.size(), 26u);
    for (const auto& [name, values] : demod.doubleSignals) {
        EXPECT_EQ(values.size(), 5u) << name;
        EXPECT_THAT(values, Each(IsNan())) << name;
    }
    EXPECT_THAT(namesOf(demod.uintSignals), ElementsAre("count", "nexttimestamp", "settimestamp"));
    EXPECT_THAT(demod.uintSignals.at("count"), ElementsAre(0, 0, 0, 0, 0));
    EXPECT_EQ(demod.sampleformat, 1);

    // The last three arguments differ so that a mix-up between flags, sweep mode and bandwidth
    // mode would show.
    const CoreSweeperWave value(CoreSweeperWave::SWEEP_RESULT_VALUE, 2, 3, 4, 5);
    EXPECT_THAT(namesOf(value.doubleSignals), ElementsAre("bandwidth", "grid", "pwr", "stddev", "value"));
    EXPECT_EQ(value.flags, 3);
    EXPECT_EQ(value.sweepmode, 4);
    EXPECT_EQ(value.bandwidthmode, 5);

    // Impedance results have a fourth integer signal, the flags, beside the three of a demodulator
    // sweep.
    const CoreSweeperWave impedance(CoreSweeperWave::SWEEP_RESULT_IMPEDANCE, 1, 0, 0, 0);
    EXPECT_EQ(impedance.doubleSignals.size(), 32u);
    EXPECT_EQ(impedance.uintSignals.size(), 4u);
    EXPECT_TRUE(impedance.uintSignals.count("flags"));

    // The cast forces a value outside the known result types, which the constructor must reject
    // rather than build a wave without signals.
    EXPECT_THAT([] { CoreSweeperWave(static_cast<CoreSweeperWave::SweepResultType_enum>(3), 1, 0, 0, 0); },
                ThrowsMessage<QOAPIException>(HasSubstr("Unknown type for sweeper wave.")));
}

TEST(SweeperWave, MissingSignalsAreLoggedAndStandInWithNaN) {
    test::LogCapture log;
    CoreSweeperWave wave(CoreSweeperWave::SWEEP_RESULT_VALUE, 4, 0, 0, 0);
    std::vector<double>& missing = wave.getSignal("nosuch");
    EXPECT_THAT(missing, Each(IsNan()));
    EXPECT_EQ(missing.size(), 4u);
    missing[1] = 7;
    EXPECT_EQ(&wave.getSignal("other"), &missing);
    EXPECT_EQ(missing[1], 7.0);
    EXPECT_THAT(log.records(), Contains("[error] Signal 'nosuch' not found."));
    // The integer lookup stands in with zeros instead of NaN.
    EXPECT_THAT(wave.getSignalChecked("nosuch"), ElementsAre(0, 0, 0, 0));

    // Setting a point of an unknown signal is tolerated, but an index past the end of a known one
    // throws: four points allow 0 to 3.
    wave.setDoubleSignal("nosuch", 1, 0);
    wave.setUintSignal("count", 9, 3);
    EXPECT_EQ(wave.uintSignals.at("count")[3], 9u);
    EXPECT_THROW(wave.setDoubleSignal("grid", 1, 4), std::out_of_range);
}

TEST(SweeperWave, FillingAPointDerivesMeanSpreadAndPower) {
    CoreSweeperWave value(CoreSweeperWave::SWEEP_RESULT_VALUE, 2, 0, 0, 0);
    // With a single sample the spread would be 0 divided by 0, so stddev is NaN, while the power
    // is 4.0 / 1. Point 0 is not touched.
    value.fillValueSignals(77, 1e3, 10, {EventStatistics{1, 2.0, 0.0, 4.0}}, 1);
    EXPECT_EQ(value.timestamp, 77u);
    EXPECT_EQ(value.getSignal("grid")[1], 1e3);
    EXPECT_EQ(value.getSignal("value")[1], 2.0);
    EXPECT_TRUE(std::isnan(value.getSignal("stddev")[1]));
    EXPECT_EQ(value.getSignal("pwr")[1], 4.0);
    EXPECT_TRUE(std::isnan(value.getSignal("value")[0]));
    // Without an accumulator to read from, the call must throw instead of reading past the end.
    EXPECT_THROW(value.fillValueSignals(1, 1, 1, {}, 0), std::out_of_range);

    // Accumulator k carries the value k + 1 with 3 samples.
    std::vector<EventStatistics> statistics;
    // The numbers are chosen so that each result is easy to name. For accumulator k the spread is
    // the root of 2(k + 1) / (3 - 1) and the power is 3(k + 1) / 3, so mean, variance and power
    // all equal k + 1.
    for (int k = 0; k < 11; ++k) {
        statistics.push_back(EventStatistics{3, k + 1.0, 2.0 * (k + 1), 3.0 * (k + 1)});
    }
    CoreSweeperWave demod(CoreSweeperWave::SWEEP_RESULT_DEMOD, 1, 0, 0, 0);
    demod.fillDemodSignals(5, 100, 20, statistics, 0.1, 0.2, 0.3, 11, 12, 0);
    // Each expected mean is the accumulator's index plus one. The list steps from 3 to 5, as
    // accumulator 3 belongs to none of the signals checked here.
    const std::vector<std::pair<std::string, double>> means = {
        {"x", 1}, {"y", 2}, {"frequency", 3}, {"r", 5}, {"phase", 6}, {"auxin0", 7}, {"auxin1", 8}};
    for (const auto& [name, mean] : means) {
        EXPECT_EQ(demod.getSignal(name)[0], mean) << name;
        EXPECT_DOUBLE_EQ(demod.getSignal(name + "stddev")[0], std::sqrt(mean)) << name;
        EXPECT_EQ(demod.getSignal(name + "pwr")[0], mean) << name;
    }
    EXPECT_EQ(demod.getSignal("tcmeas")[0], 0.2);
    EXPECT_EQ(demod.getSignalChecked("count")[0], 3u);
    EXPECT_EQ(demod.getSignalChecked("nexttimestamp")[0], 12u);

    // For impedance the count of accumulator 10 is not a number of samples but carries the flag
    // bits, which must come out unchanged.
    statistics[10].count = 0x55;
    CoreSweeperWave impedance(CoreSweeperWave::SWEEP_RESULT_IMPEDANCE, 1, 0, 0, 0);
    impedance.fillImpedanceSignals(5, 100, 20, statistics, 0.1, 0.2, 0.3, 11, 12, 0);
    EXPECT_EQ(impedance.getSignal("absz")[0], 5.0);
    EXPECT_EQ(impedance.getSignal("bias")[0], 10.0);
    EXPECT_EQ(impedance.getSignalChecked("flags")[0], 0x55u);
    // Ten accumulators end at index 9, so the one that holds the flags is missing and the call
    // throws.
    statistics.resize(10);
    EXPECT_THROW(impedance.fillImpedanceSignals(5, 100, 20, statistics, 0, 0, 0, 0, 0, 0), std::out_of_range);
}

TEST(SweeperWave, UnwrappingPassesOverUnmeasuredPoints) {
    struct Case {
        std::vector<double> phase;
        std::vector<double> unwrapped;
    };
    // A step larger than pi is taken as a wrap. From 3.0 to -3.0 the step is -6, so 2 pi is added,
    // giving 3.283, and the offset carries on to the next point. NaN points stay NaN and the step
    // is measured from the last real value. In the last case the step of -1.5 is small enough to
    // stay.
    const Case cases[] = {
        {{3.0, -3.0, -2.9}, {3.0, 3.2831853071795862, 3.3831853071795863}},
        {{NaN, 3.0, NaN, -3.0}, {NaN, 3.0, NaN, 3.2831853071795862}},
        {{-3.0, 3.0}, {-3.0, -3.2831853071795862}},
        {{0.5, 1.0, -0.5}, {0.5, 1.0, -0.5}},
    };
    for (const Case& c : cases) {
        CoreSweeperWave wave(CoreSweeperWave::SWEEP_RESULT_DEMOD, c.phase.size(), 1, 0, 2);
        wave.getSignal("phase") = c.phase;
        wave.unwrap("phase");
        const auto& got = wave.getSignal("phase");
        for (std::size_t i = 0; i < got.size(); ++i) {
            SCOPED_TRACE(i);
            // NaN is unequal to itself, so these points need a check of their own.
            if (std::isnan(c.unwrapped[i])) {
                EXPECT_TRUE(std::isnan(got[i]));
            } else {
                EXPECT_DOUBLE_EQ(got[i], c.unwrapped[i]);
            }
        }
    }
    // This result type has no signal called "phase". Unwrapping must pass over it without adding
    // an entry to the map.
    CoreSweeperWave impedance(CoreSweeperWave::SWEEP_RESULT_IMPEDANCE, 2, 1, 0, 2);
    impedance.unwrap("phase");
    EXPECT_EQ(impedance.doubleSignals.count("phase"), 0u);
}

TEST(Interpolate, IsLinearInsideTheGridAndNaNOutside) {
    const std::vector<double> grid{1, 2, 3};
    const std::vector<double> values{10, 20, 30};
    struct Case {
        double x;
        double expected;
    };
    // Both ends of the grid count as inside. At 2.25 the result is 20 + 0.25 * 10 = 22.5; beyond
    // the ends there is no extrapolation.
    for (const Case& c :
         {Case{1.5, 15}, Case{1.0, 10}, Case{3.0, 30}, Case{2.25, 22.5}, Case{0.5, NaN}, Case{3.5, NaN}}) {
        SCOPED_TRACE(c.x);
        const double result = interpolate(grid, values, c.x);
        if (std::isnan(c.expected)) {
            EXPECT_TRUE(std::isnan(result));
        } else {
            EXPECT_DOUBLE_EQ(result, c.expected);
        }
    }
}

class Reference : public ::testing::Test {
protected:
    // Signals other than these three keep the NaN they were constructed with. The vectors should
    // have the same length, since the grid sets the number of points.
    static CoreSweeperWave wave(std::vector<double> grid, std::vector<double> x, std::vector<double> y) {
        CoreSweeperWave w(CoreSweeperWave::SWEEP_RESULT_DEMOD, grid.size(), 0, 0, 0);
        w.doubleSignals["grid"] = std::move(grid);
        w.doubleSignals["x"] = std::move(x);
        w.doubleSignals["y"] = std::move(y);
        return w;
    }
};

TEST_F(Reference, RatioAndDifferenceUseTheInterpolatedReference) {
    // The reference lies on a coarser grid: at 1.5 it interpolates to 3.
    const CoreSweeperWave reference = wave({1, 2}, {2, 4}, {0, 0});
    CoreSweeperWave ratio = wave({1, 1.5, 2}, {4, 6, 8}, {0, 0, 0});
    // Mode 1 divides point by point: 4 / 2, 6 / 3 and 8 / 4 all give 2.
    ratio.applyReference(reference, "grid", "x", 1);
    EXPECT_THAT(ratio.getSignal("x"), ElementsAre(2, 2, 2));

    CoreSweeperWave difference = wave({1, 1.5, 3}, {4, 6, 8}, {0, 0, 0});
    // Mode 4 subtracts instead: 4 - 2 = 2 and 6 - 3 = 3.
    difference.applyReference(reference, "grid", "x", 4);
    EXPECT_EQ(difference.getSignal("x")[0], 2.0);
    EXPECT_EQ(difference.getSignal("x")[1], 3.0);
    EXPECT_TRUE(std::isnan(difference.getSignal("x")[2]));  // outside the reference grid

    const CoreSweeperWave zero = wave({1, 2}, {0, 4}, {0, 0});
    CoreSweeperWave byZero = wave({1}, {4}, {0});
    // A zero reference gives NaN, not the infinity that plain division would produce.
    byZero.applyReference(zero, "grid", "x", 1);
    EXPECT_TRUE(std::isnan(byZero.getSignal("x")[0]));

    CoreSweeperWave unchanged = wave({1}, {4}, {1});
    // Mode 5 is not one of the operations, and the wave is left as it was.
    unchanged.applyReference(reference, "grid", "x", 5);
    EXPECT_EQ(unchanged.getSignal("x")[0], 4.0);
}

TEST_F(Reference, ComplexModesDivideByTheReferencePhasor) {
    // (1 + 2i) / (1 + 1i) = 1.5 + 0.5i
    const CoreSweeperWave reference = wave({1, 2}, {1, 1}, {1, 1});
    CoreSweeperWave inPhase = wave({1}, {1}, {2});
    // Mode 2 stores the real part of the quotient in x and leaves y as measured.
    inPhase.applyReference(reference, "grid", "x", 2);
    EXPECT_DOUBLE_EQ(inPhase.getSignal("x")[0], 1.5);
    EXPECT_EQ(inPhase.getSignal("y")[0], 2.0);

    CoreSweeperWave quadrature = wave({1}, {1}, {2});
    // Mode 3 is the counterpart: the imaginary part goes to y and x stays.
    quadrature.applyReference(reference, "grid", "y", 3);
    EXPECT_DOUBLE_EQ(quadrature.getSignal("y")[0], 0.5);
    EXPECT_EQ(quadrature.getSignal("x")[0], 1.0);

    const CoreSweeperWave zero = wave({1, 2}, {0, 0}, {0, 0});
    CoreSweeperWave both = wave({1}, {1}, {2});
    // A zero phasor has no quotient, and here both components become NaN, although mode 2
    // otherwise writes just x.
    both.applyReference(zero, "grid", "x", 2);
    EXPECT_TRUE(std::isnan(both.getSignal("x")[0]));
    EXPECT_TRUE(std::isnan(both.getSignal("y")[0]));
}

TEST(SpectrumAndAdvisorWaves, CheckTheirTypeAndShape) {
    const CoreSpectrumWave spectrum(CoreSpectrumWave::SPECTRUM_RESULT_DEFAULT, 3);
    EXPECT_THAT(namesOf(spectrum.doubleSignals), ElementsAre("filter", "grid", "r", "x", "y"));
    EXPECT_TRUE(spectrum.uintSignals.empty());
    // Zero is not a known spectrum type, so a zero-initialised type is caught at construction.
    EXPECT_THAT([] { CoreSpectrumWave(static_cast<CoreSpectrumWave::SpectrumResultType_enum>(0), 3); },
                ThrowsMessage<QOAPIException>(HasSubstr("Unknown type for spectrum wave.")));

    // The three vectors become grid, x and y in this order, and their common length gives the
    // sample count.
    const CoreAdvisorWave advisor(CoreAdvisorWave::ADVISOR_RESULT_STEP_RESPONSE, 2, {1, 2, 3}, {4, 5, 6},
                                  {7, 8, 9});
    EXPECT_EQ(advisor.samplecount, 3u);
    EXPECT_EQ(advisor.flags, 2);
    EXPECT_THAT(advisor.getSignal("y"), ElementsAre(7, 8, 9));
    EXPECT_THAT(namesOf(CoreAdvisorWave().signals), ElementsAre("grid", "x", "y"));
    EXPECT_THAT(
        [] {
            // The second vector is one element short. Unequal lengths are rejected, as the signals
            // share one sample count.
            CoreAdvisorWave(CoreAdvisorWave::ADVISOR_RESULT_FREQUENCY_RESPONSE, 0, {1, 2, 3}, {1, 2},
                            {1, 2, 3});
        },
        ThrowsMessage<QOAPIException>(HasSubstr("Illegal size of vectors in CoreAdvisorWave.")));
}

TEST(NodeErrors, CarryTheirTextsAndFamilies) {
    EXPECT_THAT([] { throwExceptionIllegalIndex(12); },
                ThrowsMessage<QOAPIException>(testing::StrEq("Illegal signal index 12")));
    EXPECT_THAT([] { throwLastDataChunkNotFound(); },
                ThrowsMessage<QOAPIException>(testing::StrEq("Accessing last data chunk on empty data.")));
    try {
        // Sample loss is caught here through its base class, so callers that handle the general
        // API error see it too, with text and result code intact.
        BOOST_THROW_EXCEPTION(QOAPISampleLoss("/dev1/demods/0/sample"));
    } catch (const QOAPIException& caught) {
        EXPECT_STREQ(caught.what(), "Sample loss in '/dev1/demods/0/sample' detected.");
        EXPECT_EQ(caught.getResultCode(), 0x8000);
    }
    test::LogCapture log;
    // Both stamps are padded to 16 hexadecimal digits, the full width of 64 bits.
    warnIllegalTimestamp(0x10, 0xff);
    EXPECT_THAT(
        log.records(),
        Contains("[warning] Illegal timestamp 0x0000000000000010 < 0x00000000000000ff (last) detected."));
}

}  // namespace
}  // namespace kelvor
