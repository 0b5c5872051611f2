#include "figure/SVGWaveBode.hpp"

#include "figure/SVGPlotBode.hpp"
#include "model/Device.hpp"
#include "model/ModuleParameters.hpp"
#include "model/SessionContext.hpp"
#include "model/SignalAxis.hpp"
#include "node/NodeTree.hpp"
#include "plot/SVGData.hpp"
#include "plot/SVGPlotBase.hpp"
#include "ui/ResponseChunk.hpp"
#include "wave/ConverterToWaveSVG.hpp"

namespace kelvor::impl {

SVGWaveBode::SVGWaveBode(const std::string& waveId, SVGPlotBase& ownerPlot, const PathSignalPair& waveSignal,
                         ModuleParameters& advisorModule)
    : SVGWaveMathBase(waveId, ownerPlot, waveSignal), advisor(advisorModule), own(ownerPlot.getYLimit()) {
    own.setChangeCallback(nullptr);
    takeSignalUnit();
}

void SVGWaveBode::takeSignalUnit() {
    if (!page().rules.signalProps || signal.signal.empty()) {
        return;
    }
    takeSignalAxis(own, *page().rules.signalProps, plot.instrument().device.getUnitCalculator().get(), signal,
                   SignalAxisRange::keep);
}

void SVGWaveBode::onSignalUnitChanged() {
    takeSignalUnit();
    plot.updateGroupLimit(own, signal);
    markChanged();
}

void SVGWaveBode::setXLimit(const Limit& /*limit*/, bool /*all*/) {
    markChanged();
}

void SVGWaveBode::setYLimit(const Limit& limit, bool all) {
    if (all) {
        own.setScreenGeometryAndLimits(limit);
    } else {
        own.setScreenGeometry(limit);
    }
    markChanged();
}

bool SVGWaveBode::convert() const {
    DAQNodeTree& tree = advisor.getNodeTree();
    const auto found = tree.find(advisorTreeKey(signal.path));
    if (found == tree.end() || !found->second || found->second->empty() || !page().rules.signalProps) {
        return false;
    }
    processor.setLimits(plot.getXLimit(), own);
    ConverterToWaveSVG converter(signal, *page().rules.signalProps);
    converter.processor = &processor;
    found->second->accept(converter);
    return true;
}

void SVGWaveBode::render(ResponseChunk& chunk, ResponseChunkList& chunks) {
    extents = WaveExtents{};
    {
        SVGData data(chunk, getId(), "replace", false);
        if (convert()) {
            processor.render(data.stream());
            mergeExtent(extents.x, processor.xDataRange);
            MinMax<double> y = processor.yDataRange;
            if (y.valid) {
                y.min *= processor.mapping.yScale;
                y.max *= processor.mapping.yScale;
            }
            mergeExtent(extents.y, y);
            mergeExtent(extents.pixels, processor.drawnYRange);
            updateMathValues(processor);
            updateClamping(processor.drawnYRange);
        }
        extents.fresh = true;
        renderChildren(chunk, chunks);
    }
}

void SVGWaveBode::exportData(std::ostream& out) const {
    if (convert()) {
        processor.writeText(out);
    }
}

}  // namespace kelvor::impl
