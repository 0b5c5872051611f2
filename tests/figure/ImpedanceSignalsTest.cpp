// The impedance sample's fields as signals of the numerical figure (the plotter reads them the same way),
// against the simulator's impedance unit of an RQ and of a KX2 with the impedance option: a tile of a field
// shows that field of the samples.
#include "NumericalFixture.hpp"
#include "daq/DAQConnection.hpp"
#include "figure/SVGWaveNumerical.hpp"
#include "support/SimulatedDataServer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace kelvor::test {
namespace {

// The values a numerical figure shows for the signals once every tile has one.
std::vector<double> shownValues(DAQConnection& connection, const std::string& selection) {
    NumericalFixture f(&connection, "dev1001");
    f.show(selection);
    std::vector<double> values;
    for (int turn = 0; turn < 100; ++turn) {
        connection.poll(0.05, 10, f.session.tree, 0, 1);
        f.session.pass();
        f.render();
        values.clear();
        for (const auto& plot : f.figure->getPlots()) {
            values.push_back(static_cast<impl::SVGWaveNumerical&>(*plot->getWaves().front()).getProcessor().value);
        }
        if (std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v) && v != 0.0; })) {
            break;
        }
    }
    return values;
}

TEST(ImpedanceSignalsTest, EachTileShowsItsOwnFieldOfTheSample) {
    for (const char* instrument : {"RQIA@dev1001", "KX2LI:IA@dev1001"}) {
        SCOPED_TRACE(instrument);
        SimulatedDataServer server({"--device", instrument});
        DAQConnection connection("127.0.0.1", server.port(), QO_API_LEVEL_5);
        connection.connect();
        server.control("dut dev1001 parallel r 1000 c 100e-12");
        // Model 0 (Rp Cp): parameter 1 is the resistance, parameter 2 the capacitance, read through the
        // uncalibrated front end (within a few per cent).
        const std::vector<double> values = shownValues(
            connection, "/dev1001/imps/0/sample.param0,/dev1001/imps/0/sample.param1,"
                        "/dev1001/imps/0/sample.frequency,/dev1001/imps/0/sample.drive");
        // The tiles stand in the order of their signals' names.
        ASSERT_EQ(values.size(), 4u);
        EXPECT_EQ(values[0], 0.3) << "drive";
        EXPECT_EQ(values[1], 100000.0) << "frequency";
        EXPECT_NEAR(values[2], 1000.0, 100.0) << "parameter 1";
        EXPECT_NEAR(values[3], 100e-12, 20e-12) << "parameter 2";
    }
}

}  // namespace
}  // namespace kelvor::test
