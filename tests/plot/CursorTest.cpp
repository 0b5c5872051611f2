#include "PlotFixture.hpp"
#include "plot/SVGCursor.hpp"

#include <boost/property_tree/ptree.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <regex>
#include <string>
#include <vector>

namespace kelvor::test {
namespace {

class CursorTest : public testing::Test {
protected:
    double value(const std::string& name) {
        return fixture.session.subscription.getDouble("/local/p1/cursor/" + name);
    }
    impl::SVGVCursor& vertical(int index) { return fixture.plot->getVCursor(index); }
    impl::SVGHCursor& horizontal(int index) { return fixture.plot->getHCursor(index); }
    // x pixels per unit of the window 0..10.
    double perUnit() { return fixture.plot->getXLimit().screenSize / 10.0; }

    PlotFixture fixture;
};

// Cursors nobody placed start inside the window the axis shows, on log axes (where their first value 0 sits
// at the mapping's floor, "1.00000 fHz") as on linear ones that do not hold 0; placed ones stay where placed.
TEST(CursorStartTest, UnplacedCursorsStartInsideTheShownWindow) {
    struct Case {
        const char* what;
        double start;
        double end;
        mapping_enum mapping;
        double first;
        double second;
    };
    for (const Case& c : {Case{"sweeper frequency, log", 1e3, 1e6, mappingLog, 1e4, 1e5},
                          Case{"sweep around a resonance, linear", 90e3, 120e3, mappingLinear, 100e3, 110e3},
                          Case{"window holding 0, linear", -3.0, 6.0, mappingLinear, 0.0, 0.0}}) {
        SCOPED_TRACE(c.what);
        PlotFixture fixture;
        for (Limit* limit : {&fixture.plot->getXLimit(), &fixture.plot->getYLimit()}) {
            PlotFixture::setWindow(*limit, c.start, c.end);
            limit->mapping = c.mapping;
            limit->setUnit("Hz", 1.0);
        }
        fixture.plot->getHCursor(0).markChanged();
        fixture.plot->getHCursor(1).markChanged();
        fixture.plot->getVCursor(0).markChanged();
        fixture.plot->getVCursor(1).markChanged();
        const std::string answer = fixture.render();
        EXPECT_EQ(answer.find("fHz"), std::string::npos) << answer;
        for (const char* axis : {"vert", "horiz"}) {
            SCOPED_TRACE(axis);
            const std::string base = std::string("/local/p1/cursor/") + axis + "/";
            EXPECT_NEAR(fixture.session.subscription.getDouble(base + "0"), c.first, 1e-6 * c.end);
            EXPECT_NEAR(fixture.session.subscription.getDouble(base + "1"), c.second, 1e-6 * c.end);
        }
    }

    // A value the user gives stays, also outside the window; one nobody placed comes back when the axis moves.
    PlotFixture fixture;
    Limit& x = fixture.plot->getXLimit();
    fixture.write("/local/p1/cursor/vert/1", 2.0);
    fixture.render();
    PlotFixture::setWindow(x, 20.0, 50.0);
    fixture.plot->getVCursor(0).markChanged();
    fixture.plot->getVCursor(1).markChanged();
    fixture.render();
    EXPECT_NEAR(fixture.plot->getVCursor(0).getValue(), 30.0, 1e-9);
    EXPECT_DOUBLE_EQ(fixture.plot->getVCursor(1).getValue(), 2.0);
    // Once dragged, a cursor is the user's too.
    fixture.plot->pan(10, 0, "p1c0xhx", 0.0, false);
    fixture.render();
    const double dragged = fixture.plot->getVCursor(0).getValue();
    PlotFixture::setWindow(x, 100.0, 200.0);
    fixture.plot->getVCursor(0).markChanged();
    fixture.render();
    EXPECT_DOUBLE_EQ(fixture.plot->getVCursor(0).getValue(), dragged);
}

// A plot of figure "f0" that shares the figure's x axis.
class FigurePlot : public TestPlot {
public:
    FigurePlot(const std::string& plotId, SessionContext& context) : TestPlot(plotId, context) {
        shareXControlsWith("f0");
    }
};

// Plots that share their figure's x axis share its x cursors; each keeps its y cursors, in its own y unit
// and window, so that one plot's start place does not pin the other's.
TEST(CursorStartTest, PlotsOfOneFigureShareTheXCursorsOnly) {
    PlotFixture fixture;
    std::vector<std::shared_ptr<FigurePlot>> plots;
    for (const double top : {1.0, 400.0}) {
        auto plot = std::make_shared<FigurePlot>("f0p" + std::to_string(plots.size()), fixture.session.context);
        plot->registerId();
        plot->init();
        plot->resize(800, 400);
        PlotFixture::setWindow(plot->getXLimit(), 0.0, 10.0);
        PlotFixture::setWindow(plot->getYLimit(), top / 4.0, top);
        plots.push_back(plot);
    }
    const auto renderBoth = [&] {
        fixture.session.pass();
        for (const auto& plot : plots) {
            PlotFixture::renderPass(*plot);
        }
        fixture.session.pass();
    };
    renderBoth();
    fixture.write("/local/f0/cursor/vert/1", 7.5);
    renderBoth();
    for (std::size_t i = 0; i < plots.size(); ++i) {
        SCOPED_TRACE(i);
        const double top = plots[i]->getYLimit().pMax;
        EXPECT_DOUBLE_EQ(plots[i]->getVCursor(1).getValue(), 7.5);
        EXPECT_NEAR(plots[i]->getHCursor(0).getValue(), top / 4.0 + top * 0.75 / 3.0, 1e-9 * top);
        EXPECT_NEAR(plots[i]->getHCursor(1).getValue(), top / 4.0 + top * 1.5 / 3.0, 1e-9 * top);
    }
}

TEST_F(CursorTest, LiveDragShowsTheLabelAndReleaseCommits) {
    fixture.write("/local/p1/cursor/vert/0", 2.0);
    fixture.write("/local/p1/cursor/vert/1", 4.0);
    fixture.render();
    const int32_t dx = static_cast<int32_t>(std::lround(3 * perUnit()));

    fixture.plot->pan(dx, 0, "p1c1xhx", 0.0, true);
    const std::string live = fixture.render();
    EXPECT_EQ(live.find("<polyline"), std::string::npos) << "a live step sends text only";
    EXPECT_NE(live.find("<data childid=\"p1c1xvt0\" type=\"text_content\">"), std::string::npos) << live;
    EXPECT_NE(live.find("X2:&#8201;7.0"), std::string::npos) << live;
    EXPECT_DOUBLE_EQ(value("vert/1"), 4.0) << "nothing is committed while live";

    fixture.plot->pan(dx, 0, "p1c1xhx", 0.0, false);
    const std::string released = fixture.render();
    EXPECT_NE(released.find("<polyline class=\"cursor-line\""), std::string::npos);
    EXPECT_NEAR(value("vert/1"), 7.0, 0.5 / perUnit());
    EXPECT_DOUBLE_EQ(value("vert/delta"), value("vert/1") - value("vert/0"));

    // Dragging the first cursor changes its value and the pair's difference; the second's value line
    // stays as the page shows it.
    fixture.plot->pan(dx, 0, "p1c0xhx", 0.0, true);
    const std::string first = fixture.render();
    EXPECT_NE(first.find("<data childid=\"p1c0xvt0\" type=\"text_content\">X1:&#8201;5."), std::string::npos)
        << first;
    EXPECT_NE(first.find("<data childid=\"p1c1xvt1\" type=\"text_content\">&#916;"), std::string::npos) << first;
    EXPECT_EQ(first.find("p1c1xvt0"), std::string::npos) << first;
}

TEST_F(CursorTest, CoupledPairMovesTogetherOnlyFromTheFirst) {
    fixture.write("/local/p1/cursormodey", int64_t{2});
    fixture.write("/local/p1/cursor/horiz/0", 0.0);
    fixture.write("/local/p1/cursor/horiz/1", 0.5);
    fixture.render();
    const double before1 = value("horiz/1");
    const int32_t dy = 20;
    fixture.plot->pan(0, dy, "p1c0yhx", 0.0, false);
    fixture.render();
    const double moved0 = value("horiz/0");
    EXPECT_LT(moved0, 0.0) << "dragging down lowers a horizontal cursor";
    EXPECT_NEAR(value("horiz/1") - before1, moved0, 1e-9);

    fixture.plot->pan(0, dy, "p1c1yhx", 0.0, false);
    fixture.render();
    EXPECT_DOUBLE_EQ(value("horiz/0"), moved0);

    // A sideways drag only slides the handle.
    const double kept = value("horiz/1");
    fixture.plot->pan(30, 0, "p1c0yhx", 0.0, false);
    EXPECT_FALSE(horizontal(1).isChanged());
    fixture.render();
    EXPECT_DOUBLE_EQ(value("horiz/1"), kept);
}

TEST_F(CursorTest, RatioIsUndefinedForAFirstCursorAtZero) {
    fixture.write("/local/p1/cursor/horiz/0", 0.0);
    fixture.write("/local/p1/cursor/horiz/1", 0.5);
    fixture.render();
    EXPECT_TRUE(std::isnan(value("horiz/ratio")));
    // The second cursor publishes both when it renders.
    fixture.write("/local/p1/cursor/horiz/0", 0.25);
    fixture.write("/local/p1/cursor/horiz/1", 1.0);
    fixture.render();
    EXPECT_DOUBLE_EQ(value("horiz/ratio"), 4.0);
    EXPECT_DOUBLE_EQ(value("horiz/delta"), 0.75);
}

// Values written from the page need not be finite or near the window; the pixel arithmetic must stay
// defined (the sanitizers check the integer conversion) and an undefined value draws no line.
TEST_F(CursorTest, ValuesFromThePageAreClampedToPixels) {
    struct Case {
        double written;
        bool lineDrawn;
        int32_t shownPos;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const int32_t size = fixture.plot->getXLimit().screenSize;
    for (const Case& c : {Case{nan, false, 0}, Case{1e300, false, size}, Case{-1e300, false, 0},
                          Case{std::numeric_limits<double>::infinity(), false, size}, Case{5.0, true, size / 2}}) {
        SCOPED_TRACE(c.written);
        fixture.write("/local/p1/cursor/vert/0", c.written);
        std::string answer;
        ASSERT_NO_THROW(answer = fixture.render());
        EXPECT_EQ(answer.find("id=\"p1c0xx\"") != std::string::npos, c.lineDrawn) << answer;
        EXPECT_NEAR(vertical(0).getShownPos(), c.shownPos, 1);
        // The handle stays inside the plot.
        EXPECT_NE(answer.find("id=\"p1c0xv\""), std::string::npos);
    }
    // A drag from the edge starts where the cursor is shown.
    fixture.write("/local/p1/cursor/vert/0", 1e300);
    fixture.render();
    fixture.plot->pan(-10, 0, "p1c0xhx", 0.0, false);
    fixture.render();
    EXPECT_NEAR(value("vert/0"), 10.0 - 10 / perUnit(), 1e-6);
}

TEST_F(CursorTest, HiddenCursorWritesAnEmptyBlockAndStillFollowsItsValue) {
    fixture.write("/local/p1/cursormodex", int64_t{0});
    fixture.write("/local/p1/cursor/vert/0", 3.0);
    const std::string answer = fixture.render();
    EXPECT_NE(answer.find("<g id=\"p1c0xg\">\n</g>\n"), std::string::npos) << answer;
    EXPECT_DOUBLE_EQ(vertical(0).getValue(), 3.0);
}

TEST_F(CursorTest, LabelsCarryValueAndDifference) {
    fixture.write("/local/p1/cursor/vert/0", 2.0);
    fixture.write("/local/p1/cursor/vert/1", 2.5);
    const std::string answer = fixture.render();
    const std::regex second("<text class=\"label\" id=\"p1c1xvt1\"[^>]*>&#916;&#8201;=&#8201;0\\.5\\d*</text>");
    EXPECT_TRUE(std::regex_search(answer, second)) << answer;
    EXPECT_EQ(answer.find("id=\"p1c0xvt1\""), std::string::npos) << "the first cursor has one line";
}

TEST_F(CursorTest, SettingsRestoreThePosition) {
    fixture.write("/local/p1/cursor/horiz/1", 0.75);
    boost::property_tree::ptree tree;
    horizontal(1).save(tree);
    EXPECT_DOUBLE_EQ(tree.get<double>("hcursor1"), 0.75);
    PlotFixture other;
    other.plot->getHCursor(1).load(tree, 0);
    other.session.pass();
    EXPECT_DOUBLE_EQ(other.plot->getHCursor(1).getValue(), 0.75);
    other.plot->getHCursor(0).load(tree, 0);
    other.session.pass();
    EXPECT_DOUBLE_EQ(other.plot->getHCursor(0).getValue(), 0.0);
}

}  // namespace
}  // namespace kelvor::test
