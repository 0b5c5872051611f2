#pragma once

#include "plot/SVGMarkerHorizontalBar.hpp"

#include <memory>
#include <string>

namespace kelvor {

class LocalParameterBool;
class LocalParameterDouble;
class LocalParameterInt;

// The instrument scope's trigger level on the scope plot, with its hysteresis band below the level for a
// rising edge and above it for a falling one. Dragging it writes the level to the instrument while the
// gesture lasts. Shown while the trigger is on, the show switch is set and the figure shows time.
// Used under the session's lock only.
class SVGMarkerScopeTrigger : public SVGMarkerHorizontalBar {
public:
    // showPath is the figure's show switch; tab the figure's id; levelPath the level in the value axis's
    // unit (the instrument's level, or a KX2 figure's level in volts, whose instrument counts); bandPath
    // the hysteresis in that unit (the figure's, absolute or relative to the trigger source's range).
    SVGMarkerScopeTrigger(std::string elementId, std::string format, std::string parentElementId,
                          const PageServices& pageServices, EventHandlerBase* panHandler, const Limit* x,
                          const Limit* y, std::string showPath, std::string tab, std::string deviceSerial,
                          std::string levelPath, std::string bandPath);

    // Binds the scope's trigger nodes and the figure's switches.
    void init() override;
    void render(ResponseChunk& chunk, ResponseChunkList& chunks) override;
    void dragTo(double level) override;

private:
    const std::string showPath;
    const std::string tab;
    const std::string deviceSerial;
    const std::string levelPath;
    const std::string bandPath;
    std::shared_ptr<LocalParameterBool> show;
    std::shared_ptr<LocalParameterBool> trigEnable;
    std::shared_ptr<LocalParameterInt> scopeMode;
    std::shared_ptr<LocalParameterBool> trigRising;
    std::shared_ptr<LocalParameterBool> trigFalling;
    std::shared_ptr<LocalParameterDouble> trigLevel;
    std::shared_ptr<LocalParameterDouble> trigHysteresis;
};

}  // namespace kelvor
