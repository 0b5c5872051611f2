#include "wave/ConverterToWaveSVG.hpp"

#include "base/Logging.hpp"
#include "node/Data.hpp"
#include "wave/ChunkWindow.hpp"
#include "wave/DataProcessorWaveSVGTimestamp.hpp"
#include "wave/SweeperWaveValue.hpp"
#include "wave/SampleSelection.hpp"
#include "wave/TimeWindow.hpp"

#include <cmath>
#include <algorithm>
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
    target.xDataRange.valid = false;
    target.yDataRange.valid = false;
    const std::vector<double>& grid = wave.getSignal("grid");
    const std::size_t n = grid.size();
    // A sweep without grid points has nothing to draw.
    if (n == 0) {
        target.restart(0, false);
        return;
    }
    const Limit& x = target.xLimit;
    const bool linear = x.mapping == mappingLinear;
    const auto visible = [&x](double v) { return v >= x.pStart && v <= x.pEnd; };
    std::optional<std::size_t> first;
    std::optional<std::size_t> last;
    for (std::size_t i = 0; i < n; ++i) {
        const double gx = grid[i];
        const double gy = value(i);
        if (!std::isnan(gx) && (linear || gx > 0.0)) {
            widenRange(target.xDataRange, gx);
        }
        if (!std::isnan(gy)) {
            widenRange(target.yDataRange, gy);
        }
        const double next = i + 1 < n ? grid[i + 1] : gx;
        if (visible(gx) || visible(next)) {
            first = first.value_or(i);
            last = i + 1;
        }
    }
    if (!last || *last >= n) {
        last = n - 1;
    }
    if (!first) {
        first = *last == 0 ? 0 : *last - 1;
    }
    const double pixels = x.screenSize;
    const bool decimate = static_cast<double>(n) / x.secureMappedLimit() / pixels * x.secureMappedRange() > 1.0;
    target.restart(*last - *first + 1, decimate);
    const bool hasFlags = wave.uintSignals.count("flags") != 0;
    const std::vector<uint64_t>* flags = hasFlags ? &wave.uintSignals.at("flags") : nullptr;
    for (std::size_t i = *first; i <= *last; ++i) {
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
    const double clockBase = node.clockBase;
    target->setUnitFactors(clockBase, 1.0);
    // A clock base that is not positive and finite gives no window; a young device clock gives one that
    // starts at 0 instead of wrapping round.
    const std::optional<uint64_t> start = windowStart(target->xOrigin, target->settings.historyLength, clockBase);
    if (!start) {
        return;
    }
    const uint64_t end = target->xOrigin;
    ChunkWindow<T> window(node, 1, *start, end);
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
    const uint64_t estimate =
        window.timeSpan == 0 ? window.sampleCount : window.sampleCount * (end - *start) / window.timeSpan;
    uint64_t resume = *start;
    if (target->prepareAppend(resume, estimate, clockBase)) {
        window.seekAfter(resume);
        if constexpr (std::is_same_v<T, qoDemodSample>) {
            if (resume == *start) {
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
