#pragma once

#include "plot/SVGObject.hpp"

#include <cstdint>
#include <string>

namespace kelvor {

class Limit;

namespace impl {

// The panel listing the plot's mouse and keyboard shortcuts; one session flag shows or hides all panels.
class SVGShortcuts : public SVGObject {
public:
    static constexpr int32_t kRenderOrder = 2220;

    // The limits are the plot's, which outlives the panel.
    SVGShortcuts(std::string elementId, std::string format, std::string parentElementId,
                 const PageServices& pageServices, EventHandlerBase* panHandler, const Limit* x,
                 const Limit* y);

    void render(ResponseChunk& chunk, ResponseChunkList& chunks) override;
    void action(CmdParser& command) override;

private:
    bool shown() const;

    const Limit* const xLimit;
    const Limit* const yLimit;
};

}  // namespace impl
}  // namespace kelvor
