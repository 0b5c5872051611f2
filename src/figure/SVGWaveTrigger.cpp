#include "figure/SVGWaveTrigger.hpp"

#include "model/ModuleRun.hpp"
#include "model/SessionContext.hpp"
#include "node/Data.hpp"
#include "node/NodeTree.hpp"
#include "plot/PNGCanvas.hpp"
#include "plot/SVGData.hpp"
#include "plot/SVGPlotBase.hpp"
#include "ui/ResponseChunk.hpp"
#include "wave/ConverterToWaveSVG.hpp"
#include "wave/TriggerGridRows.hpp"
#include "wave/TriggerRecords.hpp"

#include <optional>

namespace kelvor::impl {
namespace {

const qoNode* findResult(DAQNodeTree& tree, const std::string& path) {
    const auto found = tree.find(path);
    return found == tree.end() ? nullptr : found->second.get();
}

// Calls draw with the record node cast to the sample type it holds; nothing for another type.
template <class Draw>
void withRecordType(const qoNode& node, const Draw& draw) {
    if (const auto* demod = dynamic_cast<const qoData<qoDemodSample>*>(&node)) {
        draw(*demod);
    } else if (const auto* counter = dynamic_cast<const qoData<CoreCounterSample>*>(&node)) {
        draw(*counter);
    } else if (const auto* value = dynamic_cast<const qoData<CoreDouble>*>(&node)) {
        draw(*value);
    } else if (const auto* impedance = dynamic_cast<const qoData<CoreImpedanceSample>*>(&node)) {
        draw(*impedance);
    }
}

}  // namespace

std::string triggerModuleNodePath(const std::string& path) {
    static const std::string marker = "/trigger/";
    const std::size_t found = path.find(marker);
    return found == std::string::npos ? path : path.substr(found + marker.size() - 1);
}

SVGWaveTrigger::SVGWaveTrigger(const std::string& waveId, SVGPlotBase& ownerPlot,
                               const PathSignalPair& waveSignal, ModuleRun& triggerModule)
    : SVGWaveOwnAxis(waveId, ownerPlot, waveSignal), module(triggerModule) {
    takeSignalUnit();
}

std::string SVGWaveTrigger::moduleNodePath() const {
    return triggerModuleNodePath(signal.path);
}

void SVGWaveTrigger::preRender(ResponseChunk& /*chunk*/, ResponseChunkList& /*chunks*/) {
    extents.fresh = false;
}

void SVGWaveTrigger::render(ResponseChunk& chunk, ResponseChunkList& chunks) {
    extents = WaveExtents{};
    {
        SVGData data(chunk, getId(), "replace", false);
        DAQNodeTree& tree = module.getNodeTree();
        const qoNode* records = findResult(tree, moduleNodePath());
        const auto* history = dynamic_cast<const qoData<qoWaveProperty>*>(findResult(tree, "/history"));
        if (records != nullptr && history != nullptr && page().rules.signalProps) {
            processor.setLimits(plot.getXLimit(), own);
            const ConverterToWaveSVG converter(signal, *page().rules.signalProps);
            const std::shared_ptr<PNGCanvas> canvas = plot.getLimitsForSignal(signal);
            std::optional<SweeperHistogramLayer> layer;
            if (canvas) {
                layer.emplace(SweeperHistogramLayer{*canvas, getId(), processor.settings.histogramEnabled});
            }
            const TriggerRecordDrawing drawing{processor, converter, newestRecord};
            withRecordType(*records, [&](const auto& node) {
                extents =
                    renderTriggerRecords(drawing, node, *history, data.stream(), layer ? &*layer : nullptr,
                                         [this](DataProcessorStatsBase& newest) {
                                             updateMathValues(newest);
                                             updateClamping(newest.drawnYRange);
                                         });
            });
        }
        extents.fresh = true;
        renderChildren(chunk, chunks);
    }
}

void SVGWaveTrigger::exportData(std::ostream& out) const {
    const qoNode* records = findResult(module.getNodeTree(), moduleNodePath());
    if (records != nullptr && page().rules.signalProps) {
        processor.setLimits(plot.getXLimit(), own);
        ConverterToWaveSVG converter(signal, *page().rules.signalProps);
        converter.processor = &processor;
        withRecordType(*records, [&](const auto& node) {
            for (const auto& record : node.chunks) {
                // Each record's times, and each grid row's, count from its own trigger, which the line before
                // them gives.
                forEachRecordRow(*record, [&](const auto& row) {
                    out << "% trigger " << row.trigger << "\r\n";
                    processor.xOrigin = row.trigger;
                    converter.convertTriggerChunk(row, node.clockBase);
                    processor.writeText(out);
                });
            }
        });
        return;
    }
    processor.writeText(out);
}

}  // namespace kelvor::impl
