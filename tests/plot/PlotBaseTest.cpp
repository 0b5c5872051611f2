#include "PlotFixture.hpp"
#include "plot/SVGButton.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace kelvor::test {
namespace {

std::vector<std::string> childIds(const HTMLObjectBase& parent) {
    std::vector<std::string> ids;
    for (const auto& child : parent.getChildren()) {
        ids.push_back(child->getId());
    }
    return ids;
}

TEST(PlotBaseTest, ChildrenDrawInLayerOrder) {
    PlotFixture fixture;
    const std::vector<std::string> plotChildren{"p1xb0", "p1xb1", "p1xd0", "p1xb3", "p1xb4", "p1xd2", "p1xb5",
                                                "p1xd3", "p1yb0", "p1yb1", "p1yd0", "p1yb2", "p1yd1", "p1yb4",
                                                "p1yb5", "p1yd2", "p1yb6", "p1ha0", "p1va0", "p1s0", "p1clip",
                                                "p1l0"};
    EXPECT_EQ(childIds(*fixture.plot), plotChildren);
    // The shortcuts panel stands beside the plot area, outside its clip.
    const auto clip = fixture.session.ids.get("p1clip");
    EXPECT_EQ(childIds(*clip), (std::vector<std::string>{"p1png", "p1pan", "p1c0y", "p1c0x", "p1c1y", "p1c1x"}));
    // The save buttons act in the browser only.
    EXPECT_ANY_THROW(fixture.session.ids.get("p1xb6"));
    EXPECT_EQ(fixture.plot->getXButtons().size(), 10u);
}

TEST(PlotBaseTest, ParametersStartAsThePageExpects) {
    PlotFixture fixture;
    auto& values = fixture.session.subscription;
    for (const char* name : {"zoominx", "homex", "zoomoutx", "scalingx", "mappingx", "autoy", "zoominy", "homey",
                             "zoomouty", "scalingy", "mappingy", "needgroupsupdate"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(values.getInt(std::string("/local/p1/") + name), 0);
    }
    EXPECT_EQ(values.getInt("/local/p1/cursormodex"), 1);
    EXPECT_EQ(values.getInt("/local/p1/cursormodey"), 1);
    EXPECT_EQ(values.getInt("/local/tab1/histogramenable"), 0);
    EXPECT_EQ(values.getString("/local/p1/selectedsignal"), "");
    for (const char* cursor : {"horiz/0", "horiz/1", "horiz/delta", "horiz/ratio", "vert/0", "vert/1", "vert/delta"}) {
        SCOPED_TRACE(cursor);
        EXPECT_TRUE(values.hasCallbacks(std::string("/local/p1/cursor/") + cursor));
    }
}

// Positions of the buttons' groups in the order written.
std::vector<std::pair<int, int>> buttonPositions(const std::string& answer, const std::string& name) {
    std::vector<std::pair<int, int>> found;
    const std::regex button("<g transform=\"translate\\((-?\\d+),(-?\\d+)\\)\"( class=\"plotbtns\")?>\\n<rect[^>]*(" +
                            name + ")");
    for (std::sregex_iterator it(answer.begin(), answer.end(), button), end; it != end; ++it) {
        found.emplace_back(std::stoi((*it)[1]), std::stoi((*it)[2]));
    }
    return found;
}

TEST(PlotBaseTest, LayoutPlacesAxesAndButtonBars) {
    PlotFixture fixture(400, 300);
    EXPECT_EQ(fixture.plot->getXLimit().screenPosition, 104);
    EXPECT_EQ(fixture.plot->getXLimit().screenSize, 291);
    EXPECT_EQ(fixture.plot->getYLimit().screenPosition, 32);
    EXPECT_EQ(fixture.plot->getYLimit().screenSize, 300 - 32 - 32 - 23);
    const std::string answer = fixture.render();
    // The row stops once the next button would start within 100 px of the axis end; spacers draw nothing.
    const std::vector<std::pair<int, int>> row{{104, 268}, {140, 268}, {186, 268}, {222, 268}, {268, 268}};
    EXPECT_EQ(buttonPositions(answer, "navBtn.push.handle\\(evt, 'p1xb|id=\"p1xb"), row);
    EXPECT_EQ(answer.find("savefigure"), std::string::npos);
}

// Where the y column's buttons stand: their top and edge in pixels, in the order written.
struct ColumnButton {
    double top;
    double edge;
};
std::vector<ColumnButton> yColumn(const std::string& answer) {
    std::vector<ColumnButton> found;
    const std::regex button("(?:<g transform=\"translate\\(1,([-\\d.e]+)\\) scale\\(([\\d.e]+)\\)\">\\n)?"
                            "<g transform=\"translate\\((-?\\d+),(-?\\d+)\\)\"( class=\"plotbtns\")?>\\n"
                            "<rect[^>]*p1yb");
    for (std::sregex_iterator it(answer.begin(), answer.end(), button), end; it != end; ++it) {
        const auto& m = *it;
        if (m[1].matched) {
            found.push_back({std::stod(m[1]), 31 * std::stod(m[2])});
        } else {
            found.push_back({std::stod(m[4]), 31});
        }
    }
    return found;
}

// However short the plot, its six y buttons all show, one above the other beside the axis; they keep their
// size while the axis is as tall as the column.
TEST(PlotBaseTest, EveryYButtonShowsBesideTheAxis) {
    struct Case {
        int32_t height;
        double edge;
    };
    // Axis heights 313, 241 (the column's own height), 113 and 31 px.
    for (const Case& c : {Case{400, 31}, Case{328, 31}, Case{200, 14.5}, Case{118, 4}}) {
        SCOPED_TRACE(c.height);
        PlotFixture fixture(800, c.height);
        const Limit& y = fixture.plot->getYLimit();
        const auto column = yColumn(fixture.render());
        ASSERT_EQ(column.size(), 6u);
        double below = y.screenPosition + y.screenSize + 0.01;
        for (const auto& button : column) {
            EXPECT_NEAR(button.edge, c.edge, 0.1);
            EXPECT_LE(button.top + button.edge, below);
            below = button.top;
        }
        EXPECT_GE(column.back().top, y.screenPosition - 0.01);
    }
}

TEST(PlotBaseTest, ButtonsWriteTheirValueOnlyOutsideThePlot) {
    PlotFixture fixture;
    fixture.render();
    fixture.write("/local/p1/cursormodex", int64_t{2});
    // The mode change re-renders the cursors only; the button sends its value by itself.
    const std::string answer = fixture.render();
    EXPECT_NE(answer.find("<data childid=\"p1xb5\" type=\"int\">2</data>"), std::string::npos) << answer;
    EXPECT_EQ(answer.find("<data childid=\"p1g\""), std::string::npos);

    fixture.plot->markChanged();
    const std::string full = fixture.render();
    EXPECT_EQ(full.find("<data childid=\"p1xb5\""), std::string::npos);
    EXPECT_NE(full.find("icons/plot/btn_plt_light_multi_cursormodex3_out.svg?"), std::string::npos);
    for (int entry = 1; entry <= 3; ++entry) {
        EXPECT_NE(full.find("xlink:href=\"icons/plot/btn_plt_light_multi_cursormodex" + std::to_string(entry)),
                  std::string::npos);
    }
}

// The plot draws in the theme the screen shows: the one the user chose, else the system's scheme that the
// page reports. Icons and wave colours both follow it.
TEST(PlotBaseTest, IconsAndWaveColoursFollowTheChosenThemeElseTheSystems) {
    struct Case {
        int32_t chosen;
        int32_t system;
        const char* icons;
        int32_t colours;
    };
    const Case cases[] = {
        {SessionDisplaySettings::kSystemTheme, 0, "light", 0},
        {SessionDisplaySettings::kSystemTheme, 1, "dark", 1},
        {0, 1, "light", 0},
        {1, 0, "dark", 1},
    };
    PlotFixture fixture;
    ASSERT_NE(fixture.config.getThemeColors(0)[0].red, fixture.config.getThemeColors(1)[0].red);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.chosen) + " on a system of " + std::to_string(c.system));
        fixture.display.theme = c.chosen;
        fixture.display.systemTheme = c.system;
        fixture.plot->markChanged();
        const std::string page = fixture.render();
        EXPECT_NE(page.find(std::string("icons/plot/btn_plt_") + c.icons + "_zoomin_out.svg"),
                  std::string::npos);
        EXPECT_DOUBLE_EQ(fixture.plot->getWaveColour(0, false).red,
                         fixture.config.getThemeColors(c.colours)[0].red);
    }
}

TEST(PlotBaseTest, ScriptButtonsOfferDownloadsByThePlotId) {
    UiTestSession session;
    const PageServices& context = session.context.page;
    std::ostringstream out;
    detail::SVGPushButtonJS save("p1xb7", "int", "p1", context, 31, "savedata");
    save.renderAt(out, 0, 0);
    const std::string markup = out.str();
    EXPECT_NE(markup.find("class=\"savebtn-cont\""), std::string::npos);
    EXPECT_NE(markup.find("application/txt:plot_meas_p1_qoTimestamp_.txt:_qoBaseURL_/download?action=savedata&#38;"
                          "id=p1&#38;qoSessionId=_qoSessionId_"),
              std::string::npos);
    EXPECT_NE(markup.find("navBtn.pushjs.handle(evt, 'p1', 'savedata')"), std::string::npos);

    std::ostringstream other;
    detail::SVGPushButtonJS help("p1xb9", "int", "p1", context, 31, "help");
    help.renderAt(other, 0, 0);
    EXPECT_NE(other.str().find("class=\"\""), std::string::npos);
    EXPECT_EQ(other.str().find("foreignObject"), std::string::npos);
}

// Passes until the plot's answers are empty: the first draws and auto scaling may take a few.
void settle(PlotFixture& fixture) {
    for (int pass = 0; pass < 5 && !fixture.render().empty(); ++pass) {
    }
}

// A pass visits a plot only when something in it changed, so that an idle page's plots cost its passes
// nothing; a wave that changes draws again, and then the plot rests again.
TEST(PlotBaseTest, AnIdlePlotIsLeftOutOfPassesUntilSomethingInItChanges) {
    PlotFixture f;
    auto wave = f.plot->addPoints("/dev1/auxins/0/sample", "v", {{1.0, 0.5}, {2.0, -0.5}});
    settle(f);
    const int settled = f.plot->visits;
    for (int pass = 0; pass < 3; ++pass) {
        EXPECT_EQ(f.render(), "");
    }
    EXPECT_EQ(f.plot->visits, settled);

    wave->points = {{1.0, 0.25}, {2.0, 0.75}};
    wave->markChanged();
    const std::string redrawn = f.render();
    EXPECT_NE(redrawn.find("<polyline"), std::string::npos) << redrawn;
    EXPECT_EQ(f.plot->visits, settled + 1);
    EXPECT_EQ(f.render(), "");
    EXPECT_EQ(f.plot->visits, settled + 1);
}

// A wave's extents fit an automatic axis in the visit that drew them only: a later visit of the plot for
// something else keeps the window the axis has since.
TEST(PlotBaseTest, DrawnExtentsFitAnAutomaticAxisOnlyInTheVisitThatDrewThem) {
    PlotFixture f;
    Limit& y = f.plot->getYLimit();
    y.setAutoScaling(scalingAuto);
    f.plot->addPoints("/dev1/auxins/0/sample", "v", {{1.0, 2.0}, {2.0, 4.0}});
    f.plot->markChanged();
    settle(f);
    ASSERT_LE(y.pStart, 2.0);
    ASSERT_GE(y.pEnd, 4.0);
    ASSERT_LT(y.pEnd - y.pStart, 3.0);

    PlotFixture::setWindow(y, -10.0, 10.0);
    f.plot->markSelfChanged();
    f.render();
    EXPECT_EQ(y.pStart, -10.0);
    EXPECT_EQ(y.pEnd, 10.0);
}

}  // namespace
}  // namespace kelvor::test
