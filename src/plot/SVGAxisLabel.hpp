#pragma once

#include "plot/SVGObject.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace kelvor {

class LocalParameterBool;
class SVGPlotBase;

namespace impl {

// The legend of a plot: a row per active signal with colour, name and clamping indicator. It reads what it
// shows from its plot (its parent) at render time; a click on a row selects that wave.
class SVGAxisLabel : public SVGObject {
public:
    static constexpr int32_t kRenderOrder = 2500;

    SVGAxisLabel(std::string elementId, std::string format, std::string parentElementId,
                 const PageServices& pageServices, EventHandlerBase* panHandler);

    void init() override;
    void render(ResponseChunk& chunk, ResponseChunkList& chunks) override;
    void action(CmdParser& command) override;
    void moveBy(int32_t dx, int32_t dy);
    void onChangeUpdate(const std::string& path);
    // The state a wave published under "/local/<plot>/waveclamping<key>"; 0 when none did.
    int32_t clampingState(const std::string& waveKey) const;
    static std::string clampingClass(int32_t state);

    int32_t getOffsetX() const { return offsetX; }
    int32_t getOffsetY() const { return offsetY; }

private:
    std::shared_ptr<SVGPlotBase> findPlot() const;
    void writeLegend(ResponseChunk& chunk, SVGPlotBase& plot);
    void sendClampingUpdate(ResponseChunk& chunk, SVGPlotBase& plot);

    int32_t offsetX = 180;
    int32_t offsetY = 40;
    bool refreshClamping = false;
    // Wave key to the clamping state sent with the last full legend.
    std::map<std::string, int32_t> clampingStates;
    std::shared_ptr<LocalParameterBool> updateParam;
};

}  // namespace impl

}  // namespace kelvor
