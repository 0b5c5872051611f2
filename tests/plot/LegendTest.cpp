/*
 * Checks a plot's legend and shortcuts panel by the markup they send and the session values their
 * commands write. The tests build a PlotFixture, add waves or set display flags, mark something
 * changed and compare the text that render() returns. Commands go straight into action() as a
 * CmdParser, and their effect is read back from the fixture's subscription under a /local path.
 * Ids tie both sides together: p1l0 is the legend, p1l0a plus a wave index one of its rows, p1s0
 * the panel.
 */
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

// Marks the legend changed before rendering, so that its full markup is in the answer even when
// nothing else touched it. A test that wants just the small update of one row has to call render()
// directly.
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
    // Rows stand 18 px apart, at 22 and 40. The inactive wave takes no slot between them, although
    // the row ids still skip its index 1.
    EXPECT_NE(answer.find("<g class=\"legendrow active\" transform=\"translate(8,40)\">"), std::string::npos);
    EXPECT_NE(answer.find("id=\"p1l0a0\""), std::string::npos);
    EXPECT_NE(answer.find("id=\"p1l0a2\""), std::string::npos);
    EXPECT_EQ(answer.find("id=\"p1l0a1\""), std::string::npos);
    // The widest name of all waves, active or not, sets the width: 28 bytes x 7.8.
    const auto w = static_cast<unsigned>(28 * 7.8);
    // 218.4 is cut to 218, so the frame path goes 224 to the side and the drag rectangle is 269
    // wide.
    EXPECT_NE(answer.find("l" + std::to_string(w + 6) + " 0 l0 -16"), std::string::npos) << answer;
    EXPECT_NE(answer.find("width=\"" + std::to_string(w + 51) + "\" height=\"44\""), std::string::npos);
    EXPECT_NE(answer.find("data-panhandler=\"p1l0pan\""), std::string::npos);
}

// The legend's frame as drawn: x, y, width and height of its drag rectangle in plot coordinates.
std::vector<int> legendFrame(const std::string& answer, int offsetX, int offsetY) {
    // The raw string needs its own delimiter because the pattern contains a parenthesis followed
    // by a quote, which would end a plain one.
    static const std::regex frame(R"re(legendrect"[^>]* width="([0-9]+)" height="([0-9]+)")re");
    std::smatch match;
    // Without a rectangle the result is empty, which the caller has to check before it indexes the
    // four values.
    if (!std::regex_search(answer, match, frame)) {
        return {};
    }
    return {offsetX, offsetY, std::stoi(match[1]), std::stoi(match[2])};
}

// A legend of long names and many signals stays inside the plot area of a small plot: names are cut at
// their start (the full name is the row's tooltip) and the rows that do not fit are counted in a last row.
TEST(LegendTest, LongNamesAndManyRowsStayInsideThePlotArea) {
    PlotFixture fixture(420, 200);
    const std::string longName = "/dev1/demods/0/sample_with_a_rather_long_name_that_does_not_fit";
    fixture.plot->addPoints(longName, "x", {{0, 0}});
    // Eleven more waves make twelve in all, the number the rows and the counted rest must add up
    // to.
    for (int k = 1; k < 12; ++k) {
        fixture.plot->addPoints("/dev1/demods/" + std::to_string(k) + "/sample", "r", {{0, 0}});
    }
    const std::string answer = legendFragment(fixture);
    auto& legend = fixture.plot->getLegend();
    const std::vector<int> box = legendFrame(answer, legend.getOffsetX(), legend.getOffsetY());
    ASSERT_EQ(box.size(), 4U) << answer;
    const Limit& x = fixture.plot->getXLimit();
    const Limit& y = fixture.plot->getYLimit();
    EXPECT_LE(box[0] + box[2], x.screenPosition + x.screenSize) << answer;
    EXPECT_LE(box[1] + box[3], y.screenPosition + y.screenSize) << answer;
    EXPECT_NE(answer.find("\xE2\x80\xA6"), std::string::npos) << "a cut name starts with an ellipsis";
    EXPECT_NE(answer.find("<title>" + longName + " x</title>"), std::string::npos);
    std::smatch more;
    ASSERT_TRUE(std::regex_search(answer, more, std::regex(R"re(>\+([0-9]+) more</text>)re"))) << answer;
    // Every signal is either a row or counted.
    std::size_t shownRows = 0;
    // Going on from at + 1 finds the next id instead of the same one again. The prefix fits
    // one-digit and two-digit indices alike; seven rows, for example, would need a last row of +5
    // more.
    for (std::size_t at = answer.find("id=\"p1l0a"); at != std::string::npos; at = answer.find("id=\"p1l0a", at + 1)) {
        ++shownRows;
    }
    EXPECT_EQ(shownRows + std::stoul(more[1]), 12U);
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
    // Sends one waveselect command and returns the signal selected after the next pass. Text that
    // is no number throws out of action(), so neither the pass nor the read happens then.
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
    // A missing index is an error, unlike one out of range, while an unknown command name is
    // ignored.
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
    // The first render takes the legend's full markup out of the way, so that the answer compared
    // below holds nothing but the change.
    legendFragment(fixture);

    subscription.set("/local/p1/waveclamping/dev1/demods/1/sample.x", int64_t{3});
    subscription.set("/local/p1/legend/update", int64_t{1});
    fixture.session.pass();
    // Not legendFragment(), which would mark the whole legend changed. The exact comparison also
    // shows that the row of wave 0 is left alone.
    const std::string answer = fixture.render();
    EXPECT_EQ(answer, "<data childid=\"p1l0a1\" type=\"attribute\">{\"class\": \"clamping-both\"}</data>\n");
}

// Shown, the panel stands in room the plot area gives up beside it, or folded into a badge beside the area's
// top left corner of a plot too narrow to give that room up; hidden, the plot area has the whole width.
TEST(ShortcutsTest, PanelSizeAndPlace) {
    struct Case {
        int32_t plotWidth;
        bool beside;
    };
    // Beside the area the panel costs 395 px, 387 for itself and 8 for the gap. The two middle
    // cases sit on either side of the limit: one pixel less and the panel folds.
    for (const Case c : {Case{1400, true}, Case{impl::SVGShortcuts::kNarrowestPlotBeside + 395, true},
                         Case{impl::SVGShortcuts::kNarrowestPlotBeside + 394, false}, Case{800, false}}) {
        SCOPED_TRACE(c.plotWidth);
        PlotFixture fixture(c.plotWidth);
        const Limit& x = fixture.plot->getXLimit();
        // A copy, because x is a reference and follows the layouts made by the renders below.
        const int32_t fullArea = x.screenSize;
        fixture.display.plotShortcuts = true;
        fixture.plot->markChanged();
        const std::string shown = fixture.render();
        EXPECT_EQ(x.screenSize, c.beside ? fullArea - 395 : fullArea);
        const int32_t areaEnd = x.screenPosition + x.screenSize;
        if (c.beside) {
            // For a plot 1400 wide the area ends at 1000, and 1000 + 8 + 387 is 1395, five short
            // of the width.
            EXPECT_EQ(areaEnd + 8 + 387, fixture.plot->width - 5) << "the panel ends at the margin";
        }
        const std::string panel = "<rect class=\"bg\" x=\"0\" y=\"0\" width=\"387\" height=\"190\" />";
        // Folded, a badge stands in the margin beside the area's top left corner, the panel under it.
        const std::string opening =
            c.beside ? "<g class=\"plothotkeys active\" transform=\"translate(" + std::to_string(areaEnd + 8) +
                           ",32)\">\n"
                     : "<g class=\"plothotkeys folded\" transform=\"translate(" + std::to_string(x.screenPosition - 20) +
                           ",12)\">\n<rect class=\"badge\" x=\"0\" y=\"0\" width=\"16\" height=\"16\" rx=\"3\" />"
                           "<text class=\"badge\" x=\"8\" y=\"12\" text-anchor=\"middle\">?</text>\n"
                           "<g class=\"panel\" transform=\"translate(0,16)\">";
        EXPECT_NE(shown.find(opening + panel), std::string::npos) << shown;
        EXPECT_NE(shown.find("<text  x=\"203\" y=\"37\" text-anchor=\"start\">Click + Drag</text>"), std::string::npos);
        EXPECT_NE(shown.find("<g class=\"toggle\" transform=\"translate(361.5,5.5)\">"), std::string::npos);

        fixture.display.plotShortcuts = false;
        fixture.plot->markChanged();
        const std::string hidden = fixture.render();
        EXPECT_EQ(x.screenSize, fullArea);
        // Hidden, the group is still written, but empty and 16 px inside the right end of the
        // area.
        EXPECT_NE(hidden.find("<g class=\"plothotkeys\" transform=\"translate(" +
                              std::to_string(x.screenPosition + x.screenSize - 16) + ",32)\">\n</g>"),
                  std::string::npos);
    }
}

TEST(ShortcutsTest, ToggleWritesTheSessionFlag) {
    PlotFixture fixture;
    auto flag = std::make_shared<LocalParameterBool>(fixture.session.context.page, true);
    fixture.plot->addLocalParameter(flag, "/local/showplotshortcuts");
    fixture.session.pass();
    auto& panel = dynamic_cast<impl::SVGShortcuts&>(*fixture.session.ids.get("p1s0"));
    // Exactly the lower-case word true switches the flag on; the other texts write 0. Those start
    // from a flag that is on, so that their 0 is a visible change and not a value left over.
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
