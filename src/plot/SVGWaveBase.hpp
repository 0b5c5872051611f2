#pragma once

#include "base/PathSignalPair.hpp"
#include "model/Limit.hpp"
#include "plot/DataProcessorParameters.hpp"
#include "plot/SVGObject.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <ostream>
#include <string>

namespace kelvor {

struct RGBAColor;

// Widens the extent to take in another. An invalid one adds nothing, and neither does one that is not
// finite: one wave without a usable extent must not keep the others from scaling the axis.
template <class T>
void mergeExtent(MinMax<T>& extent, const MinMax<T>& other) {
    if (!other.valid || !std::isfinite(static_cast<double>(other.min)) ||
        !std::isfinite(static_cast<double>(other.max))) {
        return;
    }
    if (!extent.valid) {
        extent = other;
        return;
    }
    extent.min = std::min(extent.min, other.min);
    extent.max = std::max(extent.max, other.max);
}

// The pixels a wave drew along its value axis: what the y "auto" button fits the window to.
using PixelSpan = MinMax<int32_t>;

// What a wave measured while it rendered last.
struct WaveExtents {
    MinMax<double> x;
    MinMax<double> y;
    PixelSpan pixels;
    // Set by a render in the current pass; a wave whose extents count once clears it when its plot's visit
    // begins (startPlotVisit).
    bool fresh = false;
};

// Takes in what a wave processor drew last: its data ranges (the values in the unit the axis shows) and its
// pixels.
template <class Processor>
void mergeDrawnExtents(WaveExtents& extents, const Processor& processor) {
    mergeExtent(extents.x, processor.xDataRange);
    if (processor.yDataRange.valid) {
        const double a = processor.yDataRange.min * processor.mapping.yScale;
        const double b = processor.yDataRange.max * processor.mapping.yScale;
        mergeExtent(extents.y, MinMax<double>{true, std::min(a, b), std::max(a, b)});
    }
    mergeExtent(extents.pixels, processor.drawnYRange);
}

// One drawn signal of a plot: what the plot core asks of every wave kind.
class SVGWaveBase : public SVGObject {
public:
    using SVGObject::SVGObject;

    virtual bool isVisible() const = 0;
    // Equal to the active flag of the wave's signal; set by the plot.
    virtual void setVisible(bool visible) = 0;
    virtual const PathSignalPair& getSignal() const = 0;
    // The wave's own value range: its label and unit head its export column.
    virtual const Limit& getLimit() const = 0;
    virtual WaveExtents getExtents() const = 0;
    // The plot's visit begins, before any of its waves renders: a wave whose extents are fresh for the pass
    // it drew in forgets them here, so that it needs no visit of its own on a pass that changes nothing.
    virtual void startPlotVisit() {}
    // Display name, a blank and legend label.
    virtual std::string getExportName() const = 0;
    // One line per point of the visible range.
    virtual void exportData(std::ostream& out) const = 0;
    virtual void onMathChanged(bool histogramEnabled) = 0;
    virtual void setDisplaySettings(const PlotDisplaySettings& settings) = 0;
    // The drawing colour; the opacity tells a wave of the selected group from the others.
    virtual void setColour(const RGBAColor& colour) = 0;
    // The plot's range of an axis changed. With all the wave takes the range, window, mapping and screen
    // geometry; otherwise (its group keeps a range of its own) only the screen geometry.
    virtual void setXLimit(const Limit& limit, bool all) = 0;
    virtual void setYLimit(const Limit& limit, bool all) = 0;
};

}  // namespace kelvor
