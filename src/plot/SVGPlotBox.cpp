/*
 * Writes the markup that frames a plot. The constructor streams the opening div, an optional
 * raster layer and the svg start tag with the outer background; the destructor streams the
 * matching end tags. Whatever goes to the same chunk during the object's lifetime therefore lands
 * inside the svg element. renderPlotBackground fills that space in painting order, since SVG draws
 * later elements over earlier ones.
 */
#include "plot/SVGPlotBox.hpp"

#include "model/Limit.hpp"
#include "plot/SVGData.hpp"
#include "ui/HTMLObjectBase.hpp"
#include "ui/ResponseChunk.hpp"

namespace kelvor {
namespace {

// The horizontal place and size come from x, the vertical ones from y; both have the same type, so
// swapped arguments compile and transpose the rectangle.
void writeRect(std::ostream& out, const char* cssClass, const Limit& x, const Limit& y) {
    out << "<rect class=\"" << cssClass << "\" x=\"" << x.screenPosition << "\" y=\"" << y.screenPosition
        << "\" width=\"" << x.screenSize << "\" height=\"" << y.screenSize << "\" />\n";
}

}  // namespace

SVGPlotBox::SVGPlotBox(ResponseChunk& chunk, const std::string& id, int32_t width, int32_t height,
                       const Limit& xLimit, const Limit& yLimit, bool canvas)
    : block_(chunk, id, "svg", false), chunk_(chunk) {
    std::ostream& out = chunk_.stream;
    if (chunk_.depth == 1) {
        out << '\n';
    }
    out << "<div xmlns=\"" << DataBlock::kXhtmlNamespace << "\" id=\"" << id << "\">";
    if (canvas) {
        out << "<div class=\"canvas-wrapper\" style=\"position:relative;left:" << xLimit.screenPosition
            << "px;top:" << yLimit.screenPosition << "px;z-index:0\">"
            << "<div style=\"position:absolute;width:" << xLimit.screenSize << "px;height:" << yLimit.screenSize
            << "px;overflow:hidden;\" class=\"innerBg\">"
            << "<div id=\"" << id << "c\" style=\"position:absolute;\" />"
            << "</div></div>";
    }
    // The viewBox starts at 0.5, so user coordinate 10 appears at 9.5 px and a line one pixel wide
    // there covers exactly the pixel from 9 to 10.
    out << "<svg xmlns=\"" << SVGData::kSvgNamespace << "\" xmlns:xlink=\"" << SVGData::kXlinkNamespace
        << "\" version=\"1.2\" baseProfile=\"tiny\" preserveAspectRatio=\"xMinYMin meet\"  width=\"" << width
        << "px\" height=\"" << height << "px\" viewBox=\"0.5 0.5 " << width << ' ' << height << "\">\n"
        << "<desc>SVG created by qoAPI of Norvale AG</desc>\n"
        << "<rect class=\"svg-outerBg\" data-eventhandler=\"" << id << "\" x=\"0\" y=\"0\" width=\"" << width
        << "\" height=\"" << height << "\" />\n";
}

// This body runs before block_ is destroyed, so the end tags are written while the block still
// exists.
SVGPlotBox::~SVGPlotBox() {
    chunk_.stream << "</svg></div>\n";
}

void renderPlotBackground(HTMLObjectBase& plot, const Limit& xLimit, const Limit& yLimit, ResponseChunk& chunk,
                          ResponseChunkList& chunks) {
    writeRect(chunk.stream, chunks.binaryFramesAllowed() ? "svg-noInnerBg" : "svg-innerBg", xLimit, yLimit);
    plot.renderChildren(chunk, chunks);
    writeRect(chunk.stream, "svg-border", xLimit, yLimit);
}

}  // namespace kelvor
