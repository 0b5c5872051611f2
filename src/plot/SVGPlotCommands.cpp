// What the browser's clicks, wheels, drags and gestures do to a plot.
#include "plot/SVGPlotBase.hpp"

#include "base/Logging.hpp"
#include "model/LocalParameters.hpp"
#include "plot/SVGAxisLabel.hpp"
#include "plot/SVGCursor.hpp"
#include "plot/SVGWaveBase.hpp"

#include <cmath>

namespace kelvor {

namespace {

// Ten wheel steps double the scale.
double wheelFactor(double steps) {
    // Negative steps shrink: 10 gives 2, 0 gives 1 and -10 gives 0.5, so equal steps back and
    // forth cancel out.
    return std::pow(2.0, steps / 10.0);
}

// The smallest span a zoom rectangle must have.
constexpr int32_t kMinZoomSpan = 2;

}  // namespace

// The pointer comes in plot coordinates, but the limit wants the offset from the left edge of the
// inner area: with screenPosition 50, a pointer at 170 becomes 120.
void SVGPlotBase::zoomX(double steps, double pointerX) {
    xLimit.zoom(wheelFactor(steps), pointerX - xLimit.screenPosition);
    switchToManual(xLimit, *scalingXParam);
}

void SVGPlotBase::mouseWheelH(double steps, int32_t x) {
    zoomX(steps, x);
}

void SVGPlotBase::mouseWheelV(double steps, int32_t y) {
    // Screen y grows downwards while the axis is measured from its lower edge. With position 20,
    // size 300 and y 100 the anchor is 220 pixels above that edge.
    yLimit.zoom(wheelFactor(steps), yLimit.screenPosition + yLimit.screenSize - y);
    switchToManual(yLimit, *scalingYParam);
}

void SVGPlotBase::gesture(double scale, double /*rotation*/) {
    // No anchor is passed, unlike with the wheel, and the rotation of the gesture is ignored.
    xLimit.zoom(scale);
    switchToManual(xLimit, *scalingXParam);
}

void SVGPlotBase::zoomRectX(int32_t left, int32_t spanWidth) {
    // A span of 0, 1 or a negative number is dropped before the range or the scaling mode is
    // touched, so a slight slip of the pointer does not zoom.
    if (spanWidth < kMinZoomSpan) {
        return;
    }
    xLimit.zoomRect(left - xLimit.screenPosition, left + spanWidth - xLimit.screenPosition);
    switchToManual(xLimit, *scalingXParam);
}

void SVGPlotBase::zoomRectY(int32_t top, int32_t spanHeight) {
    if (spanHeight < kMinZoomSpan) {
        return;
    }
    // This is the height of the rectangle's upper edge above the lower edge of the plot area. With
    // position 20, size 300, top 100 and spanHeight 50 it is 220, and the zoom runs from 170 to
    // 220, lower value first.
    const int32_t bottom = yLimit.screenPosition + yLimit.screenSize - top;
    yLimit.zoomRect(bottom - spanHeight, bottom);
    switchToManual(yLimit, *scalingYParam);
}

void SVGPlotBase::panX(int32_t dx) {
    xLimit.panByPixels(dx);
    switchToManual(xLimit, *scalingXParam);
}

void SVGPlotBase::panY(int32_t dy) {
    // Dragging down gives a positive dy but a negative move along the upward axis. The value is
    // widened before it is negated because the smallest int32_t has no positive counterpart in 32
    // bits.
    yLimit.panByPixels(-static_cast<int64_t>(dy));
    switchToManual(yLimit, *scalingYParam);
}

void SVGPlotBase::homeX() {
    xLimit.home();
    switchToManual(xLimit, *scalingXParam);
}

void SVGPlotBase::zoomInX() {
    xLimit.zoom(2.0);
    switchToManual(xLimit, *scalingXParam);
}

void SVGPlotBase::zoomOutX() {
    xLimit.zoom(0.5);
    switchToManual(xLimit, *scalingXParam);
}

void SVGPlotBase::setScalingX(int32_t mode) {
    setScaling(xLimit, *scalingXParam, mode);
}

void SVGPlotBase::setScalingY(int32_t mode) {
    setScaling(yLimit, *scalingYParam, mode);
}

void SVGPlotBase::setMappingX(int32_t mapping) {
    setMapping(xLimit, *mappingXParam, mapping);
}

void SVGPlotBase::setMappingY(int32_t mapping) {
    setMapping(yLimit, *mappingYParam, mapping);
}

void SVGPlotBase::autoRangeX() {
    QO_LOG(logging::status) << "Executing auto range on x.";
}

void SVGPlotBase::autoRangeY() {
    QO_LOG(logging::status) << "Executing auto range on y.";
}

// The meaning of x and y depends on the command: pointer coordinates for the absolute commands,
// left and width for zoomrectx, top and height for zoomrecty. The other commands ignore them, and
// an unknown command does nothing.
void SVGPlotBase::clicked(const std::string& command, int32_t x, int32_t y) {
    if (command == "zoomx") {
        autoRangeX();
        switchToManual(xLimit, *scalingXParam);
    } else if (command == "zoomy") {
        autoRangeY();
        switchToManual(yLimit, *scalingYParam);
    } else if (command == "zoomrectx") {
        zoomRectX(x, y);
    } else if (command == "zoomrecty") {
        zoomRectY(x, y);
    } else if (command == "absolutex") {
        // The position is set first and the scaling mode afterwards; both branches convert the
        // pointer to an offset within the plot area, x from the left edge and y from the lower
        // one.
        xLimit.setAbsolutePosition(x - xLimit.screenPosition);
        setScalingX(scalingManual);
    } else if (command == "absolutey") {
        yLimit.setAbsolutePosition(yLimit.screenPosition + yLimit.screenSize - y);
        setScalingY(scalingManual);
    } else if (command == "doubleclick") {
        // A double click does not treat the axes alike: x goes to full scaling, y to auto scaling.
        setScalingX(scalingFull);
        setScalingY(scalingAuto);
    }
}

void SVGPlotBase::pan(int32_t dx, int32_t dy, const std::string& draggedId, double /*velocity*/, bool live) {
    if (dx == 0 && dy == 0) {
        return;
    }
    // Only the ending of the dragged element's id decides what moves, so the text in front of it
    // can differ from plot to plot. An id with none of the endings pans the plot itself.
    const auto endsWith = [&](const char* ending) { return draggedId.ends_with(ending); };
    if (endsWith("gpanx")) {
        xLimit.panGlobalByPixels(dx);
        setScalingX(scalingManual);
        markChanged();
    } else if (endsWith("gpany")) {
        yLimit.panGlobalByPixels(-static_cast<int64_t>(dy));
        setScalingY(scalingManual);
        markChanged();
    } else if (endsWith("c0yhx")) {
        // The cursor under the pointer moves, then its partner on the same axis is told of the
        // same displacement and the same live flag. The other three cursor branches mirror this
        // one.
        cursor0y->moveBy(dx, dy, live);
        cursor1y->followPartner(dx, dy, live);
    } else if (endsWith("c1yhx")) {
        cursor1y->moveBy(dx, dy, live);
        cursor0y->followPartner(dx, dy, live);
    } else if (endsWith("c0xhx")) {
        cursor0x->moveBy(dx, dy, live);
        cursor1x->followPartner(dx, dy, live);
    } else if (endsWith("c1xhx")) {
        cursor1x->moveBy(dx, dy, live);
        cursor0x->followPartner(dx, dy, live);
    } else if (endsWith("l0pan")) {
        legend->moveBy(dx, dy);
    } else {
        // panX and panY both run even if one displacement is 0, so a purely horizontal drag also
        // passes the y axis through switchToManual.
        panX(dx);
        panY(dy);
        markChanged();
    }
}

void SVGPlotBase::updateAutoScaling() {
    // Signal groups own the group axis (y in group mode 0); without them only the shared axis scales.
    if (groups) {
        for (SignalGroup& group : *groups) {
            scaleGroup(group);
        }
    }
    MinMax<double> extent;
    bool fresh = false;
    // Extents are merged over all visible waves, redrawn or not, so the shared axis covers the
    // waves that kept their old drawing too. A single fresh wave is enough to apply the result.
    for (const auto& wave : waves) {
        if (!wave->isVisible()) {
            continue;
        }
        const WaveExtents drawn = wave->getExtents();
        mergeExtent(extent, groupMode == 0 ? drawn.x : drawn.y);
        fresh = fresh || drawn.fresh;
    }
    if (fresh) {
        (groupMode == 0 ? xLimit : yLimit).updateMinMax(extent);
    }
}

// Fits one group's range to its visible waves. Group mode 0 takes their y extents, since x is
// shared there; otherwise the x extents are used.
void SVGPlotBase::scaleGroup(SignalGroup& group) {
    MinMax<double> extent;
    PixelSpan pixels;
    bool fresh = false;
    for (const auto& wave : waves) {
        if (!wave->isVisible() || !group.contains(wave->getSignal())) {
            continue;
        }
        const WaveExtents drawn = wave->getExtents();
        mergeExtent(extent, groupMode == 0 ? drawn.y : drawn.x);
        mergeExtent(pixels, drawn.pixels);
        fresh = fresh || drawn.fresh;
    }
    // Waves not drawn in this pass tell nothing new about the data.
    if (!fresh) {
        return;
    }
    Limit& range = group.getLimit();
    const bool changed = range.updateMinMax(extent);
    // The selected group is shown on the plot's own axis, so that axis takes the same extent as
    // the group's range, and the loop that hands the range to the waves is not reached.
    if (group.isSelected()) {
        Limit& axis = groupMode == 0 ? yLimit : xLimit;
        axis.updateMinMax(extent);
        if (pixels.valid) {
            axis.setZoomRect(Limit::ZoomRectangle{pixels.min, pixels.max});
        }
        return;
    }
    // With auto scaling the range is handed on even when the extent left it unchanged; in the
    // other modes only a real change goes further.
    if (!changed && range.autoScaling != scalingAuto) {
        return;
    }
    // Hidden waves of the group take its range too: they show it when they are switched on.
    for (const auto& wave : waves) {
        if (!group.contains(wave->getSignal())) {
            continue;
        }
        if (groupMode == 0) {
            wave->setYLimit(range, true);
        } else {
            wave->setXLimit(range, true);
        }
    }
}

}  // namespace kelvor
