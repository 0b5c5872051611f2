#pragma once

#include "plot/SVGObject.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace kelvor {

class Limit;

// A setting drawn on a plot's own axes over its waves. Markers keep no settings of their own: what they
// show lives in node paths, bound by the concrete kinds. The limits are the plot's, which outlives its
// markers. Used under the session's lock only.
class SVGMarkerBase : public SVGObject {
public:
    static constexpr int32_t kRenderOrder = 2250;

    SVGMarkerBase(std::string elementId, std::string format, std::string parentElementId,
                  const PageServices& pageServices, EventHandlerBase* panHandler, const Limit* x, const Limit* y);

    void pan(int32_t /*dx*/, int32_t /*dy*/, const std::string& /*draggedId*/, double /*velocity*/,
             bool /*live*/) override {}
    virtual void beginDrag() {}
    bool isVisible() const { return visible; }

protected:
    bool visible = false;
    const Limit* const xLimit;
    const Limit* const yLimit;
};

// A level line across the plot with a band around it. A draggable one spans the plot and writes the level
// it is dragged to (dragTo) while the gesture lasts; a fixed one reaches one plot width beyond each side.
class SVGMarkerHorizontalBar : public SVGMarkerBase {
public:
    SVGMarkerHorizontalBar(std::string elementId, std::string format, std::string parentElementId,
                           const PageServices& pageServices, EventHandlerBase* panHandler, const Limit* x,
                           const Limit* y, bool draggable);

    // dy is the whole vertical way since the gesture began; it moves the level in the axis's mapped units,
    // so a log or dB axis moves it by what the axis shows there. A gesture that came back to 0 sends its
    // start level again.
    void pan(int32_t dx, int32_t dy, const std::string& draggedId, double velocity, bool live) override;
    virtual void dragTo(double /*level*/) {}
    bool isDragging() const { return dragging; }
    bool isDraggable() const { return draggable; }

    // The level after a vertical drag of dy pixels from the start level; none when the axis has no finite
    // mapped range or screen to move on, or the level would not be finite.
    static std::optional<double> draggedLevel(const Limit& axis, double startLevel, int32_t dy);

protected:
    // The "replace" fragment of group "<id>gy": empty unless visible. Nothing while a drag goes on.
    void renderBar(ResponseChunk& chunk, ResponseChunkList& chunks);

    double value = 0.0;
    double bandLow = 0.0;
    double bandHigh = 0.0;

private:
    const bool draggable;
    bool dragging = false;
    bool movedInGesture = false;
    double dragStartValue = 0.0;
};

}  // namespace kelvor
