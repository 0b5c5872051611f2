#pragma once

#include "plot/SVGObject.hpp"

namespace kelvor {

class Limit;

// The invisible rectangle over the plot area that carries the plot's pan handler: double clicks, drags,
// touches and gestures on the plot go to the plot with all its pan targets.
class SVGGlobalPanHandler : public SVGObject {
public:
    static constexpr int32_t kRenderOrder = 2200;

    // The limits and the handler belong to the plot, which outlives this object.
    SVGGlobalPanHandler(std::string elementId, std::string elementFormat, std::string parentElementId,
                        const PageServices& pageServices, EventHandlerBase* plotHandler, const Limit* x,
                        const Limit* y);

    void render(ResponseChunk& chunk, ResponseChunkList& chunks) override;

private:
    const Limit* const xLimit;
    const Limit* const yLimit;
};

}  // namespace kelvor
