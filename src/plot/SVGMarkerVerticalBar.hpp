#pragma once

#include "plot/SVGMarkerHorizontalBar.hpp"

#include <cstdint>
#include <string>

namespace kelvor {

// A window on the x axis over the full plot height, with lighter zones of edgeWidth at both ends and an
// optional label at its top left. Never draggable. Used under the session's lock only.
class SVGMarkerVerticalBar : public SVGMarkerBase {
public:
    SVGMarkerVerticalBar(std::string elementId, std::string format, std::string parentElementId,
                         const PageServices& pageServices, EventHandlerBase* panHandler, const Limit* x,
                         const Limit* y, std::string label, int32_t labelOffset);

protected:
    // The "replace" fragment of group "<id>gx": empty unless visible and the window and the x axis have
    // finite values and a range to place them on.
    void renderBar(ResponseChunk& chunk, ResponseChunkList& chunks);

    double windowStart = 0.0;
    double windowEnd = 0.0;
    double edgeWidth = 0.0;

private:
    const std::string label;
    const int32_t labelOffset;
};

}  // namespace kelvor
