/*
 * Draws a group of child elements cut off at a clip path. The shared render() asks the subclass to
 * write the path, then opens a group that refers to it by getClipId() and renders the children
 * inside. One subclass writes a rectangle taken from two axis limits, the other writes nothing and
 * refers to an id it was given.
 */
#include "plot/SVGClippedGroup.hpp"

#include "model/Limit.hpp"
#include "plot/SVGData.hpp"
#include "plot/SVGElementWriter.hpp"

#include <utility>

namespace kelvor {

SVGClippedGroupBase::SVGClippedGroupBase(std::string elementId, std::string elementFormat,
                                         std::string parentElementId, const PageServices& pageServices,
                                         EventHandlerBase* plotHandler)
    : SVGObject(std::move(elementId), std::move(elementFormat), std::move(parentElementId), pageServices,
                plotHandler) {
    renderOrder = kRenderOrder;
}

void SVGClippedGroupBase::render(ResponseChunk& chunk, ResponseChunkList& chunks) {
    SVGData data(chunk, getId(), "replace", false);
    writeClipPath(data.stream());
    data.stream() << "<g clip-path=\"url(#" << getClipId() << ")\">\n";
    // The children have to be rendered between the opening and closing tags, since it is the
    // enclosing group that clips them.
    renderChildren(chunk, chunks);
    data.stream() << "</g>\n";
}

// The limits are kept as pointers and read at each render, so a changed plot area shows in the
// next clip path.
SVGClippedGroupByLimits::SVGClippedGroupByLimits(std::string elementId, std::string elementFormat,
                                                 std::string parentElementId,
                                                 const PageServices& pageServices,
                                                 EventHandlerBase* plotHandler, const Limit* x,
                                                 const Limit* y)
    : SVGClippedGroupBase(std::move(elementId), std::move(elementFormat), std::move(parentElementId),
                          pageServices, plotHandler),
      xLimit(x),
      yLimit(y) {}

// The id written here must equal getClipId(), or the group's reference finds no path.
void SVGClippedGroupByLimits::writeClipPath(std::ostream& out) {
    out << "<clipPath id=\"" << getId() << "\">\n";
    // With an x position of 40 and a size of 200 the rectangle runs from 39 to 241; vertically it
    // matches the limit exactly.
    const double left = xLimit->screenPosition - 1.0;
    const double top = yLimit->screenPosition;
    SVGElementWriter::openRect(out, left, top, xLimit->screenPosition + xLimit->screenSize + 1.0,
                               top + yLimit->screenSize)
        .endStartTag();
    out << "</clipPath>\n";
}

SVGClippedGroupByExtPath::SVGClippedGroupByExtPath(std::string elementId, std::string elementFormat,
                                                   std::string parentElementId,
                                                   const PageServices& pageServices,
                                                   EventHandlerBase* plotHandler, std::string clip)
    : SVGClippedGroupBase(std::move(elementId), std::move(elementFormat), std::move(parentElementId),
                          pageServices, plotHandler),
      clipId(std::move(clip)) {}

}  // namespace kelvor
