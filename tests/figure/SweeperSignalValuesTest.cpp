// Every signal the sweeper offers reads its own values from the sweep module's results: a signal whose
// name leads to no result field draws nothing, and its group's axis is left to another group's curve.
#include "model/SignalProps.hpp"
#include "node/SweeperWave.hpp"
#include "support/CheckoutPaths.hpp"
#include "wave/ConverterToWaveSVG.hpp"
#include "wave/SweeperWaveValue.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvor {
namespace {

struct SweepSignalCase {
    const char* node;
    const char* signal;
    // The sweep module's field that holds the signal's values.
    const char* field;
};

TEST(SweeperSignalValues, EachSweepSignalReadsItsOwnResultField) {
    SignalProps props(test::sourceDir() / "resources" / "qoSignalProps.xml");
    const std::string module = "/module/w1/sweep";
    const SweepSignalCase cases[] = {
        {"/dev1001/demods/0/sample", "X", "x"},
        {"/dev1001/demods/0/sample", "Y", "y"},
        {"/dev1001/demods/0/sample", "R", "r"},
        {"/dev1001/demods/0/sample", "Theta", "phase"},
        {"/dev1001/imps/0/sample", "RealZ", "realz"},
        {"/dev1001/imps/0/sample", "ImagZ", "imagz"},
        {"/dev1001/imps/0/sample", "AbsZ", "absz"},
        {"/dev1001/imps/0/sample", "PhaseZ", "phasez"},
        {"/dev1001/imps/0/sample", "Param0", "param0"},
        {"/dev1001/imps/0/sample", "Param1", "param1"},
        // The spread and the power of a point come from their own fields too.
        {"/dev1001/demods/0/sample", "RRms", "rstddev"},
        {"/dev1001/imps/0/sample", "AbsZRms", "abszstddev"},
        {"/dev1001/imps/0/sample", "AbsZPwr", "abszpwr"},
    };
    for (const SweepSignalCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.node << " " << c.signal);
        const bool impedance = std::string(c.node).find("/imps/") != std::string::npos;
        CoreSweeperWave sweep(
            impedance ? CoreSweeperWave::SWEEP_RESULT_IMPEDANCE : CoreSweeperWave::SWEEP_RESULT_DEMOD, 3, 0,
            0, 0);
        // Each field its own values, so that a signal reading a neighbour's field is seen.
        double next = 1.0;
        const std::vector<std::string> fields =
            impedance ? std::vector<std::string>{"realz",   "imagz",  "absz",   "abszstddev",
                                                 "abszpwr", "phasez", "param0", "param1"}
                      : std::vector<std::string>{"x", "y", "r", "rstddev", "phase"};
        for (const std::string& field : fields) {
            std::vector<double>& values = sweep.getSignal(field);
            for (double& value : values) {
                value = next++;
            }
        }
        const ConverterToWaveSVG converter(PathSignalPair(module + c.node, c.signal), props);
        const SweeperWaveValue shown(sweep, converter.variable, converter.bw, converter.power);
        const std::vector<double>& expected = sweep.getSignal(c.field);
        ASSERT_EQ(expected.size(), 3u);
        for (std::size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(shown(i), expected[i]) << "point " << i;
        }
    }
}

}  // namespace
}  // namespace kelvor
