/*
 * Checks what leaves a plot as a file, the data text and the SVG figure, and how automatic scaling
 * follows the waves drawn on a shared x axis. A data export is written in two steps into one
 * stream, first the general header, which also sets file name and type, then the plot's own part
 * with its points. A figure export draws the plot again under temporary settings, so the tests
 * look at the file and also at the state left behind for the screen. The scaling test depends on
 * repeated render passes, since extents are measured while drawing.
 */
#include "PlotFixture.hpp"
#include "plot/SVGAxisLabel.hpp"

#include <boost/date_time/posix_time/posix_time.hpp>
#include <gtest/gtest.h>

#include <limits>
#include <sstream>
#include <string>

namespace kelvor::test {
namespace {

TEST(PlotExportTest, DataFileHeaderAndVisibleData) {
    PlotFixture fixture;
    fixture.plot->getXLimit().label = "Time";
    // The unit is an HTML entity for the page; the text file is expected to spell it with a plain
    // "u".
    fixture.plot->getXLimit().unit = "&#956;s";
    // The points at -1 and 11 lie outside the visible 0..10, so only those at 1 and 2 reach the
    // file.
    auto shown = fixture.plot->addPoints("/dev1/demods/0/sample", "x", {{-1, 5}, {1, 0.5}, {2, 0.25}, {11, 3}});
    auto second = fixture.plot->addPoints("/dev1/demods/2/sample", "y", {{2, 7}});
    auto hidden = fixture.plot->addPoints("/dev1/demods/1/sample", "x", {{1, 1}});
    hidden->visible = false;

    std::ostringstream out;
    std::string type;
    std::string name;
    // A fixed time makes both the "Time" line and the digits in the file name predictable.
    const boost::posix_time::ptime time(boost::gregorian::date(2016, 8, 26),
                                        boost::posix_time::time_duration(15, 30, 5));
    writeSaveDataHeader(fixture.plot->getPlotName(), fixture.plot->getId(), fixture.session.device, out, type,
                        name, time);
    fixture.plot->writeExportHeader(out);
    EXPECT_EQ(name, "meas_plotter_20160826_153005");
    EXPECT_EQ(type, "txt");
    EXPECT_EQ(out.str(),
              "% Module: Plotter, ID: p1\r\n"
              "% Device: \r\n"
              "% Time: 2016/08/26 15:30:05\r\n"
              "% /dev1/demods/0/sample x\r\n"
              "% Time (us); Amplitude (V)\r\n"
              "1;0.5\r\n"
              "2;0.25\r\n"
              "% /dev1/demods/2/sample y\r\n"
              "% Time (us); Amplitude (V)\r\n"
              "2;7\r\n")
        << "each wave's header stands above its own points";
}

TEST(PlotExportTest, FigureIsTheBareStandalonePlot) {
    PlotFixture fixture(500, 300);
    auto wave = fixture.plot->addPoints("/dev1/demods/0/sample", "x", {{1, 0.5}, {2, -0.5}});
    // This pass leaves the plot unchanged, so the change mark found at the end comes from the
    // download.
    fixture.render();
    std::ostringstream out;
    std::string type;
    std::string name;
    fixture.plot->downloadFigure(out, type, name);
    const std::string figure = out.str();
    EXPECT_EQ(type, "svg");
    EXPECT_TRUE(name.starts_with("meas_plotter_"));
    EXPECT_TRUE(figure.starts_with("<svg ")) << figure.substr(0, 200);
    EXPECT_NE(figure.find("width=\"500px\" height=\"300px\""), std::string::npos);
    EXPECT_NE(figure.find("<g id=\"p1\" transform=\"translate(0,0)\">"), std::string::npos);
    EXPECT_NE(figure.find("<g id=\"p1w1g\">"), std::string::npos) << "children as plain groups";
    EXPECT_EQ(figure.find("<data"), std::string::npos);
    EXPECT_EQ(figure.find("navbtn"), std::string::npos) << "no button bars";
    EXPECT_TRUE(figure.ends_with("</svg>\n"));
    EXPECT_FALSE(fixture.plot->isExporting());
    EXPECT_FALSE(fixture.display.printing);
    EXPECT_TRUE(fixture.plot->isChanged()) << "the screen gets the whole plot again";
}

// A dark screen prints on white: the file takes the print theme's style sheet and wave colours, the
// screen keeps its own.
TEST(PlotExportTest, FigureIsDrawnInThePrintTheme) {
    PlotFixture fixture(500, 300);
    fixture.display.theme = 1;
    fixture.display.printTheme = 0;
    auto wave = fixture.plot->addPoints("/dev1/demods/0/sample", "x", {{1, 0.5}, {2, -0.5}});
    fixture.render();
    // Copied before the download, because the export recolours the wave for the file and has to
    // put this colour back.
    const std::string screenColour = wave->colourText;
    const std::string printColour = rgbToHexString(fixture.config.getThemeColors(0).front());
    // With equal colours the search for the print colour would prove nothing, so the test stops
    // here.
    ASSERT_NE(screenColour, printColour);

    std::ostringstream out;
    std::string type;
    std::string name;
    fixture.plot->downloadFigure(out, type, name);
    const std::string figure = out.str();
    EXPECT_NE(figure.find("stroke=\"" + printColour + "\""), std::string::npos) << figure;
    EXPECT_NE(figure.find("rect.svg-innerBg, rect.svg-outerBg, rect.svg-fade, rect.svg-ghosted { fill: #ffffff;"),
              std::string::npos);
    EXPECT_EQ(wave->colourText, screenColour);
}

TEST(PlotExportTest, TwoPlotsStackInOneDocument) {
    PlotFixture top(400, 300);
    PlotFixture bottom(400, 200);
    std::ostringstream out;
    std::string type;
    std::string name;
    // The heights add up to 300 + 200 = 500, and the second plot is shifted down by the first
    // one's 300. Both plots have the id "p1", so the shift is what tells them apart.
    exportFigureSvg(*top.plot, bottom.plot.get(), "Sweeper", top.session.context.page, out, type, name);
    EXPECT_NE(out.str().find("height=\"500px\""), std::string::npos);
    EXPECT_NE(out.str().find("<g id=\"p1\" transform=\"translate(0,300)\">"), std::string::npos);
    EXPECT_TRUE(name.starts_with("meas_sweeper_"));
}

TEST(PlotAutoScalingTest, SharedAxisFollowsFreshFiniteExtents) {
    PlotFixture fixture;
    Limit& x = fixture.plot->getXLimit();
    x.setAutoScaling(scalingAuto);
    const double inf = std::numeric_limits<double>::infinity();
    // One wave without a usable extent must not keep the others from scaling the axis.
    auto broken = fixture.plot->addPoints("/dev1/demods/0/sample", "x", {{0, 0}, {inf, 1}});
    auto good = fixture.plot->addPoints("/dev1/demods/1/sample", "x", {{20, 0}, {30, 1}});
    auto hidden = fixture.plot->addPoints("/dev1/demods/2/sample", "x", {{-500, 0}});
    // Had this wave counted, its -500 would have pulled the axis start down.
    hidden->visible = false;
    // A scaled axis redraws the waves, which measure again: a few passes settle it.
    for (int pass = 0; pass < 4; ++pass) {
        fixture.render();
    }
    EXPECT_GE(x.pEnd, 30.0);
    EXPECT_GT(x.pStart, -500.0);
    EXPECT_TRUE(std::isfinite(x.pStart));

    // Waves that did not render in this pass leave the axis alone.
    const double end = x.pEnd;
    // The extent is planted by hand and only the legend is marked, so the pass renders without
    // this wave. An end that moved to 100 would mean that a stale extent was used.
    good->extents.x = {true, 100, 100};
    fixture.plot->getLegend().markChanged();
    fixture.render();
    EXPECT_EQ(x.pEnd, end);

    const Limit y = fixture.plot->getYLimit();
    EXPECT_EQ(y.pStart, -1.0) << "without signal groups the y axis keeps its range";
}

}  // namespace
}  // namespace kelvor::test
