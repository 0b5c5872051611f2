/*
 * Draws a wave from one node's record and writes the same data as text. Both render and exportData
 * go through convert, which refills the shared mutable processor under the plot's x limit and the
 * wave's own y limit. When convert returns false, neither of them reads the processor, so what an
 * earlier call left there is not output.
 */
#include "figure/SVGWaveSequential.hpp"

#include "model/SessionContext.hpp"
#include "node/Node.hpp"
#include "plot/SVGData.hpp"
#include "plot/SVGPlotBase.hpp"
#include "ui/ResponseChunk.hpp"
#include "wave/ConverterToWaveSVG.hpp"

namespace kelvor::impl {

SVGWaveSequential::SVGWaveSequential(const std::string& waveId, SVGPlotBase& ownerPlot,
                                     const PathSignalPair& waveSignal)
    : SVGWaveOwnAxis(waveId, ownerPlot, waveSignal) {}

bool SVGWaveSequential::convert() const {
    qoNode* node = findNode();
    if (node == nullptr || !page().rules.signalProps) {
        return false;
    }
    processor.setLimits(plot.getXLimit(), own);
    ConverterToWaveSVG converter(signal, *page().rules.signalProps);
    converter.processor = &processor;
    node->accept(converter);
    return true;
}

void SVGWaveSequential::render(ResponseChunk& chunk, ResponseChunkList& chunks) {
    extents = WaveExtents{};
    {
        SVGData data(chunk, getId(), "replace", false);
        if (convert()) {
            processor.render(data.stream());
            mergeDrawnExtents(extents, processor);
            updateMathValues(processor);
            updateClamping(processor.drawnYRange);
        }
        // Set even when convert failed: the extents are then empty, but still count as fresh.
        extents.fresh = true;
        renderChildren(chunk, chunks);
    }
}

void SVGWaveSequential::exportData(std::ostream& out) const {
    if (convert()) {
        processor.writeText(out);
    }
}

}  // namespace kelvor::impl
