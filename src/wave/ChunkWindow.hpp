#pragma once

#include "node/Data.hpp"
#include "wave/DataProcessorBase.hpp"
#include "wave/TimeWindow.hpp"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <optional>

namespace kelvor {

// The samples of a node's newest chunks whose time stamps fall into [start, end], widened by one sample
// on each side so that a drawn line reaches the window's edges; references into the chunks, no copies.
// Built on the stack of one conversion; the ranges keep their chunks alive.
template <class T>
class ChunkWindow {
public:
    struct ChunkRange {
        typename qoData<T>::ChunkPtr chunk;
        std::size_t first;
        std::size_t last;
    };

    ChunkWindow(const qoData<T>& node, uint64_t chunkLimit, uint64_t start, uint64_t end)
        : windowStart(start), windowEnd(end) {
        uint64_t examined = 0;
        for (auto it = node.chunks.rbegin(); it != node.chunks.rend() && examined < chunkLimit; ++it, ++examined) {
            const auto& data = (*it)->data;
            const auto lo = std::partition_point(data.begin(), data.end(),
                                                 [start](const T& e) { return e.timestamp < start; });
            const auto hi = std::partition_point(data.begin(), data.end(),
                                                 [end](const T& e) { return !(end < e.timestamp); });
            if (lo != data.end() && lo < hi) {
                ranges.push_front(ChunkRange{*it, static_cast<std::size_t>(lo - data.begin()),
                                             static_cast<std::size_t>(hi - data.begin())});
            }
        }
        if (ranges.empty()) {
            return;
        }
        ChunkRange& newest = ranges.back();
        if (newest.last < newest.chunk->data.size()) {
            ++newest.last;
        }
        ChunkRange& oldest = ranges.front();
        if (oldest.first > 0 && oldest.first < oldest.chunk->data.size()) {
            --oldest.first;
        }
        for (const ChunkRange& range : ranges) {
            const auto& data = range.chunk->data;
            sampleCount += range.last - range.first;
            const uint64_t after = range.last == data.size() ? data.back().timestamp : data[range.last].timestamp;
            timeSpan += after - data[range.first].timestamp;
        }
    }

    // Every range restarts just after t: a sample at exactly t is not visited.
    void seekAfter(uint64_t t) {
        for (ChunkRange& range : ranges) {
            const auto& data = range.chunk->data;
            const auto end = data.begin() + static_cast<std::ptrdiff_t>(range.last);
            range.first = static_cast<std::size_t>(
                std::partition_point(data.begin(), end, [t](const T& e) { return !(t < e.timestamp); }) - data.begin());
        }
    }

    // The samples the whole window holds at the density of those found: what a processor would take.
    uint64_t expectedCount() const {
        return timeSpan == 0 ? sampleCount : sampleCount * (windowEnd - windowStart) / timeSpan;
    }

    uint64_t windowStart;
    uint64_t windowEnd;
    std::deque<ChunkRange> ranges;
    uint64_t timeSpan = 0;
    uint64_t sampleCount = 0;
};

// The processor's history window, ending at its time origin, over the node's newest chunk; the processor
// takes the node's clock base first. None when that clock base is not positive and finite; a young device
// clock gives a window that starts at 0 instead of wrapping round.
template <class T>
std::optional<ChunkWindow<T>> historyWindow(const qoData<T>& node, DataProcessorBase& processor) {
    processor.setUnitFactors(node.clockBase, 1.0);
    const std::optional<uint64_t> start =
        windowStart(processor.xOrigin, processor.settings.historyLength, node.clockBase);
    if (!start) {
        return std::nullopt;
    }
    return ChunkWindow<T>(node, 1, *start, processor.xOrigin);
}

}  // namespace kelvor
