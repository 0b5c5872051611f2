/*
 * Looks up the wave's node by signal path in the plot's tree.
 */
#include "figure/SVGWaveOutPWA.hpp"

#include "node/NodeTree.hpp"
#include "plot/SVGPlotBase.hpp"

namespace kelvor::impl {

qoNode* SVGWaveOutPWA::findNode() const {
    DAQNodeTree* tree = plot.getNodeTree();
    if (tree == nullptr) {
        return nullptr;
    }
    const auto found = tree->find(signal.path);
    // A null or empty entry counts as missing, so callers never get a node without data.
    return found == tree->end() || !found->second || found->second->empty() ? nullptr : found->second.get();
}

}  // namespace kelvor::impl
