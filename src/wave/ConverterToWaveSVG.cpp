/*
 * Draws sample streams and sweeps into an SVG processor, adding only what is new where it can.
 * Streams go through one template that cuts the history window down to the samples after the last
 * append. Sweeps are combined with a reference if there is one, limited to their visible points,
 * and then either drawn anew or continued from a record of the previous conversion. That record
 * must describe what the processor holds at that moment, so each path that empties the processor
 * also marks the record invalid.
 */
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
    convertSweep(node.lastDataChunk().data.back(), *target, nullptr);
}

void ConverterToWaveSVG::convertSweeperChunk(const qoDataChunk<CoreSweeperWave>& chunk,
                                             const CoreSweeperWave& reference) {
    convertSweepChunk(chunk, reference, nullptr);
}

void ConverterToWaveSVG::convertSweeperChunk(const qoDataChunk<CoreSweeperWave>& chunk,
                                             const CoreSweeperWave& reference, SweepConversion& last) {
    convertSweepChunk(chunk, reference, &last);
}

// Both public overloads end here; a null `last` means that nothing is recorded and the sweep is
// always drawn whole.
void ConverterToWaveSVG::convertSweepChunk(const qoDataChunk<CoreSweeperWave>& chunk,
                                           const CoreSweeperWave& reference, SweepConversion* last) {
    auto* target = dynamic_cast<DataProcessorWaveSVGBase*>(processor);
    if (target == nullptr) {
        return;
    }
    if (chunk.data.empty()) {
        if (last != nullptr) {
            last->valid = false;
        }
        target->restart(0, false);
        return;
    }
    if (reference.samplecount == 0) {
        convertSweep(chunk.data.back(), *target, last);
        return;
    }
    // Works on a copy, because applying the reference changes the sweep and the chunk must keep
    // the measured data.
    CoreSweeperWave combined = chunk.data.back();
    combined.applyReference(reference, "grid", variable, sweeperReferenceType);
    convertSweep(combined, *target, last);
}

namespace {

// A plain == would call two NaN different and 0.0 and -0.0 equal. Here NaN matches NaN, so a gap
// that stays a gap does not end the comparison, and a change of sign at zero counts as a change.
bool samePoint(double a, double b) {
    return std::isnan(a) ? std::isnan(b) : a == b && std::signbit(a) == std::signbit(b);
}

// Where the conversion recorded in `last` can go on: the first index whose point changed, when no point
// from there to the end of the record was added; nothing where it must start again.
template <class Value, class Flags>
std::optional<std::size_t> resumePoint(const SweepConversion& last, const VisibleGrid& visible,
                                       const std::vector<double>& grid, const Value& value, const Flags& flagAt) {
    // The record has to start at the same index and must not reach past the visible end: with
    // first = 10 and 5 recorded points, visible.last must be at least 14.
    if (!last.valid || last.first != visible.first || visible.first + last.grid.size() > visible.last + 1) {
        return std::nullopt;
    }
    std::size_t k = 0;
    for (; k < last.grid.size(); ++k) {
        const std::size_t i = visible.first + k;
        if (!samePoint(grid[i], last.grid[k]) || !samePoint(value(i), last.values[k]) ||
            flagAt(i) != last.flags[k]) {
            break;
        }
    }
    // Points already added cannot be taken back, so the rest of the record may hold only gaps. A
    // recorded grid of 1, 2, NaN, NaN that is now 1, 2, 3, NaN stops at k = 2 and resumes there.
    // Had the value at k = 1 changed, the recorded grid value 2 would force a new start.
    for (std::size_t m = k; m < last.grid.size(); ++m) {
        if (!std::isnan(last.grid[m])) {
            return std::nullopt;
        }
    }
    return visible.first + k;
}

}  // namespace

void ConverterToWaveSVG::convertSweep(const CoreSweeperWave& wave, DataProcessorWaveSVGBase& target,
                                      SweepConversion* last) {
    const SweeperWaveValue value(wave, variable, bw, power);
    target.signalKind = signalIndex;
    const std::vector<double>& grid = wave.getSignal("grid");
    // A sweep without grid points has nothing to draw.
    if (grid.empty()) {
        target.xDataRange.valid = false;
        target.yDataRange.valid = false;
        target.restart(0, false);
        if (last != nullptr) {
            last->valid = false;
        }
        return;
    }
    const VisibleGrid visible = findVisibleGrid(grid, value, target);
    const bool hasFlags = wave.uintSignals.count("flags") != 0;
    const std::vector<uint64_t>* flags = hasFlags ? &wave.uintSignals.at("flags") : nullptr;
    // A sweep without flags, or with fewer flags than grid points, reads as flag 0 there instead
    // of going out of bounds.
    const auto flagAt = [flags](std::size_t i) -> uint64_t {
        return flags != nullptr && i < flags->size() ? (*flags)[i] : 0;
    };
    const std::optional<std::size_t> resume =
        last != nullptr ? resumePoint(*last, visible, grid, value, flagAt) : std::nullopt;
    if (resume) {
        target.resume();
    } else {
        // Both ends of the visible range are included, hence the + 1: indices 10 to 14 are 5
        // points.
        target.restart(visible.last - visible.first + 1, visible.decimate);
    }
    const std::size_t from = resume.value_or(visible.first);
    for (std::size_t i = from; i <= visible.last; ++i) {
        // Only a NaN on the grid leaves a point out; a NaN value is still added. resumePoint
        // relies on this when it takes a NaN grid entry to mean that nothing was added.
        if (std::isnan(grid[i])) {
            continue;
        }
        // Goes through 32 unsigned bits first, so the low half of the flags is kept bit by bit and
        // the upper half is dropped.
        target.addPoint(grid[i], value(i), static_cast<int32_t>(static_cast<uint32_t>(flagAt(i))));
    }
    if (last == nullptr) {
        return;
    }
    const std::size_t count = visible.last - visible.first + 1;
    last->valid = true;
    last->first = visible.first;
    last->grid.resize(count);
    last->values.resize(count);
    last->flags.resize(count);
    // Entries before `from` were just found equal to the sweep, so only the later ones are
    // rewritten. Gaps are stored as well, which lets the next conversion see where points have
    // since arrived.
    for (std::size_t i = from; i <= visible.last; ++i) {
        const std::size_t k = i - visible.first;
        last->grid[k] = grid[i];
        last->values[k] = value(i);
        last->flags[k] = flagAt(i);
    }
}

void ConverterToWaveSVG::visitEmpty() {
    QO_LOG(logging::error) << "Warning: Returning EmptyNode. Value will be empty.";
}

// Handles the node types that carry one time stamp per sample. A processor of another kind, an
// empty node or a missing window leaves everything as it was.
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
    // Shared by the normal loop and the empty-window case, so that impedance flags travel with the
    // value in both.
    const auto append = [&](const T& sample) {
        const double value = selectSignal(sample, signalIndex);
        if constexpr (std::is_same_v<T, CoreImpedanceSample>) {
            target->addSample(sample.timestamp, value, static_cast<int32_t>(sample.flags));
        } else {
            target->addSample(sample.timestamp, value);
        }
    };
    // With no sample in the window, the newest one is drawn after a restart, and only if the
    // processor asks for it; otherwise the old drawing stays.
    if (window.sampleCount == 0) {
        if (target->restartOnEmpty) {
            target->restart(1, false);
            append(node.getLastValue());
        }
        return;
    }
    // A separate variable, as prepareAppend may move it and the check below compares it with the
    // untouched start.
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
