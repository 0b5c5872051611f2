#pragma once

#include <string>
#include <vector>

#include "datafile/MATElements.hpp"
#include "datafile/PathTree.hpp"
#include "node/NodeTree.hpp"
#include "node/NodeVisitor.hpp"

namespace kelvor {

// Turns one node into its MAT element: the last chunk's layout, or with the node's flag set a 1 x n cell
// of all chunks. Value nodes (double, integer, text, 64-bit) write their held last value when the last
// chunk is empty.
class MATVisitor : public DAQNodeVisitor {
public:
    void visit(qoData<CoreCounterSample>& node) override;
    void visit(qoData<CoreImpedanceSample>& node) override;
    void visit(qoData<CoreVectorData>& node) override;
    void visit(qoData<CoreAsyncReply>& node) override;
    void visit(qoData<CoreAdvisorWave>& node) override;
    void visit(qoData<CoreSpectrumWave>& node) override;
    void visit(qoData<CoreSweeperWave>& node) override;
    void visit(qoData<qoWaveProperty>& node) override;
    void visit(qoData<qoTreeChanged>& node) override;
    void visit(qoData<qoScopeWave>& node) override;
    void visit(qoData<qoPwaWave>& node) override;
    void visit(qoData<CoreDouble>& node) override;
    void visit(qoData<qoDioSample>& node) override;
    void visit(qoData<qoAuxInSample>& node) override;
    void visit(qoData<qoDemodSample>& node) override;
    void visit(qoData<uint64_t>& node) override;
    void visit(qoData<CoreInteger>& node) override;
    void visit(qoData<std::string>& node) override;
    void visitEmpty() override;

    MATBasePtr result;
};

// A tree node with fields becomes a 1 x m struct (m its largest field), a leaf its node's element.
MATBasePtr toMATElement(const PathTree& tree);

// The element a MAT file holds for the tree: every node, or only the listed paths.
MATBasePtr createRootElement(const DAQNodeTree& tree);
MATBasePtr createRootElement(const DAQNodeTree& tree, const std::vector<std::string>& paths);

}  // namespace kelvor
