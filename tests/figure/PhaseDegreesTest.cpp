// A demodulator's phase arrives in radians and its signal rule names "deg" with the scaling RAD2DEG: every
// figure shows it in degrees, on the plotter's axis and in its export as in a numerical tile's value.
#include "NumericalFixture.hpp"
#include "PlotterFixture.hpp"
#include "figure/SVGWaveNumerical.hpp"
#include "figure/SVGWavePlotter.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

namespace kelvor::test {
namespace {

const std::string phaseNode = "/dev1234/demods/0/sample";
constexpr double kRadians = 0.5;
constexpr double kDegrees = kRadians * 180.0 / std::numbers::pi;

// Samples every 50 ms over 5 s, all at the phase above.
boost::shared_ptr<qoData<qoDemodSample>> phaseSamples() {
    std::vector<uint64_t> ticks;
    for (uint64_t t = 0; t <= 5000; t += 50) {
        ticks.push_back(t);
    }
    auto node = demodNode(ticks, std::cos(kRadians));
    for (qoDemodSample& sample : node->lastDataChunk().data) {
        sample.y = std::sin(kRadians);
    }
    return node;
}

TEST(PhaseDegreesTest, ThePlotterShowsAndExportsDegrees) {
    PlotterFixture f;
    f.show(phaseNode + ".theta");
    f.session.tree[phaseNode] = phaseSamples();
    f.plot().onNewData(phaseNode);
    f.render();
    const Limit& y = f.plot().getYLimit();
    EXPECT_EQ(y.unit, "deg");
    EXPECT_LT(y.pStart, kDegrees);
    EXPECT_GT(y.pEnd, kDegrees);
    EXPECT_LT(y.pEnd - y.pStart, 1.0) << "automatic scaling fits the degrees, not the radians";

    std::ostringstream out;
    f.plot().writeExportHeader(out);
    const std::string text = out.str();
    EXPECT_NE(text.find("Phase (deg)"), std::string::npos) << text.substr(0, 300);
    const std::string last = text.substr(text.rfind("; ") + 2);
    EXPECT_NEAR(std::stod(last), kDegrees, 1e-9);
}

TEST(PhaseDegreesTest, ANumericalTileReadsDegrees) {
    NumericalFixture f;
    f.show(phaseNode + ".theta");
    f.session.tree[phaseNode] = phaseSamples();
    ASSERT_EQ(f.figure->getPlots().size(), 1u);
    f.render();
    auto& wave = static_cast<impl::SVGWaveNumerical&>(*f.figure->getPlots().front()->getWaves().front());
    EXPECT_NEAR(wave.getProcessor().value, kDegrees, 1e-9);
    std::ostringstream shown;
    wave.exportData(shown);
    EXPECT_TRUE(shown.str().starts_with("+28.64789")) << shown.str();
    EXPECT_TRUE(shown.str().ends_with("deg")) << shown.str();
}

}  // namespace
}  // namespace kelvor::test
