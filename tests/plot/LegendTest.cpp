#include "PlotFixture.hpp"
#include "base/Exception.hpp"
#include "model/CmdParser.hpp"
#include "plot/SVGAxisLabel.hpp"
#include "plot/SVGShortcuts.hpp"

#include <boost/lexical_cast.hpp>
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

namespace kelvor::test {
namespace {

std::string legendFragment(PlotFixture& fixture) {
    fixture.plot->getLegend().markChanged();
    return fixture.render();
}

TEST(LegendTest, RowsOfActiveWavesKeepTheirWaveIndex) {
    PlotFixture fixture;
    fixture.plot->addPoints("/dev1/demods/0/sample", "x", {{0, 0}});
    fixture.plot->addPoints("/dev1/demods/1/sample", "longer", {{0, 0}}, false);
    fixture.plot->addPoints("/dev1/demods/2/sample", "r", {{0, 0}});
    const std::string answer = legendFragment(fixture);
    // The group update selects the active signal placed last.
    EXPECT_NE(answer.find("<g class=\"legendrow\" transform=\"translate(8,22)\">"), std::string::npos);
    EXPECT_NE(answer.find("<g class=\"legendrow active\" transform=\"translate(8,40)\">"), std::string::npos);
    EXPECT_NE(answer.find("id=\"p1l0a0\""), std::string::npos);
    EXPECT_NE(answer.find("id=\"p1l0a2\""), std::string::npos);
    EXPECT_EQ(answer.find("id=\"p1l0a1\""), std::string::npos);
    // The widest name of all waves, active or not, sets the width: 28 bytes x 7.8.
    const auto w = static_cast<unsigned>(28 * 7.8);
    EXPECT_NE(answer.find("l" + std::to_string(w + 6) + " 0 l0 -16"), std::string::npos) << answer;
    EXPECT_NE(answer.find("width=\"" + std::to_string(w + 51) + "\" height=\"44\""), std::string::npos);
    EXPECT_NE(answer.find("data-panhandler=\"p1l0pan\""), std::string::npos);
}

TEST(LegendTest, EmptyPlotHasNoDragRectangle) {
    PlotFixture fixture;
    const std::string answer = legendFragment(fixture);
    EXPECT_NE(answer.find("<g id=\"p1l0pan\" transform=\"translate(0,0)\">\n<g transform=\"translate(180,40)\">\n</g>"),
              std::string::npos);
    EXPECT_EQ(answer.find("legendrect"), std::string::npos);
}

TEST(LegendTest, WaveSelection) {
    PlotFixture fixture;
    fixture.plot->addPoints("/dev1/demods/0/sample", "x", {{0, 0}});
    fixture.plot->addPoints("/dev1/demods/0/sample", "y", {{0, 0}});
    auto& legend = fixture.plot->getLegend();
    const auto select = [&](const std::string& index) {
        CmdParser command("command", "p1l0", "waveselect");
        command.data = {index};
        legend.action(command);
        fixture.session.pass();
        return fixture.session.subscription.getString("/local/p1/selectedsignal");
    };
    EXPECT_EQ(select("1"), "/dev1/demods/0/sample.y");
    // Indices outside the signal list, including a sign that wraps around, change nothing.
    EXPECT_EQ(select("-1"), "/dev1/demods/0/sample.y");
    EXPECT_EQ(select("2"), "/dev1/demods/0/sample.y");
    EXPECT_EQ(select("0"), "/dev1/demods/0/sample.x");
    EXPECT_THROW(select("first"), boost::bad_lexical_cast);

    CmdParser empty("command", "p1l0", "waveselect");
    EXPECT_THROW(legend.action(empty), QOException);
    CmdParser other("command", "p1l0", "something");
    EXPECT_NO_THROW(legend.action(other));
}

TEST(LegendTest, ClampingChangeSendsOnlyTheChangedIndicator) {
    PlotFixture fixture;
    fixture.plot->addPoints("/dev1/demods/0/sample", "x", {{0, 0}});
    fixture.plot->addPoints("/dev1/demods/1/sample", "x", {{0, 0}});
    auto& subscription = fixture.session.subscription;
    // What the waves publish.
    auto holder = std::make_shared<LocalParameterInt>(fixture.session.context.page, 0);
    fixture.plot->addLocalParameter(holder, "/local/p1/waveclamping/dev1/demods/1/sample.x");
    legendFragment(fixture);

    subscription.set("/local/p1/waveclamping/dev1/demods/1/sample.x", int64_t{3});
    subscription.set("/local/p1/legend/update", int64_t{1});
    fixture.session.pass();
    const std::string answer = fixture.render();
    EXPECT_EQ(answer, "<data childid=\"p1l0a1\" type=\"attribute\">{\"class\": \"clamping-both\"}</data>\n");
}

TEST(ShortcutsTest, PanelSizeAndPlace) {
    PlotFixture fixture;
    fixture.display.plotShortcuts = true;
    fixture.plot->markChanged();
    const std::string shown = fixture.render();
    const Limit& x = fixture.plot->getXLimit();
    EXPECT_NE(shown.find("<g class=\"plothotkeys active\" transform=\"translate(" +
                         std::to_string(x.screenPosition + x.screenSize - 387) + ",32)\">\n<rect class=\"bg\" x=\"0\" "
                         "y=\"0\" width=\"387\" height=\"190\" />"),
              std::string::npos)
        << shown;
    EXPECT_NE(shown.find("<text  x=\"203\" y=\"37\" text-anchor=\"start\">Click + Drag</text>"), std::string::npos);
    EXPECT_NE(shown.find("<g class=\"toggle\" transform=\"translate(361.5,5.5)\">"), std::string::npos);

    fixture.display.plotShortcuts = false;
    fixture.plot->markChanged();
    const std::string hidden = fixture.render();
    EXPECT_NE(hidden.find("<g class=\"plothotkeys\" transform=\"translate(" +
                          std::to_string(x.screenPosition + x.screenSize - 16) + ",32)\">\n</g>"),
              std::string::npos);
}

TEST(ShortcutsTest, ToggleWritesTheSessionFlag) {
    PlotFixture fixture;
    auto flag = std::make_shared<LocalParameterBool>(fixture.session.context.page, true);
    fixture.plot->addLocalParameter(flag, "/local/showplotshortcuts");
    fixture.session.pass();
    auto& panel = dynamic_cast<impl::SVGShortcuts&>(*fixture.session.ids.get("p1s0"));
    for (const auto& [data, expected] : std::vector<std::pair<std::string, int64_t>>{
             {"false", 0}, {"true", 1}, {"TRUE", 0}, {"true", 1}, {"1", 0}}) {
        SCOPED_TRACE(data);
        CmdParser command("command", "p1s0", "toggle");
        command.data = {data};
        panel.action(command);
        EXPECT_EQ(fixture.session.subscription.getInt("/local/showplotshortcuts"), expected);
    }
    CmdParser empty("command", "p1s0", "toggle");
    EXPECT_THROW(panel.action(empty), QOException);
}

}  // namespace
}  // namespace kelvor::test
