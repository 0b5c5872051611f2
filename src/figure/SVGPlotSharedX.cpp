/*
 * Splits mouse input between a plot and its figure. Whatever moves the x axis goes to the figure,
 * so that its plots stay in step, while vertical movement and drags of the plot's own handles stay
 * here. Downloads are forwarded to the figure whole.
 */
#include "figure/SVGPlotSharedX.hpp"

#include "figure/HTMLFigureBase.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace kelvor::impl {
namespace {

// Only the end of the id is compared: "p1gpanx" and "p2gpanx" both match. An empty id matches
// nothing and so counts as a drag of the plot area.
bool isOwnHandleDrag(const std::string& draggedId) {
    static constexpr std::array<const char*, 7> handles{"gpanx", "gpany", "c0yhx", "c1yhx",
                                                        "c0xhx", "c1xhx", "l0pan"};
    return std::any_of(handles.begin(), handles.end(), [&](const char* end) { return draggedId.ends_with(end); });
}

}  // namespace

SVGPlotSharedX::SVGPlotSharedX(std::string kindName, std::string elementId, std::string format,
                               HTMLFigureBase& figure, const PageServices& pageServices,
                               InstrumentServices instrument, AxisRendererList xRenderers,
                               AxisRendererList yRenderers)
    : SVGPlotBase(std::move(kindName), std::move(elementId), std::move(format), figure.getId(), &figure,
                  pageServices, instrument, xRenderers, yRenderers),
      figure_(figure) {}

void SVGPlotSharedX::downloadData(DownloadBody& out, std::string& fileType, std::string& fileName) {
    figure_.downloadData(out, fileType, fileName);
}

void SVGPlotSharedX::downloadFigure(std::ostream& out, std::string& fileType, std::string& fileName) {
    figure_.downloadFigure(out, fileType, fileName);
}

void SVGPlotSharedX::mouseWheelH(double steps, int32_t x) {
    figure_.zoomPlot(steps, x);
}

void SVGPlotSharedX::pan(int32_t dx, int32_t dy, const std::string& draggedId, double velocity, bool live) {
    if (dx == 0 && dy == 0) {
        return;
    }
    if (isOwnHandleDrag(draggedId)) {
        SVGPlotBase::pan(dx, dy, draggedId, velocity, live);
        return;
    }
    // The figure moves the x axis of this plot too, so only dy is applied here; applying dx as
    // well would shift this plot twice.
    figure_.panPlot(dx);
    panY(dy);
    markChanged();
}

void SVGPlotSharedX::clicked(const std::string& command, int32_t x, int32_t y) {
    if (command == "zoomrectx") {
        figure_.zoomRectPlot(x, y);
    } else if (command == "doubleclick") {
        figure_.onPlotDoubleClick();
    } else {
        SVGPlotBase::clicked(command, x, y);
    }
}

}  // namespace kelvor::impl
