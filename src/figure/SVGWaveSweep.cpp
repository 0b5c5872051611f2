/*
 * Draws the sweeps of a module's result node and exports them as text. Drawing and the choice of a
 * reference both need two nodes of the module's tree, the sweeps and "/history"; the export needs
 * the sweeps alone. The chosen reference stays in the wave, and the next drawing hands it to the
 * renderer with the processor and the curves.
 */
#include "figure/SVGWaveSweep.hpp"

#include "model/ModuleRun.hpp"
#include "model/SessionContext.hpp"
#include "node/Data.hpp"
#include "node/NodeTree.hpp"
#include "plot/SVGPlotBase.hpp"
#include "wave/ConverterToWaveSVG.hpp"
#include "wave/SweeperHistory.hpp"

namespace kelvor::impl {
namespace {

// Null for a missing path, an entry without a node, an empty node and a node of another type, so
// one null check covers all four.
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
    : SVGWaveModuleHistory(waveId, ownerPlot, waveSignal, sweepModule) {}

std::string SVGWaveSweep::moduleNodePath() const {
    return sweeperModuleNodePath(signal.path);
}

void SVGWaveSweep::selectReference(uint64_t historyId) {
    // Cleared first, so that a missing node leaves no reference instead of the previous one.
    referenceRecord = CoreSweeperWave();
    DAQNodeTree& tree = module.getNodeTree();
    const auto* sweeps = findNode<CoreSweeperWave>(tree, moduleNodePath());
    const auto* history = findNode<qoWaveProperty>(tree, "/history");
    if (sweeps != nullptr && history != nullptr) {
        referenceRecord = selectSweeperReference(*sweeps, *history, historyId);
    }
    markChanged();
}

WaveExtents SVGWaveSweep::drawShownRecords(std::ostream& out) {
    DAQNodeTree& tree = module.getNodeTree();
    const auto* sweeps = findNode<CoreSweeperWave>(tree, moduleNodePath());
    const auto* history = findNode<qoWaveProperty>(tree, "/history");
    if (sweeps == nullptr || history == nullptr) {
        return WaveExtents{};
    }
    // The lambda refers to locals of this call, so it must not be kept after drawWithPen returns.
    return drawWithPen([&](const HistoryPen& pen) {
        const SweeperDrawing drawing{processor, pen.converter, referenceRecord, curves};
        return renderSweeperHistory(drawing, *sweeps, *history, out, pen.histogramLayer, pen.newest);
    });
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
