/*
 * Renders the shown records of a module, with the drawing itself left to subclasses. render calls
 * their drawShownRecords, which can use drawWithPen to get a processor with its limits set and a
 * pen to draw with. The resulting extents count as fresh until the next startPlotVisit.
 */
#include "figure/SVGWaveModuleHistory.hpp"

#include "model/SessionContext.hpp"
#include "plot/PNGCanvas.hpp"
#include "plot/SVGData.hpp"
#include "plot/SVGPlotBase.hpp"
#include "ui/ResponseChunk.hpp"

#include <memory>
#include <optional>

namespace kelvor::impl {

SVGWaveModuleHistory::SVGWaveModuleHistory(const std::string& waveId, SVGPlotBase& ownerPlot,
                                           const PathSignalPair& waveSignal, ModuleRun& resultModule)
    : SVGWaveOwnAxis(waveId, ownerPlot, waveSignal), module(resultModule) {
    takeSignalUnit();
}

void SVGWaveModuleHistory::startPlotVisit() {
    // Fresh for one pass only: the plot reads it after each of its visits, drawn or not.
    extents.fresh = false;
}

void SVGWaveModuleHistory::render(ResponseChunk& chunk, ResponseChunkList& chunks) {
    extents = WaveExtents{};
    {
        SVGData data(chunk, getId(), "replace", false);
        extents = drawShownRecords(data.stream());
        // Set after the assignment above, which overwrites the whole struct, including this flag.
        extents.fresh = true;
        // Kept inside the block so that the children are written before data is destroyed.
        renderChildren(chunk, chunks);
    }
}

WaveExtents SVGWaveModuleHistory::drawWithPen(const std::function<WaveExtents(const HistoryPen&)>& draw) {
    if (!page().rules.signalProps) {
        return WaveExtents{};
    }
    DataProcessorBase& processor = getProcessor();
    processor.setLimits(plot.getXLimit(), own);
    const ConverterToWaveSVG converter(signal, *page().rules.signalProps);
    const std::shared_ptr<PNGCanvas> canvas = plot.getLimitsForSignal(signal);
    // The pen refers to this layer, the converter and the handler, all locals of this call, so
    // draw must not keep the pen after it returns.
    std::optional<SweeperHistogramLayer> layer;
    if (canvas) {
        layer.emplace(SweeperHistogramLayer{*canvas, getId(), processor.settings.histogramEnabled});
    }
    // The math values and the clamping come from the processor passed to the handler, not from the
    // wave's own member.
    const NewestSweepHandler newest = [this](DataProcessorStatsBase& newestProcessor) {
        updateMathValues(newestProcessor);
        updateClamping(newestProcessor.drawnYRange);
    };
    return draw(HistoryPen{converter, layer ? &*layer : nullptr, newest});
}

}  // namespace kelvor::impl
