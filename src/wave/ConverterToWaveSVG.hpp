#pragma once

#include "node/DataChunk.hpp"
#include "wave/ConverterBase.hpp"

namespace kelvor {

class DataProcessorWaveSVGTimestamp;
class DataProcessorWaveSVGBase;
struct CoreSweeperWave;

// Pushes a node's data into an SVG wave processor: for time-stamped streams (demodulator, impedance,
// counter, double) the samples of the plot's history window that are newer than what the processor
// holds; for sweeps and advisor responses the visible points of the newest wave (and one beyond each
// edge); for PWA waves the whole newest wave, as a phase trace or a harmonic spectrum.
class ConverterToWaveSVG final : public ConverterBase {
public:
    using ConverterBase::ConverterBase;

    void visit(qoData<CoreCounterSample>& node) override;
    void visit(qoData<CoreImpedanceSample>& node) override;
    void visit(qoData<CoreVectorData>&) override {}
    void visit(qoData<CoreAsyncReply>&) override {}
    void visit(qoData<CoreAdvisorWave>& node) override;
    void visit(qoData<CoreSpectrumWave>&) override {}
    void visit(qoData<CoreSweeperWave>& node) override;
    void visit(qoData<qoWaveProperty>&) override {}
    void visit(qoData<qoTreeChanged>&) override {}
    // One channel (signalIndex) of the scope shots in the plot's history window, as a time trend.
    void visit(qoData<qoScopeWave>& node) override;
    void visit(qoData<qoPwaWave>& node) override;
    void visit(qoData<CoreDouble>& node) override;
    void visit(qoData<qoDioSample>&) override {}
    void visit(qoData<qoAuxInSample>&) override {}
    void visit(qoData<qoDemodSample>& node) override;
    void visit(qoData<uint64_t>&) override {}
    void visit(qoData<CoreInteger>&) override {}
    void visit(qoData<std::string>&) override {}
    void visitEmpty() override;

    // The chunk's newest sweep, combined with the reference sweep when that holds data.
    void convertSweeperChunk(const qoDataChunk<CoreSweeperWave>& chunk, const CoreSweeperWave& reference);

    // One trigger event's samples in the visible window, x relative to xOrigin (the trigger time).
    void convertTriggerChunk(const qoDataChunk<CoreCounterSample>& chunk, double clockBase);
    void convertTriggerChunk(const qoDataChunk<CoreDouble>& chunk, double clockBase);
    void convertTriggerChunk(const qoDataChunk<CoreImpedanceSample>& chunk, double clockBase);
    void convertTriggerChunk(const qoDataChunk<qoDemodSample>& chunk, double clockBase);

private:
    template <class T>
    void convertStream(qoData<T>& node, bool withFlags);
    void convertSweep(const CoreSweeperWave& wave, DataProcessorWaveSVGBase& target);
    template <class T, class Select>
    void convertTrigger(const qoDataChunk<T>& chunk, double clockBase, const Select& select);
};

}  // namespace kelvor
