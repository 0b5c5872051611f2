/*
 * Shows a trigger module's level and hysteresis as a fixed bar. init binds three nodes below the
 * module's path; render gets the band from triggerBand in the node's unit, scales level and band
 * alike to the y axis's unit and calls renderBar.
 */
#include "plot/SVGMarkerSWTrigLevel.hpp"

#include "model/Limit.hpp"
#include "model/LocalParameters.hpp"

namespace kelvor {

// Level 2 with hysteresis 0.5 gives 1.5 to 2 for edge 1, 2 to 2.5 for edge 2 and 1.5 to 2.5 for
// edge 3. Other values leave both ends on the level.
TriggerBand triggerBand(double level, double hysteresis, int64_t edge) {
    const bool below = edge == 1 || edge == 3;
    const bool above = edge == 2 || edge == 3;
    return TriggerBand{level - (below ? hysteresis : 0.0), level + (above ? hysteresis : 0.0)};
}

SVGMarkerSWTrigLevel::SVGMarkerSWTrigLevel(std::string elementId, std::string format, std::string parentElementId,
                                           const PageServices& pageServices, EventHandlerBase* panHandler,
                                           const Limit* x, const Limit* y, std::string module)
    : SVGMarkerHorizontalBar(std::move(elementId), std::move(format), std::move(parentElementId), pageServices,
                             panHandler, x, y, false),
      modulePath(std::move(module)) {}

void SVGMarkerSWTrigLevel::init() {
    using M = SVGMarkerSWTrigLevel;
    createLocalParameter(edge, modulePath + "/0/edge", int64_t{0}, &M::handleChange);
    createLocalParameter(level, modulePath + "/0/level", 0.0, &M::handleChange);
    createLocalParameter(hysteresis, modulePath + "/0/hysteresis", 0.0, &M::handleChange);
}

void SVGMarkerSWTrigLevel::render(ResponseChunk& chunk, ResponseChunkList& chunks) {
    visible = true;
    // Read at each redraw and applied after triggerBand, as the hysteresis is in the level's unit.
    const double scale = yLimit->unitScale;
    const TriggerBand band = triggerBand(level->get(), hysteresis->get(), edge->get());
    value = level->get() * scale;
    bandLow = band.low * scale;
    bandHigh = band.high * scale;
    renderBar(chunk, chunks);
}

}  // namespace kelvor
