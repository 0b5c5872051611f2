#pragma once

#include "plot/SVGObject.hpp"

#include <cstdint>
#include <ostream>
#include <string>

namespace kelvor {

class Limit;

namespace impl {

// The panel listing the plot's mouse and keyboard shortcuts; one session flag shows or hides all panels.
// Shown, it stands beside the plot area, in the room the plot keeps free for it (reservedWidth), so that it
// hides neither data nor cursor labels; a plot too narrow to give up that room has it folded into a badge in
// the margin left of its area's top, which shows the panel while the pointer rests on it. A saved figure leaves it out.
class SVGShortcuts : public SVGObject {
public:
    static constexpr int32_t kRenderOrder = 2220;

    // The width a plot this wide keeps right of its plot area for the panel: none for a hidden panel or when
    // the plot would keep less than kNarrowestPlotBeside beside it.
    static int32_t reservedWidth(bool shown, int32_t plotWidth);
    static constexpr int32_t kNarrowestPlotBeside = 800;
    bool shown() const;
    // Beside the plot area (in the room reserved for it) or folded beside its top left corner.
    void placeBeside(bool beside);

    // The limits are the plot's, which outlives the panel.
    SVGShortcuts(std::string elementId, std::string format, std::string parentElementId,
                 const PageServices& pageServices, EventHandlerBase* panHandler, const Limit* x,
                 const Limit* y);

    void render(ResponseChunk& chunk, ResponseChunkList& chunks) override;
    void action(CmdParser& command) override;

private:
    void renderPanel(std::ostream& out, int32_t width) const;

    const Limit* const xLimit;
    const Limit* const yLimit;
    // Under the session's lock, as every element.
    bool beside = true;
};

}  // namespace impl
}  // namespace kelvor
