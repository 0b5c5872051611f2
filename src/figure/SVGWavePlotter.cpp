/*
 * Draws a streamed signal over the plot's time axis. convert moves the node's samples into the
 * processor; render then writes the curve, histogram and markers from it and leaves the extents
 * for the plot to read. The run flag bound in init holds back redraws for new data, while changes
 * of limits or time stamp still mark the wave as changed.
 */
#include "figure/SVGWavePlotter.hpp"

#include "model/LocalParameters.hpp"
#include "model/ReplaceParams.hpp"
#include "model/SessionContext.hpp"
#include "node/Node.hpp"
#include "node/NodeTree.hpp"
#include "plot/PNGCanvas.hpp"
#include "plot/SVGData.hpp"
#include "plot/SVGPlotBase.hpp"
#include "ui/ResponseChunk.hpp"
#include "wave/ConverterToWaveSVG.hpp"

namespace kelvor::impl {

SVGWavePlotter::SVGWavePlotter(const std::string& waveId, SVGPlotBase& ownerPlot,
                               const PathSignalPair& waveSignal)
    : SVGWaveOwnAxis(waveId, ownerPlot, waveSignal) {
    takeSignalUnit();
}

void SVGWavePlotter::init() {
    SVGWaveMathBase::init();
    const ReplaceParamMap placeholders("tab", plot.getParentId());
    // For a parent id "plot1" the path becomes "/local/plot1/run".
    createLocalParameter(run, replaceParams(placeholders, "/local/$tab$/run"), true);
}

void SVGWavePlotter::handleChange(const std::string& path) {
    // Before init there is no flag and changes pass through. While the flag is false a change is
    // dropped here, not stored for later.
    if (!run || run->get()) {
        HTMLObjectBase::handleChange(path);
    }
}

void SVGWavePlotter::setLatestTimestamp(uint64_t timestamp) {
    moveTimeOrigin(processor, timestamp);
    latestTimestamp = timestamp;
    markChanged();
}

bool SVGWavePlotter::convert() const {
    DAQNodeTree* tree = plot.getNodeTree();
    if (tree == nullptr || !page().rules.signalProps) {
        return false;
    }
    const auto found = tree->find(signal.path);
    if (found == tree->end() || !found->second || found->second->empty()) {
        return false;
    }
    // Set before the node is visited, so the samples meet the current ranges.
    processor.setLimits(plot.getXLimit(), own);
    ConverterToWaveSVG converter(signal, *page().rules.signalProps);
    converter.processor = &processor;
    found->second->accept(converter);
    return true;
}

void SVGWavePlotter::startPlotVisit() {
    // Fresh for one pass only: the plot reads it after each of its visits, drawn or not.
    extents.fresh = false;
}

void SVGWavePlotter::render(ResponseChunk& chunk, ResponseChunkList& chunks) {
    extents = WaveExtents{};
    // Opened before convert, so a wave without data still replaces its old drawing, with nothing
    // but its children.
    SVGData data(chunk, getId(), "replace", false);
    if (convert()) {
        std::ostream& out = data.stream();
        processor.render(out);
        if (processor.yDataRange.valid) {
            const double scale = processor.mapping.yScale;
            const double a = processor.yDataRange.min * scale;
            const double b = processor.yDataRange.max * scale;
            // A negative scale swaps the ends: data from 1 to 3 with scale -2 gives -2 and -6,
            // stored as min -6 and max -2.
            extents.y = MinMax<double>{true, std::min(a, b), std::max(a, b)};
        }
        extents.pixels = processor.drawnYRange;
        renderHistogramImage();
        // The math is brought up to date before the markers and math values that show it.
        processor.updateMath();
        processor.renderPeakMarkers(out);
        processor.renderStatisticsMarkers(out);
        updateMathValues();
        updateClamping();
    }
    extents.fresh = true;
    renderChildren(chunk, chunks);
}

void SVGWavePlotter::renderHistogramImage() {
    const bool enabled = processor.settings.histogramEnabled;
    // After the histogram is switched off, one more render gets past this check, because
    // histogramShown is still true, and passes false to selectLayer. The flag is then cleared and
    // later renders return here.
    if (!enabled && !histogramShown) {
        return;
    }
    if (const std::shared_ptr<PNGCanvas> canvas = plot.getLimitsForSignal(signal)) {
        processor.renderHistogram(canvas->selectLayer(PNGCanvas::kHistogramImage, getId(), enabled));
    }
    histogramShown = enabled;
}

void SVGWavePlotter::exportData(std::ostream& out) const {
    // Converts first, so the export includes samples that arrived since the last render; without
    // data nothing is written.
    if (convert()) {
        processor.writeText(out);
    }
}

}  // namespace kelvor::impl
