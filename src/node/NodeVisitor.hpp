#pragma once

#include <cstdint>
#include <string>

namespace kelvor {

template <typename T>
class qoData;
struct CoreCounterSample;
struct CoreImpedanceSample;
struct CoreVectorData;
struct CoreAsyncReply;
struct CoreAdvisorWave;
struct CoreSpectrumWave;
struct CoreSweeperWave;
struct qoWaveProperty;
struct qoTreeChanged;
struct qoScopeWave;
struct qoPwaWave;
struct CoreDouble;
struct qoDioSample;
struct qoAuxInSample;
struct qoDemodSample;
struct CoreInteger;

// One operation per node type; a node calls the one of its own type from accept().
class DAQNodeVisitor {
public:
    virtual void visit(qoData<CoreCounterSample>& node) = 0;
    virtual void visit(qoData<CoreImpedanceSample>& node) = 0;
    virtual void visit(qoData<CoreVectorData>& node) = 0;
    virtual void visit(qoData<CoreAsyncReply>& node) = 0;
    virtual void visit(qoData<CoreAdvisorWave>& node) = 0;
    virtual void visit(qoData<CoreSpectrumWave>& node) = 0;
    virtual void visit(qoData<CoreSweeperWave>& node) = 0;
    virtual void visit(qoData<qoWaveProperty>& node) = 0;
    virtual void visit(qoData<qoTreeChanged>& node) = 0;
    virtual void visit(qoData<qoScopeWave>& node) = 0;
    virtual void visit(qoData<qoPwaWave>& node) = 0;
    virtual void visit(qoData<CoreDouble>& node) = 0;
    virtual void visit(qoData<qoDioSample>& node) = 0;
    virtual void visit(qoData<qoAuxInSample>& node) = 0;
    virtual void visit(qoData<qoDemodSample>& node) = 0;
    // Plain 64-bit values: no node type of this program is one.
    virtual void visit(qoData<uint64_t>& node) = 0;
    virtual void visit(qoData<CoreInteger>& node) = 0;
    virtual void visit(qoData<std::string>& node) = 0;
    // A node without data: no node type of this program calls it.
    virtual void visitEmpty() = 0;

protected:
    ~DAQNodeVisitor() = default;
};

}  // namespace kelvor
