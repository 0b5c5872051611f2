#pragma once

#include "plot/SVGObject.hpp"

#include <cstdint>
#include <string>

namespace kelvor {

class Limit;

namespace impl {

// The panel listing the plot's mouse and keyboard shortcuts; one session flag shows or hides all panels.
// Shown, it stands beside the plot area, in the room the plot keeps free for it (reservedWidth), so that it
// hides neither data nor cursor labels; a saved figure leaves it out.
class SVGShortcuts : public SVGObject {
public:
    static constexpr int32_t kRenderOrder = 2220;

    // The width the plot keeps right of its plot area for the panel.
    static int32_t reservedWidth(bool shown);
    bool shown() const;

    // The limits are the plot's, which outlives the panel.
    SVGShortcuts(std::string elementId, std::string format, std::string parentElementId,
                 const PageServices& pageServices, EventHandlerBase* panHandler, const Limit* x,
                 const Limit* y);

    void render(ResponseChunk& chunk, ResponseChunkList& chunks) override;
    void action(CmdParser& command) override;

private:
    const Limit* const xLimit;
    const Limit* const yLimit;
};

}  // namespace impl
}  // namespace kelvor
