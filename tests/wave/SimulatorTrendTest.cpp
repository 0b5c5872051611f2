// A demodulator stream of the simulated data server through the converter into a time trend.
#include "daq/DAQConnection.hpp"
#include "node/Data.hpp"
#include "node/NodeTree.hpp"
#include "support/SimulatedDataServer.hpp"
#include "wave/ConverterToWaveSVG.hpp"
#include "wave/DataProcessorWaveSVGTimestamp.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>

namespace kelvor::test {
namespace {

const std::string trendSample = "/dev1001/demods/0/sample";

// A plot window of the last second of a 10 s history, 1000 pixels wide.
void showLastSecond(DataProcessorWaveSVGTimestamp& processor) {
    Limit x;
    x.pMin = -10.0;
    x.pMax = 0.0;
    x.pStart = -1.0;
    x.pEnd = 0.0;
    x.screenPosition = 50;
    x.screenSize = 1000;
    Limit y;
    y.pMin = y.pStart = -10.0;
    y.pMax = y.pEnd = 10.0;
    y.screenPosition = 20;
    y.screenSize = 400;
    processor.setLimits(x, y);
}

TEST(SimulatorTrendTest, AStreamFromADeviceJustSwitchedOnReachesTheTrend) {
    SimulatedDataServer server({"--clock-start", "0"});
    DAQConnection connection("127.0.0.1", server.port(), QO_API_LEVEL_5);
    connection.connect();
    connection.setDouble("/dev1001/demods/0/rate", 2000);
    connection.subscribe(trendSample);
    DAQNodeTree tree;
    DataProcessorWaveSVGTimestamp processor;
    showLastSecond(processor);
    std::string svg;
    for (int turn = 0; turn < 3; ++turn) {
        connection.poll(0.2, 10, tree, 0, 1);
        const auto found = tree.find(trendSample);
        ASSERT_NE(found, tree.end());
        auto& node = dynamic_cast<qoData<qoDemodSample>&>(*found->second);
        ASSERT_FALSE(node.lastDataChunk().data.empty());
        processor.xOrigin = node.lastDataChunk().data.back().timestamp;
        // The clock is young: far less than the 10 s of history have passed since tick 0.
        ASSERT_LT(processor.xOrigin, uint64_t{210000000} * 10);
        ConverterToWaveSVG converter(0, &processor);
        node.accept(converter);
        std::ostringstream out;
        processor.render(out);
        svg = out.str();
    }
    EXPECT_GT(processor.pyramid.raw().size(), 400u);
    // 2000 samples/s on 1000 pixels: drawn as a band, whose corners lie inside the plot area.
    ASSERT_NE(svg.find("<polygon class=\"wave\""), std::string::npos) << svg.substr(0, 400);
    const std::regex command("(-?[0-9]+),(-?[0-9]+)");
    std::size_t inside = 0;
    for (auto it = std::sregex_iterator(svg.begin(), svg.end(), command); it != std::sregex_iterator(); ++it) {
        const int column = std::stoi((*it)[1]);
        const int row = std::stoi((*it)[2]);
        inside += column >= 50 && column <= 1050 && row >= 20 && row <= 420;
    }
    EXPECT_GT(inside, 100u) << svg.substr(0, 400);
}

}  // namespace
}  // namespace kelvor::test
