#pragma once

#include "plot/SVGMarkerHorizontalBar.hpp"

#include <memory>
#include <string>

namespace kelvor {

class LocalParameterDouble;
class LocalParameterInt;

// The software trigger's level on the wave of its trigger signal, with the hysteresis band below the level
// for a rising edge (1), above it for a falling one (2) and on both sides for both (3). It only shows the
// module's settings: it cannot be dragged. The module holds the level in the node's own unit; the bar is
// drawn in the wave's (its y range's scale). Used under the session's lock only.
class SVGMarkerSWTrigLevel : public SVGMarkerHorizontalBar {
public:
    // modulePath: the trigger module of the plot's tab ("/module/<tab>/trigger").
    SVGMarkerSWTrigLevel(std::string elementId, std::string format, std::string parentElementId,
                         const PageServices& pageServices, EventHandlerBase* panHandler, const Limit* x,
                         const Limit* y, std::string modulePath);

    // Binds the module's edge, level and hysteresis.
    void init() override;
    void render(ResponseChunk& chunk, ResponseChunkList& chunks) override;

private:
    const std::string modulePath;
    std::shared_ptr<LocalParameterInt> edge;
    std::shared_ptr<LocalParameterDouble> level;
    std::shared_ptr<LocalParameterDouble> hysteresis;
};

// The band edges of a trigger level for an edge setting (1 rising, 2 falling, 3 both; any other: none),
// in the level's unit.
struct TriggerBand {
    double low = 0.0;
    double high = 0.0;
};
TriggerBand triggerBand(double level, double hysteresis, int64_t edge);

}  // namespace kelvor
