/*
 * Gives a wave the raster canvas of its signal's group and hands the renderer the list of group
 * canvases to show. The canvas pairs the group's own range with the plot's shared axis, and
 * groupMode decides which of the two is x. The wave's canvas is fetched before the list is built,
 * so a newly made one is included.
 */
#include "plot/PNGCanvas.hpp"
#include "plot/PNGRenderer.hpp"
#include "plot/SVGPlotBase.hpp"
#include "plot/SignalGroup.hpp"

#include <utility>
#include <vector>

namespace kelvor {

std::shared_ptr<PNGCanvas> SignalGroup::getCanvas(const Limit& x, const Limit& y) {
    // A canvas keeps references to its ranges: one made for another place of the group is not reused.
    if (!canvas || &canvas->xAxis() != &x || &canvas->yAxis() != &y) {
        canvas = std::make_shared<PNGCanvas>(x, y);
    }
    canvas->setBaseLayerName(canvasName);
    return canvas;
}

// Returns null when no group holds the signal, and the renderer is then left untouched.
std::shared_ptr<PNGCanvas> SVGPlotBase::getLimitsForSignal(const PathSignalPair& signal) {
    SignalGroup* group = findGroupOf(signal);
    if (group == nullptr) {
        return nullptr;
    }
    pngRenderer->markSelfChanged();
    const bool groupCarriesX = groupMode == 1;
    std::shared_ptr<PNGCanvas> canvas = groupCarriesX ? group->getCanvas(group->getLimit(), yLimit)
                                                      : group->getCanvas(xLimit, group->getLimit());
    std::vector<PNGRenderer::GroupCanvas> drawn;
    SignalGroup* selected = nullptr;
    for (SignalGroup& each : *groups) {
        if (!each.getCurrentCanvas()) {
            continue;
        }
        // The selected group is held back and appended after the loop, so its canvas is last in
        // the list.
        if (each.isSelected() && selected == nullptr) {
            selected = &each;
            continue;
        }
        drawn.push_back({each.getEventId(getId()), each.getCurrentCanvas()});
    }
    if (selected != nullptr) {
        drawn.push_back({selected->getEventId(getId()), selected->getCurrentCanvas()});
    }
    pngRenderer->setCanvases(std::move(drawn));
    return canvas;
}

}  // namespace kelvor
