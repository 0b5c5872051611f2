#include "figure/SVGWaveSweep.hpp"

#include "model/ModuleRun.hpp"
#include "model/SessionContext.hpp"
#include "node/Data.hpp"
#include "node/NodeTree.hpp"
#include "plot/PNGCanvas.hpp"
#include "plot/SVGData.hpp"
#include "plot/SVGPlotBase.hpp"
#include "ui/ResponseChunk.hpp"
#include "wave/ConverterToWaveSVG.hpp"
#include "wave/SweeperHistory.hpp"

#include <optional>

namespace kelvor::impl {
namespace {

template <class T>
qoData<T>* findNode(DAQNodeTree& tree, const std::string& path) {
    const auto found = tree.find(path);
    if (found == tree.end() || !found->second || found->second->empty()) {
        return nullptr;
    }
    return dynamic_cast<qoData<T>*>(found->second.get());
}

}  // namespace

SVGWaveSweep::SVGWaveSweep(const std::string& waveId, SVGPlotBase& ownerPlot,
                           const PathSignalPair& waveSignal, ModuleRun& sweepModule)
    : SVGWaveOwnAxis(waveId, ownerPlot, waveSignal), module(sweepModule) {
    takeSignalUnit();
}

std::string SVGWaveSweep::moduleNodePath() const {
    return sweeperModuleNodePath(signal.path);
}

void SVGWaveSweep::selectReference(uint64_t historyId) {
    referenceRecord = CoreSweeperWave();
    DAQNodeTree& tree = module.getNodeTree();
    const auto* sweeps = findNode<CoreSweeperWave>(tree, moduleNodePath());
    const auto* history = findNode<qoWaveProperty>(tree, "/history");
    if (sweeps != nullptr && history != nullptr) {
        referenceRecord = selectSweeperReference(*sweeps, *history, historyId);
    }
    markChanged();
}

void SVGWaveSweep::preRender(ResponseChunk& /*chunk*/, ResponseChunkList& /*chunks*/) {
    extents.fresh = false;
}

void SVGWaveSweep::render(ResponseChunk& chunk, ResponseChunkList& chunks) {
    extents = WaveExtents{};
    {
        SVGData data(chunk, getId(), "replace", false);
        DAQNodeTree& tree = module.getNodeTree();
        const auto* sweeps = findNode<CoreSweeperWave>(tree, moduleNodePath());
        const auto* history = findNode<qoWaveProperty>(tree, "/history");
        if (sweeps != nullptr && history != nullptr && page().rules.signalProps) {
            processor.setLimits(plot.getXLimit(), own);
            const ConverterToWaveSVG converter(signal, *page().rules.signalProps);
            const std::shared_ptr<PNGCanvas> canvas = plot.getLimitsForSignal(signal);
            std::optional<SweeperHistogramLayer> layer;
            if (canvas) {
                layer.emplace(SweeperHistogramLayer{*canvas, getId(), processor.settings.histogramEnabled});
            }
            const SweeperDrawing drawing{processor, converter, referenceRecord};
            extents = renderSweeperHistory(drawing, *sweeps, *history, data.stream(),
                                           layer ? &*layer : nullptr, [this](DataProcessorStatsBase& newest) {
                                               updateMathValues(newest);
                                               updateClamping(newest.drawnYRange);
                                           });
        }
        extents.fresh = true;
        renderChildren(chunk, chunks);
    }
}

void SVGWaveSweep::exportData(std::ostream& out) const {
    auto* sweeps = findNode<CoreSweeperWave>(module.getNodeTree(), moduleNodePath());
    if (sweeps == nullptr || !page().rules.signalProps) {
        return;
    }
    processor.setLimits(plot.getXLimit(), own);
    ConverterToWaveSVG converter(signal, *page().rules.signalProps);
    converter.processor = &processor;
    sweeps->accept(converter);
    processor.writeText(out);
}

}  // namespace kelvor::impl
