#include "plot/PNGRenderer.hpp"

#include "plot/SVGData.hpp"

#include <utility>

namespace kelvor {

PNGRenderer::PNGRenderer(std::string elementId, std::string format, std::string parentElementId,
                         SessionContext* sessionContext, EventHandlerBase* panHandler)
    : SVGObject(std::move(elementId), std::move(format), std::move(parentElementId), sessionContext, panHandler) {
    renderOrder = kRenderOrder;
}

void PNGRenderer::render(ResponseChunk& chunk, ResponseChunkList& /*chunks*/) {
    SVGData canvases(chunk, getId(), "replace", false);
}

}  // namespace kelvor
