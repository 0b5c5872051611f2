/*
 * Supplies a response wave with its data, taken from the advisor module's tree and not from the
 * plot's.
 */
#include "figure/SVGWaveBode.hpp"

#include "figure/SVGPlotBode.hpp"
#include "model/ModuleParameters.hpp"
#include "model/SessionContext.hpp"
#include "node/NodeTree.hpp"
#include "plot/SVGPlotBase.hpp"

namespace kelvor::impl {

SVGWaveBode::SVGWaveBode(const std::string& waveId, SVGPlotBase& ownerPlot, const PathSignalPair& waveSignal,
                         ModuleParameters& advisorModule)
    : SVGWaveSequential(waveId, ownerPlot, waveSignal), advisor(advisorModule) {
    takeSignalUnit();
}

qoNode* SVGWaveBode::findNode() const {
    // The tree is searched by the key advisorTreeKey makes from the signal path. A missing, null
    // or empty entry gives nullptr; otherwise the tree keeps ownership of the node.
    DAQNodeTree& tree = advisor.getNodeTree();
    const auto found = tree.find(advisorTreeKey(signal.path));
    return found == tree.end() || !found->second || found->second->empty() ? nullptr : found->second.get();
}

}  // namespace kelvor::impl
