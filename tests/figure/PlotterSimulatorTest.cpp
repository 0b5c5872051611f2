// A demodulator stream of the simulated data server through the session's path table into a plotter wave
// and out in an update answer, as the session's update passes run it.
#include "PlotterFixture.hpp"
#include "daq/DAQConnection.hpp"
#include "figure/SVGWavePlotter.hpp"
#include "support/SimulatedDataServer.hpp"

#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>
#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <sstream>
#include <string>

namespace kelvor::test {
namespace {

// Each test starts its own simulated server, connects to the port that server reports and builds a
// plotter figure for dev1001 on that connection. Data moves only in a fixed order: a poll puts
// samples into the session's tree, a pass hands them to the figure, and a render turns them into
// answer text. The tests look at the result at different ends: the drawn markup, a math value
// computed from the stored samples, and the settings tree that one figure saves and another loads.
TEST(PlotterSimulatorTest, ADemodulatorStreamReachesThePlotterWaveInAnUpdateAnswer) {
    SimulatedDataServer server;
    DAQConnection connection("127.0.0.1", server.port(), QO_API_LEVEL_5);
    connection.connect();
    PlotterFixture f(&connection, "dev1001");
    f.show("/dev1001/demods/0/sample.r");
    // An assertion that ends the test, because front() on an empty list would be undefined.
    ASSERT_EQ(f.plot().getWaves().size(), 1u);
    const std::string waveId = f.plot().getWaves().front()->getId();
    // Demands a first coordinate, an M in the path data or a digit in the polygon's points, so a
    // wave element without any points does not match.
    const std::regex drawn("<g id=\"" + waveId + "g\">\\s*<(path|polygon) class=\"wave\"[^>]*(d=\" ?M|points=\"[0-9])");
    std::string answer;
    // The number of rounds is bounded, so a stream that never arrives ends in the assertion below
    // instead of a hang.
    for (int turn = 0; turn < 40 && !std::regex_search(answer, drawn); ++turn) {
        connection.poll(0.05, 10, f.session.tree, 0, 1);
        f.session.pass();
        answer = f.render();
    }
    ASSERT_TRUE(std::regex_search(answer, drawn)) << answer.substr(0, 2000);
    EXPECT_GT(f.plot().getNewestTimestamp(), 0u);
    auto& wave = static_cast<impl::SVGWavePlotter&>(*f.plot().getWaves().front());
    EXPECT_GT(wave.getProcessor().pyramid.raw().size(), 0u);
    boost::property_tree::ptree parsed;
    // An XML document needs a single root, while an answer may hold several elements side by side.
    std::istringstream in("<answer>" + answer + "</answer>");
    EXPECT_NO_THROW(boost::property_tree::read_xml(in, parsed)) << answer;
}

TEST(PlotterSimulatorTest, APlotMathRowReadsTheAverageOfTheStreamInView) {
    SimulatedDataServer server;
    DAQConnection connection("127.0.0.1", server.port(), QO_API_LEVEL_5);
    connection.connect();
    PlotterFixture f(&connection, "dev1001");
    f.show("/dev1001/demods/0/sample.r");
    const std::string avg = "/local/t1plotp0/math/wave/dev1001/demods/0/sample.r/avg";
    auto row = std::make_shared<MathListener>(f.session.context.page);
    row->listen(avg + "/value");
    row->listen(avg + "/unit");
    row->listen(avg + "/rawvalue");
    f.write("/local/t1plot/math/update", int64_t{1});

    auto& wave = static_cast<impl::SVGWavePlotter&>(*f.plot().getWaves().front());
    // Held by reference, so the size tested in the loop grows as passes add samples.
    const auto& raw = wave.getProcessor().pyramid.raw();
    for (int turn = 0; turn < 40 && raw.size() < 50; ++turn) {
        connection.poll(0.05, 10, f.session.tree, 0, 1);
        f.session.pass();
        f.render();
    }
    ASSERT_GE(raw.size(), 50u);
    // The samples of the visible window, from the newest 10 s back up to the newest.
    const uint64_t newest = wave.getProcessor().xOrigin;
    // Seconds divided by seconds per tick: a scale of 1e-3 would give 10000 ticks.
    const uint64_t span = static_cast<uint64_t>(10.0 / wave.getProcessor().mapping.xScale);
    double sum = 0.0;
    uint64_t n = 0;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        // The span is added on the left because newest - span would wrap in unsigned arithmetic
        // while newest is below span. With newest 12000 and span 10000, a sample at 2000 counts
        // and one at 12000 does not.
        if (raw.at(i).x + span >= newest && raw.at(i).x < newest) {
            sum += raw.at(i).y;
            ++n;
        }
    }
    // Keeps the mean below from dividing by zero.
    ASSERT_GT(n, 0u);
    EXPECT_NEAR(std::stod(f.session.subscription.getString(avg + "/rawvalue")), sum / static_cast<double>(n), 2e-9);
    EXPECT_EQ(f.session.subscription.getString(avg + "/unit"), "&#8201;V") << "the unit of a demodulator's R";
}

TEST(PlotterSimulatorTest, SettingsRoundTrip) {
    SimulatedDataServer server;
    DAQConnection connection("127.0.0.1", server.port(), QO_API_LEVEL_5);
    connection.connect();
    const std::string liveDemod0 = "/dev1001/demods/0/sample";
    const std::string liveDemod1 = "/dev1001/demods/1/sample";
    PlotterFixture f(&connection, "dev1001");
    f.show(liveDemod0 + ".r," + liveDemod1 + ".x");
    f.write("/local/buffersize", int64_t{30});
    f.write("/local/t1plot/preset", std::string("man"));
    boost::property_tree::ptree saved;
    f.figure->save(saved);
    EXPECT_EQ(saved.get<std::string>("figureName"), "Plotter");
    EXPECT_EQ(saved.get<int64_t>("bufferSize"), 30);

    // This figure has a session of its own and shares just the connection, so the selection
    // checked below has to come from the saved tree.
    PlotterFixture other(&connection, "dev1001");
    other.figure->load(saved, 5);
    for (int i = 0; i < 3; ++i) {
        other.session.pass();
    }
    EXPECT_EQ(other.selection(), liveDemod0 + ".r," + liveDemod1 + ".x");
    EXPECT_EQ(other.plot().getSignals().size(), 2u);
    // The buffer size of 30 returns as the left end of the x axis, 30 before zero.
    EXPECT_EQ(other.plot().getXLimit().pMin, -30.0);
    boost::property_tree::ptree again;
    other.figure->save(again);
    std::ostringstream a;
    std::ostringstream b;
    // Comparing the serialized text covers every saved field and their order, beyond the few
    // checked by name.
    boost::property_tree::write_xml(a, saved);
    boost::property_tree::write_xml(b, again);
    EXPECT_EQ(a.str(), b.str());
}

}  // namespace
}  // namespace kelvor::test
