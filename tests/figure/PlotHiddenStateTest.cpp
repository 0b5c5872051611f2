// Which plots follow their fragment with their hidden state: the fragment replaces the plot's element,
// attributes and all, so a plot that can be hidden sends its state again after every render.
#include "ScopeFigureFixture.hpp"
#include "TriggerFixture.hpp"
#include "ZoomFFTFixture.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace kelvor::test {
namespace {

// The plot rendered twice: each answer with the plot's id.
struct RenderedPlot {
    std::string plotId;
    std::string first;
    std::string second;
};

template <class Fixture, class PlotOf>
RenderedPlot renderTwice(PlotOf plotOf) {
    Fixture f;
    RenderedPlot rendered{plotOf(f).getId(), "", ""};
    for (std::string* answer : {&rendered.first, &rendered.second}) {
        plotOf(f).markChanged();
        *answer = FigureSession::render(*f.figure);
    }
    return rendered;
}

TEST(PlotHiddenStateTest, SpectrumAndScopePlotsSendItAfterTheirSvgTheTriggerPlotDoesNot) {
    struct Case {
        const char* name;
        std::function<RenderedPlot()> render;
        bool sendsHiddenState;
    };
    const Case cases[] = {
        {"zoom FFT", [] { return renderTwice<ZoomFFTFixture>([](ZoomFFTFixture& f) -> SVGPlotBase& { return f.plot(); }); },
         true},
        {"scope",
         [] { return renderTwice<ScopeFigureFixture>([](ScopeFigureFixture& f) -> SVGPlotBase& { return f.plot(); }); },
         true},
        {"trigger", [] { return renderTwice<TriggerFixture>([](TriggerFixture& f) -> SVGPlotBase& { return f.plot(); }); },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RenderedPlot rendered = c.render();
        for (const std::string& answer : {rendered.first, rendered.second}) {
            const std::size_t svg = answer.find("<data childid=\"" + rendered.plotId + "\" type=\"svg\">");
            ASSERT_NE(svg, std::string::npos) << answer.substr(0, 2000);
            const std::size_t svgEnd = answer.find("</svg></div>\n</data>\n", svg);
            ASSERT_NE(svgEnd, std::string::npos);
            const std::size_t hidden = answer.find("<data childid=\"" + rendered.plotId +
                                                   "\" type=\"attribute\">{\"hidden\": \"\"}</data>\n");
            EXPECT_EQ(hidden != std::string::npos, c.sendsHiddenState) << answer.substr(svgEnd, 500);
            if (c.sendsHiddenState) {
                EXPECT_GT(hidden, svgEnd);
            }
        }
    }
}

}  // namespace
}  // namespace kelvor::test
