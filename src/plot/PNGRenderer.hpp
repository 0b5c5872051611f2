#pragma once

#include "plot/SVGObject.hpp"

#include <cstdint>
#include <string>

namespace kelvor {

// Draws the PNG canvases of the plot's signal groups; with no group list it draws an empty group.
class PNGRenderer : public SVGObject {
public:
    static constexpr int32_t kRenderOrder = 2150;

    PNGRenderer(std::string elementId, std::string format, std::string parentElementId,
                SessionContext* sessionContext, EventHandlerBase* panHandler);
    void render(ResponseChunk& chunk, ResponseChunkList& chunks) override;
};

}  // namespace kelvor
