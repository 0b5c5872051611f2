#pragma once

#include "wave/ConverterBase.hpp"

namespace kelvor {

class DataProcessorWaveNumerical;

// Pushes the samples of a time-stamped stream (demodulator, impedance, counter, double) that fall into the
// plot's history window into a numerical processor: once the window holds more samples than the processor
// has columns, only those after what it already took. A flagged or NaN impedance sample sets the status
// instead of the value. Any other processor, or node type, is left alone.
class ConverterToWaveNumerical final : public ConverterBase {
public:
    using ConverterBase::ConverterBase;

    void visit(qoData<CoreCounterSample>& node) override;
    void visit(qoData<CoreImpedanceSample>& node) override;
    void visit(qoData<CoreVectorData>& /*node*/) override {}
    void visit(qoData<CoreAsyncReply>& /*node*/) override {}
    void visit(qoData<CoreAdvisorWave>& /*node*/) override {}
    void visit(qoData<CoreSpectrumWave>& /*node*/) override {}
    void visit(qoData<CoreSweeperWave>& /*node*/) override {}
    void visit(qoData<qoWaveProperty>& /*node*/) override {}
    void visit(qoData<qoTreeChanged>& /*node*/) override {}
    void visit(qoData<qoScopeWave>& /*node*/) override {}
    void visit(qoData<qoPwaWave>& /*node*/) override {}
    void visit(qoData<CoreDouble>& node) override;
    void visit(qoData<qoDioSample>& /*node*/) override {}
    void visit(qoData<qoAuxInSample>& /*node*/) override {}
    void visit(qoData<qoDemodSample>& node) override;
    void visit(qoData<uint64_t>& /*node*/) override {}
    void visit(qoData<CoreInteger>& /*node*/) override {}
    void visit(qoData<std::string>& /*node*/) override {}
    void visitEmpty() override;

private:
    template <class T>
    void convertStream(qoData<T>& node);
    template <class T>
    void push(DataProcessorWaveNumerical& target, const T& sample) const;
};

}  // namespace kelvor
