#pragma once

#include "model/Limit.hpp"
#include "model/PathSignalPair.hpp"
#include "plot/SVGObject.hpp"

#include <cstdint>
#include <ostream>
#include <string>

namespace kelvor {

// The pixels a wave drew along its value axis: what the y "auto" button fits the window to.
using PixelSpan = MinMax<int32_t>;

// What a wave measured while it rendered last.
struct WaveExtents {
    MinMax<double> x;
    MinMax<double> y;
    PixelSpan pixels;
    // Set by a render in the current pass, cleared by the wave's pre-render step.
    bool fresh = false;
};

// One drawn signal of a plot: what the plot core asks of every wave kind.
class SVGWaveBase : public SVGObject {
public:
    using SVGObject::SVGObject;

    virtual bool isVisible() const = 0;
    virtual const PathSignalPair& getSignal() const = 0;
    // The wave's own value range: its label and unit head its export column.
    virtual const Limit& getLimit() const = 0;
    virtual WaveExtents getExtents() const = 0;
    // Display name, a blank and legend label.
    virtual std::string getExportName() const = 0;
    // One line per point of the visible range.
    virtual void exportData(std::ostream& out) const = 0;
    virtual void onMathChanged(bool histogramEnabled) = 0;
};

}  // namespace kelvor
