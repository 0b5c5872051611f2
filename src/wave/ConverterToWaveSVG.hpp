#pragma once

#include "node/DataChunk.hpp"
#include "wave/ConverterBase.hpp"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kelvor {

class DataProcessorWaveSVGTimestamp;
class DataProcessorWaveSVGBase;
struct CoreSweeperWave;

// What a processor was given of a sweep at its last conversion: from the first visible index on, each
// point as it was then (a NaN grid where none was added), so that the next conversion of the same sweep
// into the same processor adds only the points that came since.
struct SweepConversion {
    bool valid = false;
    std::size_t first = 0;
    std::vector<double> grid;
    std::vector<double> values;
    std::vector<uint64_t> flags;
};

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
    // The same into a processor that still holds what `last` records: where the visible range starts as
    // it did and has not shrunk, and the points recorded are as they were up to where none was added yet,
    // only the points after them are added. The processor ends as a whole conversion would leave it.
    void convertSweeperChunk(const qoDataChunk<CoreSweeperWave>& chunk, const CoreSweeperWave& reference,
                             SweepConversion& last);

    // One trigger event's samples in the visible window, x relative to xOrigin (the trigger time).
    void convertTriggerChunk(const qoDataChunk<CoreCounterSample>& chunk, double clockBase);
    void convertTriggerChunk(const qoDataChunk<CoreDouble>& chunk, double clockBase);
    void convertTriggerChunk(const qoDataChunk<CoreImpedanceSample>& chunk, double clockBase);
    void convertTriggerChunk(const qoDataChunk<qoDemodSample>& chunk, double clockBase);

private:
    template <class T>
    void convertStream(qoData<T>& node, bool withFlags);
    void convertSweep(const CoreSweeperWave& wave, DataProcessorWaveSVGBase& target, SweepConversion* last);
    void convertSweepChunk(const qoDataChunk<CoreSweeperWave>& chunk, const CoreSweeperWave& reference,
                           SweepConversion* last);
    template <class T, class Select>
    void convertTrigger(const qoDataChunk<T>& chunk, double clockBase, const Select& select);
};

}  // namespace kelvor
