#pragma once

#include "figure/SVGWaveOwnAxis.hpp"
#include "wave/SweeperHistory.hpp"

#include <functional>
#include <ostream>
#include <string>

namespace kelvor {

class ModuleRun;

namespace impl {

// One signal of a module figure whose history list picks the records drawn (sweeps, trigger records): each
// render replaces the wave's SVG with the shown records of the module's results, then its children. The
// math values and the clamping follow the newest record drawn. Used under the session's lock only.
class SVGWaveModuleHistory : public SVGWaveOwnAxis {
public:
    void startPlotVisit() override;
    void render(ResponseChunk& chunk, ResponseChunkList& chunks) override;

protected:
    // What the shown records are drawn with.
    struct HistoryPen {
        // The wave's signal: which values of a record are drawn.
        const ConverterToWaveSVG& converter;
        // None where the plot has no canvas for the signal.
        const SweeperHistogramLayer* histogramLayer;
        const NewestSweepHandler& newest;
    };

    // The plot and the module outlive the wave; the wave takes a copy of the plot's y range and the
    // signal's unit.
    SVGWaveModuleHistory(const std::string& waveId, SVGPlotBase& plot, const PathSignalPair& waveSignal,
                         ModuleRun& module);

    // Draws the module's shown records to out; no extents where its results hold none.
    virtual WaveExtents drawShownRecords(std::ostream& out) = 0;
    // Calls draw with the processor limited to the plot's x axis and the wave's own; nothing where the
    // session has no signal properties.
    WaveExtents drawWithPen(const std::function<WaveExtents(const HistoryPen&)>& draw);

    ModuleRun& module;
};

}  // namespace impl
}  // namespace kelvor
