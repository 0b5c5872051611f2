#pragma once

#include "node/NodeVisitor.hpp"

#include <ostream>

namespace kelvor {

// Writes the newest value of a node as plain text: doubles "%0.12g", integers "%lld", texts unchanged,
// auxiliary inputs "%0.6f, %0.6f". Nodes without data and the sample types that have no single value
// (demodulator, counter, impedance, vectors, waves other than the PWA's frequency) write nothing.
class ConverterToPlainNumeric final : public DAQNodeVisitor {
public:
    explicit ConverterToPlainNumeric(std::ostream& output) : out(&output) {}

    void visit(qoData<CoreCounterSample>& /*node*/) override {}
    void visit(qoData<CoreImpedanceSample>& /*node*/) override {}
    void visit(qoData<CoreVectorData>& /*node*/) override {}
    void visit(qoData<CoreAsyncReply>& /*node*/) override {}
    void visit(qoData<CoreAdvisorWave>& /*node*/) override {}
    void visit(qoData<CoreSpectrumWave>& /*node*/) override {}
    void visit(qoData<CoreSweeperWave>& /*node*/) override {}
    void visit(qoData<qoWaveProperty>& /*node*/) override {}
    void visit(qoData<qoTreeChanged>& /*node*/) override {}
    void visit(qoData<qoScopeWave>& /*node*/) override {}
    void visit(qoData<qoPwaWave>& node) override;
    void visit(qoData<CoreDouble>& node) override;
    void visit(qoData<qoDioSample>& node) override;
    void visit(qoData<qoAuxInSample>& node) override;
    void visit(qoData<qoDemodSample>& /*node*/) override {}
    // No node of this program holds plain 64-bit values.
    void visit(qoData<uint64_t>& /*node*/) override {}
    void visit(qoData<CoreInteger>& node) override;
    void visit(qoData<std::string>& node) override;
    void visitEmpty() override;

private:
    std::ostream* out;
};

}  // namespace kelvor
