/*
 * Draws a level line with a band around it and turns vertical drags into new levels. A derived
 * render sets visible, value, bandLow and bandHigh and calls renderBar, which goes from levels to
 * pixels; pan goes the other way and hands the level to dragTo. While a drag lasts renderBar
 * writes nothing, and the pan call that ends it asks for the redraw.
 */
#include "plot/SVGMarkerHorizontalBar.hpp"

#include "model/Limit.hpp"
#include "plot/AxisDrawing.hpp"
#include "plot/EventHandler.hpp"
#include "plot/SVGData.hpp"
#include "plot/SVGElementWriter.hpp"
#include "ui/ResponseChunk.hpp"

#include <algorithm>
#include <cmath>

namespace kelvor {

SVGMarkerBase::SVGMarkerBase(std::string elementId, std::string format, std::string parentElementId,
                             const PageServices& pageServices, EventHandlerBase* panHandler, const Limit* x,
                             const Limit* y)
    : SVGObject(std::move(elementId), std::move(format), std::move(parentElementId), pageServices, panHandler),
      xLimit(x),
      yLimit(y) {
    renderOrder = kRenderOrder;
}

SVGMarkerHorizontalBar::SVGMarkerHorizontalBar(std::string elementId, std::string format,
                                               std::string parentElementId, const PageServices& pageServices,
                                               EventHandlerBase* panHandler, const Limit* x, const Limit* y,
                                               bool isDraggable)
    : SVGMarkerBase(std::move(elementId), std::move(format), std::move(parentElementId), pageServices,
                    panHandler, x, y),
      draggable(isDraggable) {}

std::optional<double> SVGMarkerHorizontalBar::draggedLevel(const Limit& axis, double startLevel, int32_t dy) {
    const double range = axis.secureMappedRange();
    if (!std::isfinite(range) || range == 0.0 || axis.screenSize <= 0) {
        return std::nullopt;
    }
    const double mappedStart = axis.mapClampMin(startLevel);
    // Screen y grows downwards, so dy is negated. On a linear axis with a range of 10 over 200
    // pixels, dy = -20 moves a start level of 3 up by 10 * 20 / 200 to 4.
    const double level = axis.unmapValue(mappedStart + range * -static_cast<double>(dy) / axis.screenSize);
    if (!std::isfinite(level)) {
        return std::nullopt;
    }
    return level;
}

void SVGMarkerHorizontalBar::pan(int32_t /*dx*/, int32_t dy, const std::string& /*draggedId*/,
                                 double /*velocity*/, bool live) {
    if (!draggable) {
        return;
    }
    // The first call of a gesture keeps the level as it stands. Every later dy counts from the
    // beginning of the gesture, so measuring from the current value instead would add the same way
    // again and again.
    if (!dragging) {
        dragStartValue = value;
        movedInGesture = false;
        beginDrag();
    }
    // The last call of a gesture has live false and still moves the level below. A single call
    // that is not live starts and ends a gesture at once.
    dragging = live;
    // A press without movement sends no level. After a movement dy = 0 counts too, or the level
    // sent before it would remain.
    if (dy != 0 || movedInGesture) {
        movedInGesture = true;
        if (const auto level = draggedLevel(*yLimit, dragStartValue, dy)) {
            dragTo(*level);
        }
    }
    if (!dragging) {
        // Changes during the drag were not drawn, so the group has to be written again now that
        // renderBar is allowed to.
        markChanged();
    }
}

void SVGMarkerHorizontalBar::renderBar(ResponseChunk& chunk, ResponseChunkList& chunks) {
    if (dragging) {
        return;
    }
    const std::string& markerId = getId();
    const double range = yLimit->secureMappedRange();
    const double start = yLimit->secureMappedStart();
    const int32_t top = yLimit->screenPosition;
    const int32_t size = yLimit->screenSize;
    // A window without a finite, non-empty range has no place for the bar.
    const bool placeable = std::isfinite(range) && std::isfinite(start) && range != 0.0;
    // The start of the range lies on the bottom edge: with top 20, size 200, start 0 and range 10,
    // a level of 4 lands on 220 - 80 = 140. Called only when placeable holds, which rules out a
    // division by zero.
    const auto pixel = [&](double level) {
        return detail::roundCoordinate(top + size - (yLimit->mapClampMin(level) - start) * size / range);
    };
    const int32_t p = xLimit->screenPosition;
    const int32_t s = xLimit->screenSize;
    // With p = 50 and s = 400 a draggable bar runs from 50 to 450 and a fixed one from -350 to
    // 850.
    const int32_t x0 = draggable ? p : p - s;
    const int32_t x1 = draggable ? p + s : p + 2 * s;
    {
        SVGData data(chunk, markerId, "replace", false);
        std::ostream& out = data.stream();
        // The group is written even with nothing in it, so that the replacement takes away a bar
        // drawn earlier.
        out << "<g id=\"" << markerId << "gy\">\n";
        if (visible && placeable) {
            const int32_t y = pixel(value);
            const int32_t yLow = pixel(bandLow);
            const int32_t yHigh = pixel(bandHigh);
            if (draggable) {
                out << "<line x1=\"" << x0 << "\" y1=\"" << y << "\" x2=\"" << x1 << "\" y2=\"" << y
                    << "\" class=\"dragbox receiveevents livepan hl-region\" id=\"" << markerId
                    << "ly\" stroke-width=\"20\" opacity=\"0\"";
                writeEventAttributes(out, EventHandlerPan(markerId, EventHandlerBase::kPlotMask, markerId + "gy"));
                out << " />\n";
            }
            SVGElementWriter::openRect(out, x0, yLow, x1, yHigh).addAttribute("class", "hl-bar").endStartTag();
            out << "<line x1=\"" << x0 << "\" y1=\"" << y << "\" x2=\"" << x1 << "\" y2=\"" << y
                << "\" class=\"hl-object\" />\n";
        }
        out << "</g>\n";
    }
    renderChildren(chunk, chunks);
}

}  // namespace kelvor
