/*
 * Draws a window on the x axis as three rectangles side by side: a light zone, the core and
 * another light zone. A derived render sets visible, windowStart, windowEnd and edgeWidth in the x
 * axis's unit and then calls renderBar, which maps them to pixels and replaces the marker's group.
 */
#include "plot/SVGMarkerVerticalBar.hpp"

#include "model/Limit.hpp"
#include "plot/AxisDrawing.hpp"
#include "plot/SVGData.hpp"
#include "plot/SVGElementWriter.hpp"
#include "ui/ResponseChunk.hpp"

#include <cmath>

namespace kelvor {

SVGMarkerVerticalBar::SVGMarkerVerticalBar(std::string elementId, std::string format, std::string parentElementId,
                                           const PageServices& pageServices, EventHandlerBase* panHandler,
                                           const Limit* x, const Limit* y, std::string barLabel,
                                           int32_t barLabelOffset)
    : SVGMarkerBase(std::move(elementId), std::move(format), std::move(parentElementId), pageServices,
                    panHandler, x, y),
      label(std::move(barLabel)),
      labelOffset(barLabelOffset) {}

void SVGMarkerVerticalBar::renderBar(ResponseChunk& chunk, ResponseChunkList& chunks) {
    const std::string& markerId = getId();
    const double range = xLimit->secureMappedRange();
    const double start = xLimit->secureMappedStart();
    // A window of a frequency not yet known, or an axis without a range, has no place on the plot.
    const bool placeable = std::isfinite(range) && std::isfinite(start) && range != 0.0 &&
                           std::isfinite(windowStart) && std::isfinite(windowEnd) && std::isfinite(edgeWidth);
    {
        SVGData data(chunk, markerId, "replace", false);
        std::ostream& out = data.stream();
        // Written even when the window has no place, so that the replacement clears one drawn
        // earlier.
        out << "<g id=\"" << markerId << "gx\">\n";
        if (visible && placeable) {
            const int32_t left = xLimit->screenPosition;
            const int32_t size = xLimit->screenSize;
            // With left 50, size 400, start 0 and range 360, x = 90 lands on 50 + 100 = 150. The
            // division relies on placeable, which rules out a range of zero.
            const auto pixel = [&](double x) {
                return detail::roundCoordinate(left + (xLimit->mapClampMin(x) - start) * size / range);
            };
            const int32_t xA = pixel(windowStart);
            int32_t xB = pixel(windowStart + edgeWidth);
            int32_t xC = pixel(windowEnd - edgeWidth);
            const int32_t xD = pixel(windowEnd);
            // In a window narrower than its two zones the inner edges cross. With xA = 100, xD =
            // 110 and zones of 8 pixels, xB is 108 and xC 102; both move to the middle, 105, so
            // the zones meet there and the core has no width.
            if (xB > xC) {
                xB = xC = (xA + xD) / 2;
            }
            const int32_t top = yLimit->screenPosition;
            const int32_t bottom = top + yLimit->screenSize;
            SVGElementWriter::openRect(out, xA, top, xB, bottom).addAttribute("class", "hl-bar-light").endStartTag();
            SVGElementWriter::openRect(out, xB, top, xC, bottom).addAttribute("class", "hl-bar").endStartTag();
            SVGElementWriter::openRect(out, xC, top, xD, bottom).addAttribute("class", "hl-bar-light").endStartTag();
            if (!label.empty()) {
                // SVG places text by its baseline, so 20 pixels below the top edge keep the
                // letters inside the plot. labelOffset adds to that, which lets two markers on one
                // plot stack their labels.
                out << "<text x=\"" << xB + 5 << "\" y=\"" << top + labelOffset + 20 << "\">\n"
                    << label << "</text>\n";
            }
        }
        out << "</g>\n";
    }
    renderChildren(chunk, chunks);
}

}  // namespace kelvor
