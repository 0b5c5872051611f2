#include "wave/ConverterToWaveSVG.hpp"

#include "base/Logging.hpp"
#include "node/Data.hpp"
#include "wave/ChunkWindow.hpp"
#include "wave/DataProcessorWaveSVGTimestamp.hpp"
#include "wave/SweeperWaveValue.hpp"
#include "wave/SampleSelection.hpp"
#include "wave/TimeWindow.hpp"
#include "wave/VisibleGrid.hpp"

#include <cmath>
#include <optional>
#include <type_traits>

namespace kelvor {

void ConverterToWaveSVG::visit(qoData<CoreCounterSample>& node) {
    convertStream(node, false);
}

void ConverterToWaveSVG::visit(qoData<CoreImpedanceSample>& node) {
    convertStream(node, true);
}

void ConverterToWaveSVG::visit(qoData<CoreDouble>& node) {
    convertStream(node, false);
}

void ConverterToWaveSVG::visit(qoData<qoDemodSample>& node) {
    convertStream(node, false);
}

void ConverterToWaveSVG::visit(qoData<CoreSweeperWave>& node) {
    auto* target = dynamic_cast<DataProcessorWaveSVGBase*>(processor);
    if (target == nullptr) {
        return;
    }
    if (node.empty() || node.lastDataChunk().data.empty()) {
        target->restart(0, false);
        return;
    }
    convertSweep(node.lastDataChunk().data.back(), *target);
}

void ConverterToWaveSVG::convertSweeperChunk(const qoDataChunk<CoreSweeperWave>& chunk,
                                             const CoreSweeperWave& reference) {
    auto* target = dynamic_cast<DataProcessorWaveSVGBase*>(processor);
    if (target == nullptr) {
        return;
    }
    if (chunk.data.empty()) {
        target->restart(0, false);
        return;
    }
    if (reference.samplecount == 0) {
        convertSweep(chunk.data.back(), *target);
        return;
    }
    CoreSweeperWave combined = chunk.data.back();
    combined.applyReference(reference, "grid", variable, sweeperReferenceType);
    convertSweep(combined, *target);
}

void ConverterToWaveSVG::convertSweep(const CoreSweeperWave& wave, DataProcessorWaveSVGBase& target) {
    const SweeperWaveValue value(wave, variable, bw, power);
    target.signalKind = signalIndex;
    const std::vector<double>& grid = wave.getSignal("grid");
    // A sweep without grid points has nothing to draw.
    if (grid.empty()) {
        target.xDataRange.valid = false;
        target.yDataRange.valid = false;
        target.restart(0, false);
        return;
    }
    const VisibleGrid visible = findVisibleGrid(grid, value, target);
    target.restart(visible.last - visible.first + 1, visible.decimate);
    const bool hasFlags = wave.uintSignals.count("flags") != 0;
    const std::vector<uint64_t>* flags = hasFlags ? &wave.uintSignals.at("flags") : nullptr;
    for (std::size_t i = visible.first; i <= visible.last; ++i) {
        if (std::isnan(grid[i])) {
            continue;
        }
        const uint64_t word = flags != nullptr && i < flags->size() ? (*flags)[i] : 0;
        target.addPoint(grid[i], value(i), static_cast<int32_t>(static_cast<uint32_t>(word)));
    }
}

void ConverterToWaveSVG::visitEmpty() {
    QO_LOG(logging::error) << "Warning: Returning EmptyNode. Value will be empty.";
}

template <class T>
void ConverterToWaveSVG::convertStream(qoData<T>& node, bool withFlags) {
    auto* target = dynamic_cast<DataProcessorWaveSVGTimestamp*>(processor);
    if (target == nullptr || node.empty()) {
        return;
    }
    std::optional<ChunkWindow<T>> found = historyWindow(node, *target);
    if (!found) {
        return;
    }
    ChunkWindow<T>& window = *found;
    const uint64_t start = window.windowStart;
    if (withFlags) {
        target->signalKind = signalIndex;
    }
    const auto append = [&](const T& sample) {
        const double value = selectSignal(sample, signalIndex);
        if constexpr (std::is_same_v<T, CoreImpedanceSample>) {
            target->addSample(sample.timestamp, value, static_cast<int32_t>(sample.flags));
        } else {
            target->addSample(sample.timestamp, value);
        }
    };
    if (window.sampleCount == 0) {
        if (target->restartOnEmpty) {
            target->restart(1, false);
            append(node.getLastValue());
        }
        return;
    }
    uint64_t resume = start;
    if (target->prepareAppend(resume, window.expectedCount(), node.clockBase)) {
        window.seekAfter(resume);
        if constexpr (std::is_same_v<T, qoDemodSample>) {
            if (resume == start) {
                QO_LOG(logging::debug) << "Uups, no shift! (ConverterToWaveSVG, qoDemodSample)";
            }
        }
    }
    for (const auto& range : window.ranges) {
        const auto& data = range.chunk->data;
        for (std::size_t i = range.first; i < range.last; ++i) {
            append(data[i]);
        }
    }
    target->updateDataRange();
}

}  // namespace kelvor
