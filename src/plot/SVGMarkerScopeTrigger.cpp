/*
 * Shows a scope's trigger level as a draggable bar and writes dragged levels back. init binds the
 * nodes, render derives the visibility and the band from them, and the base class's pan calls
 * dragTo with each new level. dragTo sets the same node that render reads, so the marker keeps no
 * second copy of the level that could differ from the instrument's.
 */
#include "plot/SVGMarkerScopeTrigger.hpp"

#include "model/LocalParameters.hpp"
#include "model/ReplaceParams.hpp"

namespace kelvor {
namespace {

// The figure's frequency display, where a level has no place.
constexpr int64_t kFrequencyMode = 1;

}  // namespace

SVGMarkerScopeTrigger::SVGMarkerScopeTrigger(std::string elementId, std::string format,
                                             std::string parentElementId, const PageServices& pageServices,
                                             EventHandlerBase* panHandler, const Limit* x, const Limit* y,
                                             std::string showSwitch, std::string tabId, std::string serial,
                                             std::string level, std::string band)
    : SVGMarkerHorizontalBar(std::move(elementId), std::move(format), std::move(parentElementId), pageServices,
                             panHandler, x, y, true),
      showPath(std::move(showSwitch)),
      tab(std::move(tabId)),
      deviceSerial(std::move(serial)),
      levelPath(std::move(level)),
      bandPath(std::move(band)) {}

void SVGMarkerScopeTrigger::init() {
    ReplaceParamMap placeholders("device", deviceSerial);
    setReplaceParam(placeholders, "tab", tab);
    // Serves the templates written out below. showPath, levelPath and bandPath are bound as the
    // caller gave them, so they have to come with their placeholders already filled.
    const auto path = [&](const char* text) { return replaceParams(placeholders, text); };
    createLocalParameter(show, showPath, true, &SVGMarkerScopeTrigger::handleChange);
    createLocalParameter(trigEnable, path("/$device$/scopes/0/trigenable"), false, &SVGMarkerScopeTrigger::handleChange);
    createLocalParameter(scopeMode, path("/local/$tab$/scopemode"), int64_t{0}, &SVGMarkerScopeTrigger::handleChange);
    createLocalParameter(trigRising, path("/$device$/scopes/0/trigrising"), false, &SVGMarkerScopeTrigger::handleChange);
    createLocalParameter(trigFalling, path("/$device$/scopes/0/trigfalling"), false,
                         &SVGMarkerScopeTrigger::handleChange);
    createLocalParameter(trigLevel, levelPath, 0.0, &SVGMarkerScopeTrigger::handleChange);
    createLocalParameter(trigHysteresis, bandPath, 0.0, &SVGMarkerScopeTrigger::handleChange);
}

void SVGMarkerScopeTrigger::render(ResponseChunk& chunk, ResponseChunkList& chunks) {
    // One condition that fails is enough to hide the bar; renderBar still runs then and replaces
    // it with an empty group.
    visible = show->get() && trigEnable->get() && scopeMode->get() != kFrequencyMode;
    const double level = trigLevel->get();
    value = level;
    // The two edges are separate switches and may both be on: level 1 with hysteresis 0.2 then
    // gives 0.8 to 1.2. With both off the band shrinks onto the line.
    bandLow = level - (trigRising->get() ? trigHysteresis->get() : 0.0);
    bandHigh = level + (trigFalling->get() ? trigHysteresis->get() : 0.0);
    renderBar(chunk, chunks);
}

void SVGMarkerScopeTrigger::dragTo(double level) {
    // No scaling here, just as render takes the level unscaled: the node is in the value axis's
    // unit.
    trigLevel->setIfChanged(level);
}

}  // namespace kelvor
