// The plot box: one "svg" fragment per plot, closed also when the plot's content throws, and only the
// plot's markup when it is nested in another fragment.
#include "plot/SVGPlotBox.hpp"
#include "model/Limit.hpp"
#include "ui/ResponseChunk.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace kelvor::test {
namespace {

// Supplies the axis geometry a plot box needs: a pixel offset and a pixel size for each axis. In
// canvas mode these numbers show up again in the markup, 104 and 32 as the wrapper's left and top,
// 291 and 213 as the width and height of the inner layer.
struct Geometry {
    Limit x;
    Limit y;
    Geometry() {
        x.setScreenGeometry(104, 291);
        y.setScreenGeometry(32, 213);
    }
};

TEST(PlotBoxTest, OutermostBoxWritesTheFragmentAndClosesItOnAnError) {
    const Geometry g;
    ResponseChunk chunk;
    try {
        // The box lives inside the try block, so unwinding destroys it before the handler runs,
        // and the text read afterwards already holds its closing tags.
        SVGPlotBox box(chunk, "p0", 400, 300, g.x, g.y, false);
        chunk.stream << "<g/>";
        throw std::runtime_error("render failed");
    } catch (const std::runtime_error&) {
    }
    const std::string text = chunk.stream.str();
    EXPECT_TRUE(text.starts_with("<data childid=\"p0\" type=\"svg\">\n<div xmlns=\"http://www.w3.org/1999/xhtml\" "
                                 "id=\"p0\"><svg "))
        << text;
    EXPECT_NE(text.find("width=\"400px\" height=\"300px\" viewBox=\"0.5 0.5 400 300\""), std::string::npos);
    EXPECT_NE(text.find("<rect class=\"svg-outerBg\" data-eventhandler=\"p0\" x=\"0\" y=\"0\" width=\"400\" "
                        "height=\"300\" />"),
              std::string::npos);
    EXPECT_EQ(text.find("canvas-wrapper"), std::string::npos);
    EXPECT_TRUE(text.ends_with("<g/></svg></div>\n</data>\n")) << text;
    EXPECT_EQ(chunk.depth, 0);
}

TEST(PlotBoxTest, NestedBoxLeavesTheFragmentToTheOuterWriterAndCanvasModeAddsTheLayer) {
    const Geometry g;
    ResponseChunk chunk;
    {
        SVGPlotBox outer(chunk, "a", 400, 300, g.x, g.y, false);
        // Declared last, the inner box is destroyed first, so its tags close inside those of the
        // outer box.
        SVGPlotBox inner(chunk, "b", 400, 300, g.x, g.y, true);
    }
    const std::string text = chunk.stream.str();
    EXPECT_EQ(text.find("<data childid=\"b\""), std::string::npos);
    EXPECT_NE(text.find("<div xmlns=\"http://www.w3.org/1999/xhtml\" id=\"b\"><div class=\"canvas-wrapper\" "
                        "style=\"position:relative;left:104px;top:32px;z-index:0\"><div style=\"position:absolute;"
                        "width:291px;height:213px;overflow:hidden;\" class=\"innerBg\"><div id=\"bc\" "
                        "style=\"position:absolute;\" /></div></div><svg "),
              std::string::npos)
        << text;
    // The closing tag and its newline are 8 characters, so this pins it to the very end; the next
    // check shows that it occurs once.
    EXPECT_EQ(text.rfind("</data>\n"), text.size() - 8);
    EXPECT_EQ(text.find("</data>"), text.rfind("</data>"));
}

}  // namespace
}  // namespace kelvor::test
