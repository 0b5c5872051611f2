/*
 * Compares the SVG text of the plot's writers with exact strings or fragments. The writers open
 * their elements when constructed and close them when destroyed, so the tests end a scope or a
 * temporary before they read the stream. Event handlers turn a mask and a list of pan ids into
 * attributes, and scene objects add their ids to a shared handler as they join a group.
 */
#include "model/Limit.hpp"
#include "model/SessionContext.hpp"
#include "plot/EventHandler.hpp"
#include "plot/SVGClippedGroup.hpp"
#include "plot/SVGData.hpp"
#include "plot/SVGElementWriter.hpp"
#include "plot/SVGExportDocument.hpp"
#include "plot/SVGGlobalPanHandler.hpp"
#include "ui/ResponseChunk.hpp"
#include "ui/UiTestSession.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>

namespace kelvor {
namespace {

// At depth 0 the writer adds the data and svg elements around its group; deeper down it writes
// groups alone. The last flag asks for an outer group with the bare id and a transform, which
// appears in the nested case but not in the outermost one.
TEST(SVGWritersTest, SvgDataIsAFragmentOnlyWhenOutermost) {
    ResponseChunk outer;
    { const SVGData data(outer, "p0", "replace", true); }
    EXPECT_EQ(outer.stream.str(),
              "<data childid=\"p0g\" type=\"replace\">\n<svg xmlns=\"http://www.w3.org/2000/svg\" "
              "xmlns:xlink=\"http://www.w3.org/1999/xlink\">\n<g id=\"p0g\">\n</g>\n</svg>\n</data>\n");
    ResponseChunk nested;
    // Set by hand to act as if another fragment were already open in this chunk.
    nested.depth = 1;
    { const SVGData plain(nested, "a", "replace", false); }
    { const SVGData wrapped(nested, "b", "replace", true); }
    EXPECT_EQ(nested.stream.str(),
              "<g id=\"ag\">\n</g>\n<g id=\"b\" transform=\"translate(0)\">\n<g id=\"bg\">\n</g>\n</g>\n");
    // Each writer has to leave the depth as it found it, or later siblings would be taken for
    // another level.
    EXPECT_EQ(nested.depth, 1);
}

TEST(SVGWritersTest, ElementWriter) {
    std::ostringstream out;
    {
        // The numbers are two opposite corners, in either order. Here (10, 40) and (4, 20) give x
        // 4, y 20, width 10 - 4 = 6 and height 40 - 20 = 20; below, (0, 0) and (5, 5) start at 0.
        SVGElementWriter rect = SVGElementWriter::openRect(out, 10, 40, 4, 20);
        rect.endStartTag();
        // The start tag is closed by now, so this must leave no trace in the output.
        rect.addTranslate(1, 2);
    }
    EXPECT_EQ(out.str(), "<rect x=\"4\" y=\"20\" width=\"6\" height=\"20\" />\n");

    // A writer whose start tag nobody ended still leaves a whole element.
    std::ostringstream rect;
    // The temporary dies at the end of this statement, which completes the element before the next
    // line reads it.
    SVGElementWriter::openRect(rect, 0, 0, 5, 5).addAttribute("class", "hl-bar");
    EXPECT_EQ(rect.str(), "<rect x=\"0\" y=\"0\" width=\"5\" height=\"5\" class=\"hl-bar\" />\n");
    std::ostringstream group;
    SVGElementWriter(group, true).addAttribute("id", "a");
    EXPECT_EQ(group.str(), "<g id=\"a\"></g>\n");
}

TEST(SVGWritersTest, EventAttributesFollowTheMask) {
    std::ostringstream click;
    // One click mask yields three attributes with the same call, so that touch screens behave like
    // a mouse.
    SVGObject::writeEventAttributes(
        click, EventHandlerClick("p0", EventHandlerBase::kOutlineClickMask, "absolutex", false));
    EXPECT_EQ(
        click.str(),
        " onclick=\"navBtn.handle(evt,'p0','absolutex','false')\" ontouchstart=\"navBtn.handle(evt,'p0',"
        "'absolutex','false')\" ontouchend=\"navBtn.handle(evt,'p0','absolutex','false')\"");
    EventHandlerPan pan("p0", EventHandlerBase::kPlotMask, "p0ha0gridx");
    pan.addPanId("!global");
    // A repeated id is ignored: the attribute lists it once.
    pan.addPanId("!global");
    std::ostringstream plot;
    SVGObject::writeEventAttributes(plot, pan);
    EXPECT_EQ(plot.str().find(" data-eventhandler=\"p0\" data-panhandler=\"!global,p0ha0gridx\" ondblclick="),
              0U);
    // The plot mask brings a double click handler but no single click; "ondblclick" does not
    // contain the text searched for here.
    EXPECT_EQ(plot.str().find("onclick"), std::string::npos);
    std::ostringstream nothing;
    // With an empty mask not even the data attributes are written.
    SVGObject::writeEventAttributes(nothing, EventHandlerPan("", 0, ""));
    EXPECT_EQ(nothing.str(), "");
}

TEST(SVGWritersTest, ChildrenRegisterTheirPanIdsWithThePlot) {
    test::UiTestSession session;
    SessionContext& context = session.context;
    EventHandlerPan handler("p0", EventHandlerBase::kPlotMask, "!global");
    Limit x;
    Limit y;
    // Handler and limits are passed by address and stay owned by this test; they are declared
    // before the objects that use them and so outlive them.
    auto group =
        std::make_shared<SVGClippedGroupByLimits>("p0clip", "svg", "p0", context.page, &handler, &x, &y);
    auto child =
        std::make_shared<SVGGlobalPanHandler>("p0pan", "svg", "p0clip", context.page, &handler, &x, &y);
    child->addPanId("p0x");
    // Joining the group passes the child's pan ids on to the handler, and leaving takes them back
    // without touching the handler's own "!global".
    group->addChild(child);
    EXPECT_EQ(handler.getPanIdList(), "!global,p0x");
    group->removeChild(child);
    EXPECT_EQ(handler.getPanIdList(), "!global");

    x.setScreenGeometry(104, 800);
    y.setScreenGeometry(32, 300);
    // Added again so that the rendered pan rectangle lists p0x in its attribute.
    group->addChild(child);
    ResponseChunkList chunks;
    ResponseChunk& chunk = chunks.addChunk();
    group->renderIfChanged(chunk, chunks);
    const std::string text = chunk.stream.str();
    // The geometry is a start and a length. The clip is one pixel wider on both sides in x, 104 -
    // 1 = 103 and 800 + 2 = 802, while y keeps 32 and 300; the pan rectangle below uses the plain
    // values.
    EXPECT_NE(
        text.find("<clipPath id=\"p0clip\">\n<rect x=\"103\" y=\"32\" width=\"802\" height=\"300\" />\n"),
        std::string::npos);
    EXPECT_NE(
        text.find("<rect class=\"eventrect svg-zoom\" id=\"p0panaxis\" x=\"104\" y=\"32\" width=\"800\" "
                  "height=\"300\"  data-eventhandler=\"p0\" data-panhandler=\"!global,p0x\" ondblclick="),
        std::string::npos);
}

TEST(SVGWritersTest, ExportWithoutThemeFileUsesTheBuiltInSheet) {
    std::ostringstream out;
    const test::UiTestSession session;
    { const SVGExportDocument document(out, 640, 480, 1, session.context.page); }
    const std::string text = out.str();
    // Nothing, not even an XML declaration, may come before the root element.
    EXPECT_EQ(text.find("<svg xmlns="), 0U);
    EXPECT_NE(
        text.find("baseProfile=\"tiny\"  width=\"640px\" height=\"480px\" viewBox=\"0.5 0.5 640 480\">"),
        std::string::npos);
    EXPECT_NE(text.find("rect.legendrect { fill: #171717;"), std::string::npos);
    EXPECT_NE(text.find("path.sgrid{ stroke: #4a4a4a;}"), std::string::npos);
    // The closing tag with its newline is seven characters long and must be the very last output,
    // written as the document goes out of scope.
    EXPECT_EQ(text.substr(text.size() - 7), "</svg>\n");
}

}  // namespace
}  // namespace kelvor
