#include "AxisFixture.hpp"
#include "plot/AxisDrawing.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace kelvor::test {
namespace {

// The x positions and texts of the value labels of the x axis.
struct Label {
    double x;
    double value;
};

std::vector<Label> xLabels(const std::string& fragment) {
    const auto group = fragment.find("<g id=\"p0ha0labelx\"");
    const auto end = fragment.find("</g>", group);
    const std::string text = fragment.substr(group, end - group);
    static const std::regex label(R"re(<text x="(-?\d+)" y="-?\d+"(?: text-anchor="\w+")? >([^<]*)</text>)re");
    std::vector<Label> labels;
    for (std::sregex_iterator it(text.begin(), text.end(), label), last; it != last; ++it) {
        labels.push_back({std::stod((*it)[1]), std::stod((*it)[2])});
    }
    return labels;
}

TEST(AxisRenderTest, NiceStepsAndCoordinates) {
    const std::pair<double, double> steps[] = {{0.37, 0.5}, {3, 5}, {1, 1}, {0.11, 0.2}, {7, 10}};
    for (const auto& [raw, nice] : steps) {
        SCOPED_TRACE(raw);
        EXPECT_DOUBLE_EQ(detail::niceStep(raw), nice);
    }
    const std::pair<double, int32_t> coordinates[] = {
        {12345.6, 10000}, {-0.5, 0}, {2.5, 3}, {-1e300, -10000}};
    for (const auto& [value, written] : coordinates) {
        SCOPED_TRACE(value);
        EXPECT_EQ(detail::roundCoordinate(value), written);
    }
}

// As printf's "%0.<d>f" writes them, a negative zero aside; the widest double and the most decimals fit.
TEST(AxisRenderTest, FixedLabels) {
    const struct {
        double value;
        int decimals;
        std::string written;
    } cases[] = {{1.25, 1, "1.2"},   {2.5, 0, "2"},       {-3.5, 0, "-4"},   {0.1, 17, "0.10000000000000001"},
                 {-0.004, 2, "0.00"}, {-0.0, 0, "0"},     {-0.006, 2, "-0.01"}, {1e21, 0, "1000000000000000000000"},
                 {12.0, -3, "12"},    {HUGE_VAL, 2, "inf"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.written);
        EXPECT_EQ(detail::formatFixed(c.value, c.decimals), c.written);
    }
    const std::string widest = detail::formatFixed(-std::numeric_limits<double>::max(), 17);
    EXPECT_EQ(widest.size(), 1 + 309 + 1 + 17u);
    EXPECT_EQ(widest.substr(0, 6), "-17976");
}

// From a window 1e-12 of its value wide up to one 1e12 wide, on linear and decibel axes: the labelled
// steps are 1, 2 or 5 times a power of ten and at least the spacing apart.
TEST(AxisRenderTest, MajorStepsAreNiceAndSpacedOut) {
    struct Case {
        double start;
        double end;
        mapping_enum mapping;
    };
    const Case cases[] = {
        {1.0, 1.0 + 1e-12, mappingLinear}, {-1e-15, 1e-15, mappingLinear}, {1e6, 1e6 + 1e-6, mappingLinear},
        {0.0, 1.0, mappingLinear},         {-3.7, 12.9, mappingLinear},    {0.0, 1e12, mappingLinear},
        {-5e11, 5e11, mappingLinear},      {1e-6, 1.0, mappingDb},         {0.5, 0.5000001, mappingDb},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << ".." << c.end << " mapping " << c.mapping);
        AxisFixture plot;
        AxisFixture::setWindow(plot.x, c.start, c.end, c.mapping);
        const std::vector<Label> labels = xLabels(AxisFixture::render(*plot.xAxis));
        ASSERT_GE(labels.size(), 2U);
        for (std::size_t i = 1; i < labels.size(); ++i) {
            // One pixel of rounding at each label.
            EXPECT_GE(labels[i].x - labels[i - 1].x, 80.0 - 1.0);
            const double step = labels[i].value - labels[i - 1].value;
            const double mantissa = step / std::pow(10.0, std::floor(std::log10(step) + 1e-9));
            EXPECT_TRUE(std::fabs(mantissa - 1) < 1e-6 || std::fabs(mantissa - 2) < 1e-6 ||
                        std::fabs(mantissa - 5) < 1e-6)
                << "step " << step;
        }
    }
}

TEST(AxisRenderTest, ChildIdsFollowTheRendererTable) {
    AxisFixture plot;
    const std::string x = AxisFixture::render(*plot.xAxis);
    for (const char* id : {"p0ha0clipg", "p0ha0clippedg", "p0ha0ticksxg", "p0ha0gridxg", "p0ha0labelxg",
                           "p0ha0fadexg", "p0ha0outlinexg", "p0ha0gpanxg", "p0ha0mainlabelxg"}) {
        EXPECT_NE(x.find(std::string("<g id=\"") + id + "\">"), std::string::npos) << id;
    }
    EXPECT_EQ(x.find("<data childid=\"p0ha0g\" type=\"replace\">"), 0U);
    EXPECT_NE(x.find("<g clip-path=\"url(#p0ha0clip)\">"), std::string::npos);
    // Ticks, grid and labels are the plot's pan targets; the others are not.
    EXPECT_EQ(plot.handler.getPanIdList(),
              "!global,p0ha0gridx,p0ha0labelx,p0ha0ticksx,p0va0gridy,p0va0labely,p0va0ticksy");
    // Clipped group, then title: render orders 2050 < 2400 < 2450.
    EXPECT_LT(x.find("p0ha0gpanxg"), x.find("p0ha0clippedg"));
    EXPECT_LT(x.find("p0ha0clippedg"), x.find("p0ha0mainlabelxg"));
}

TEST(AxisRenderTest, LinearScaleOfTheStandardCase) {
    AxisFixture plot(400 + 109, 400);
    AxisFixture::setWindow(plot.x, -1.0, 1.0, mappingLinear);
    plot.x.unit = "V";
    plot.x.label = "Voltage";
    std::string x = AxisFixture::render(*plot.xAxis);
    std::vector<Label> labels = xLabels(x);
    ASSERT_EQ(labels.size(), 13U);  // -3 .. 3 in steps of 0.5 with the pan margin
    EXPECT_EQ(labels.front().value, -3.0);
    EXPECT_NE(x.find(">Voltage &#40;V&#41;</text>"), std::string::npos);
    // The labels at the axis's ends stand inside the plot, their ends on the marks: none is cut at its edge.
    EXPECT_NE(x.find("text-anchor=\"start\" >-1.0</text>"), std::string::npos) << x;
    EXPECT_NE(x.find("text-anchor=\"end\" >1.0</text>"), std::string::npos) << x;
    // The y axis's end labels move down from its top and up from its foot into the plot area.
    AxisFixture::setWindow(plot.y, -1.0, 1.0, mappingLinear);
    const std::string y = AxisFixture::render(*plot.yAxis);
    const std::regex end(R"re(<text x="-?\d+" y="(-?\d+)" dy="(-?\d+)" >(-?1\.0)</text>)re");
    std::map<std::string, int> shifts;
    for (std::sregex_iterator it(y.begin(), y.end(), end), last; it != last; ++it) {
        shifts[(*it)[3]] = std::stoi((*it)[2]);
    }
    EXPECT_GT(shifts["1.0"], 0) << y;
    EXPECT_LT(shifts["-1.0"], 0) << y;
    EXPECT_NE(x.find("<path class=\"zerogrid\""), std::string::npos);
    plot.display.printing = true;
    labels = xLabels(AxisFixture::render(*plot.xAxis));
    ASSERT_EQ(labels.size(), 5U);
    EXPECT_EQ(labels.back().value, 1.0);

    EXPECT_NE(x.find("class=\"mgrid\""), std::string::npos);
    plot.display.gridSolid = true;
    x = AxisFixture::render(*plot.xAxis);
    EXPECT_NE(x.find("class=\"mgrid solid\""), std::string::npos);
    plot.display.gridEnabled = false;
    x = AxisFixture::render(*plot.xAxis);
    EXPECT_EQ(x.find("class=\"mgrid"), std::string::npos);
    EXPECT_NE(x.find("class=\"zerogrid\""), std::string::npos);
}

TEST(AxisRenderTest, OutlineOfTheWholeRange) {
    AxisFixture plot(500 + 109, 400);
    AxisFixture::setWindow(plot.x, 0.0, 10.0, mappingLinear);
    plot.x.pEnd = 4.0;
    const std::string x = AxisFixture::render(*plot.xAxis);
    const auto outline = x.substr(x.find("p0ha0outlinexg"), x.find("p0ha0gpanxg") - x.find("p0ha0outlinexg"));
    EXPECT_NE(outline.find(">0</text>"), std::string::npos);
    EXPECT_NE(outline.find(">10</text>"), std::string::npos);
    const auto major = outline.substr(outline.find("class=\"sticks\""));
    EXPECT_EQ(std::count(major.begin(), major.begin() + major.find("/>"), 'M'), 6);
    EXPECT_NE(x.find("class=\"eventrect svg-zoom \" onclick=\"navBtn.handle(evt,'p0','absolutex','false')\""),
              std::string::npos);
    EXPECT_NE(
        x.find(
            "<rect x=\"104\" y=\"1\" width=\"200\" height=\"28\" class=\"dragbox receiveevents svg-zoom \""),
        std::string::npos);
}

TEST(AxisRenderTest, LogarithmicScales) {
    AxisFixture plot;
    AxisFixture::setWindow(plot.x, 1e-3, 1e2, mappingLog);
    std::string x = AxisFixture::render(*plot.xAxis);
    EXPECT_NE(x.find(" >10<tspan class=\"explabel\" dy=\"-7pt\">-3</tspan>"), std::string::npos);
    EXPECT_NE(x.find("class=\"sgrid\""), std::string::npos);

    AxisFixture::setWindow(plot.x, 2e-3, 5e-3, mappingLog);
    x = AxisFixture::render(*plot.xAxis);
    EXPECT_EQ(x.find(" >10<tspan"), std::string::npos);
    // The power of ten follows the title on its line, where the plot has room for it.
    EXPECT_NE(x.find(" >  <tspan class=\"bold\" dy=\"0\">&#215;10<tspan class=\"explabel\" dy=\"-7pt\">-3</tspan>"
                     "</tspan></text>"),
              std::string::npos)
        << x;
    EXPECT_EQ(x.find("<text class=\"bold\""), std::string::npos) << "no line of its own below the title";
    EXPECT_NE(x.find(" >3.0</text>"), std::string::npos);
}

// Mends of the renderers: each input made the literal loops run without end or convert NaN to int.
TEST(AxisRenderTest, DegenerateWindowsDrawBoundedOutput) {
    struct Case {
        double start;
        double end;
        mapping_enum mapping;
        int32_t screenSize;
    };
    const Case cases[] = {
        {1.0, 1.0 + 4e-16, mappingLog, 700},  // narrower than doubles step near q
        {5.0, 5.0, mappingLinear, 700},
        {-1e308, 1e308, mappingLinear, 700},  // a span that is not finite
        {0.0, 1.0, mappingLinear, 0},
        {0.0, 1.0, static_cast<mapping_enum>(9), 700},
        {1e20, 1e20 + 1e6, mappingLinear, 700},
        {1e-300, 2e-300, mappingLinear, 700},  // labels would want 277 decimals
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << ".." << c.end << " mapping " << c.mapping);
        AxisFixture plot;
        AxisFixture::setWindow(plot.x, c.start, c.end, c.mapping);
        plot.x.screenSize = c.screenSize;
        std::string x;
        ASSERT_NO_THROW(x = AxisFixture::render(*plot.xAxis));
        EXPECT_LT(x.size(), 16U * 1024U);
        EXPECT_EQ(x.find("nan"), std::string::npos);
        EXPECT_FALSE(std::regex_search(x, std::regex(R"(\.\d{18})")));
    }
}

}  // namespace
}  // namespace kelvor::test
