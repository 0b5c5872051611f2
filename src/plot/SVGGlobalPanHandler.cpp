/*
 * Draws a rectangle exactly over the plot area and attaches the plot's event handler to it.
 * Position and size are read from the two limits on each render, so the rectangle matches the area
 * as it is then.
 */
#include "plot/SVGGlobalPanHandler.hpp"

#include "model/Limit.hpp"
#include "plot/SVGData.hpp"

#include <utility>

namespace kelvor {

SVGGlobalPanHandler::SVGGlobalPanHandler(std::string elementId, std::string elementFormat,
                                         std::string parentElementId, const PageServices& pageServices,
                                         EventHandlerBase* plotHandler, const Limit* x, const Limit* y)
    : SVGObject(std::move(elementId), std::move(elementFormat), std::move(parentElementId), pageServices,
                plotHandler),
      xLimit(x),
      yLimit(y) {
    renderOrder = kRenderOrder;
}

void SVGGlobalPanHandler::render(ResponseChunk& chunk, ResponseChunkList& /*chunks*/) {
    // Must stay alive until the rect is written: its destructor closes the surrounding group.
    SVGData data(chunk, getId(), "replace", false);
    std::ostream& out = data.stream();
    out << "<rect class=\"eventrect svg-zoom\" id=\"" << getId() << "axis\" x=\"" << xLimit->screenPosition
        << "\" y=\"" << yLimit->screenPosition << "\" width=\"" << xLimit->screenSize << "\" height=\""
        << yLimit->screenSize << "\" ";
    // The attributes belong inside the still open rect tag; without a handler the rect is written
    // without them.
    if (getEventHandler() != nullptr) {
        writeEventAttributes(out, *getEventHandler());
    }
    out << " />\n";
}

}  // namespace kelvor
