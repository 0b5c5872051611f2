/*
 * Draws the records of a trigger module's result node and writes them as text, record by record.
 * The result node may hold one of several sample types, so both paths go through withRecordType,
 * which finds the type and calls a generic lambda with the typed node. Drawing also needs the
 * "/history" node, while the export does without it.
 */
#include "figure/SVGWaveTrigger.hpp"

#include "model/ModuleRun.hpp"
#include "model/SessionContext.hpp"
#include "node/Data.hpp"
#include "node/NodeTree.hpp"
#include "plot/SVGPlotBase.hpp"
#include "wave/ConverterToWaveSVG.hpp"
#include "wave/TriggerGridRows.hpp"
#include "wave/TriggerRecords.hpp"

namespace kelvor::impl {
namespace {

// Null for a missing path and for an entry without a node. A node that holds no records is still
// returned.
const qoNode* findResult(DAQNodeTree& tree, const std::string& path) {
    const auto found = tree.find(path);
    return found == tree.end() ? nullptr : found->second.get();
}

// Calls draw with the record node cast to the sample type it holds; nothing for another type.
template <class Draw>
void withRecordType(const qoNode& node, const Draw& draw) {
    // A pointer dynamic_cast gives null on a mismatch, so the types are tried in turn until one
    // fits. The draw argument must compile for all four node types.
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
    // The -1 keeps the marker's last '/': in "/local/trigger/dev1/demods/0/sample" the marker
    // starts at 6, the cut is at 6 + 9 - 1 = 14, and "/dev1/demods/0/sample" remains.
    return found == std::string::npos ? path : path.substr(found + marker.size() - 1);
}

SVGWaveTrigger::SVGWaveTrigger(const std::string& waveId, SVGPlotBase& ownerPlot,
                               const PathSignalPair& waveSignal, ModuleRun& triggerModule)
    : SVGWaveModuleHistory(waveId, ownerPlot, waveSignal, triggerModule) {}

std::string SVGWaveTrigger::moduleNodePath() const {
    return triggerModuleNodePath(signal.path);
}

WaveExtents SVGWaveTrigger::drawShownRecords(std::ostream& out) {
    DAQNodeTree& tree = module.getNodeTree();
    const qoNode* records = findResult(tree, moduleNodePath());
    // A cast of null is null again, so a missing history and one of another type end in the same
    // check.
    const auto* history = dynamic_cast<const qoData<qoWaveProperty>*>(findResult(tree, "/history"));
    if (records == nullptr || history == nullptr) {
        return WaveExtents{};
    }
    return drawWithPen([&](const HistoryPen& pen) {
        const TriggerRecordDrawing drawing{processor, pen.converter, newestRecord};
        // Stays empty when the node has none of the known sample types, because the lambda below
        // is then not called.
        WaveExtents drawn{};
        withRecordType(*records, [&](const auto& node) {
            drawn = renderTriggerRecords(drawing, node, *history, out, pen.histogramLayer, pen.newest);
        });
        return drawn;
    });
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
                    // Written inside the loop, since the next row goes through the same processor.
                    processor.writeText(out);
                });
            }
        });
        return;
    }
    processor.writeText(out);
}

}  // namespace kelvor::impl
