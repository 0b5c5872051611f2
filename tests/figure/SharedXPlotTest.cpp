// A plot whose x axis its figure moves: the x gestures reach the figure, the plot's own handles do not.
#include "figure/HTMLFigureBase.hpp"
#include "figure/SVGPlotSharedX.hpp"
#include "plot/AxisRendererTable.hpp"
#include "ui/ResponseChunk.hpp"
#include "ui/UiTestSession.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kelvor::test {
namespace {

// Stands in for a real figure and turns each call it receives into one line of text, so a
// gesture's whole effect on the figure can be compared as a list of strings.
class GestureFigure : public HTMLFigureBase {
public:
    GestureFigure(const std::string& figureId, SessionContext& context)
        : HTMLFigureBase("Gestures", figureId, "string", "", context.page, context.instrument) {}
    void render(ResponseChunk& /*chunk*/, ResponseChunkList& /*chunks*/) override {}

    void zoomPlot(double steps, double position) override {
        // std::to_string writes a double with six decimals, so 3.0 steps at 120 become "zoom
        // 3.000000 at 120.000000"; the expected texts depend on that format.
        heard.push_back("zoom " + std::to_string(steps) + " at " + std::to_string(position));
    }
    void panPlot(int32_t pixels) override { heard.push_back("pan " + std::to_string(pixels)); }
    void zoomRectPlot(int32_t start, int32_t span) override {
        heard.push_back("rectangle " + std::to_string(start) + " " + std::to_string(span));
    }
    void onPlotDoubleClick() override { heard.push_back("double click"); }

    // Kept in call order. The test compares the whole vector, so a second or unexpected call fails
    // just as a missing one does.
    std::vector<std::string> heard;
};

class SharedXPlot : public impl::SVGPlotSharedX {
public:
    SharedXPlot(const std::string& plotId, GestureFigure& figure, SessionContext& context)
        : SVGPlotSharedX("Shared", plotId, "svg", figure, context.page, context.instrument,
                         axisTable::xAxisRenderers, axisTable::yAxisRenderers) {}
    void render(ResponseChunk& /*chunk*/, ResponseChunkList& /*chunks*/) override {}
    void renderPlotArea(ResponseChunk& /*chunk*/, ResponseChunkList& /*chunks*/) override {}

protected:
    std::shared_ptr<SVGWaveBase> createWave(const std::string& /*waveId*/, const PlotSignal& /*signal*/) override {
        return nullptr;
    }
};

TEST(SharedXPlotTest, XGesturesGoToTheFigureAndThePlotsOwnHandlesStayWithThePlot) {
    struct Gesture {
        std::string name;
        std::function<void(SharedXPlot&)> make;
        // Empty where the gesture must not reach the figure at all.
        std::vector<std::string> heard;
    };
    // The element id decides where a pan goes: -7 pixels on "f0p0", the plot itself, arrives as
    // "pan -7", while the same -7 on "f0p0c0xhx" leaves the figure silent. The vertical 4 is
    // dropped on the way, and a pan of zero makes no call even on the plot area.
    const std::vector<Gesture> gestures{
        {"wheel", [](SharedXPlot& p) { p.mouseWheelH(3.0, 120); }, {"zoom 3.000000 at 120.000000"}},
        {"drag on the area", [](SharedXPlot& p) { p.pan(-7, 4, "f0p0", 0.0, true); }, {"pan -7"}},
        {"no move", [](SharedXPlot& p) { p.pan(0, 0, "f0p0", 0.0, true); }, {}},
        {"cursor handle", [](SharedXPlot& p) { p.pan(-7, 0, "f0p0c0xhx", 0.0, true); }, {}},
        {"x overview strip", [](SharedXPlot& p) { p.pan(5, 0, "f0p0gpanx", 0.0, true); }, {}},
        {"legend", [](SharedXPlot& p) { p.pan(5, 5, "f0p0l0pan", 0.0, true); }, {}},
        {"rectangle zoom", [](SharedXPlot& p) { p.clicked("zoomrectx", 40, 200); }, {"rectangle 40 200"}},
        {"double click", [](SharedXPlot& p) { p.clicked("doubleclick", 40, 10); }, {"double click"}},
    };
    for (const Gesture& gesture : gestures) {
        SCOPED_TRACE(gesture.name);
        // A new session, figure and plot for each gesture keep one case's calls out of the next.
        // The session is declared first, so it is destroyed after the locals built from its
        // context.
        UiTestSession session;
        auto figure = std::make_shared<GestureFigure>("f0", session.context);
        auto plot = std::make_shared<SharedXPlot>("f0p0", *figure, session.context);
        figure->addChild(plot);
        figure->registerId();
        figure->init();
        plot->init();
        session.pass();
        gesture.make(*plot);
        EXPECT_EQ(figure->heard, gesture.heard);
    }
}

}  // namespace
}  // namespace kelvor::test
