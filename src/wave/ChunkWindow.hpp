#pragma once

#include "node/Data.hpp"
#include "node/ScopeWave.hpp"
#include "wave/DataProcessorBase.hpp"
#include "wave/TimeWindow.hpp"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <limits>
#include <optional>

namespace kelvor {

// How a window reads the elements of a node: a sample lies at its time stamp and stands for one sample;
// the window widens by one element on each side.
template <class T>
struct ChunkWindowKeys {
    static constexpr bool kWidens = true;
    static uint64_t start(const T& e) { return e.timestamp; }
    static uint64_t end(const T& e) { return e.timestamp; }
    // The samples of elements [first, last).
    static uint64_t samples(const std::vector<T>& /*data*/, std::size_t first, std::size_t last) {
        return last - first;
    }
};

// A scope shot reaches from its first sample to its time stamp (its last sample): taken when it ends at or
// after the window's start and begins at or before its end, never as a neighbour outside the window.
template <>
struct ChunkWindowKeys<qoScopeWave> {
    static constexpr bool kWidens = false;
    static uint64_t start(const qoScopeWave& e) { return e.timestamp; }
    static uint64_t end(const qoScopeWave& e) { return e.firstSampleTimestamp; }
    static uint64_t samples(const std::vector<qoScopeWave>& data, std::size_t first, std::size_t last) {
        uint64_t n = 0;
        for (std::size_t k = first; k < last; ++k) {
            n += data[k].sampleCount;
        }
        return n;
    }
};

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
                                                 [start](const T& e) { return Keys::start(e) < start; });
            const auto hi = std::partition_point(data.begin(), data.end(),
                                                 [end](const T& e) { return !(end < Keys::end(e)); });
            if (lo != data.end() && lo < hi) {
                ranges.push_front(ChunkRange{*it, static_cast<std::size_t>(lo - data.begin()),
                                             static_cast<std::size_t>(hi - data.begin())});
            }
        }
        if (ranges.empty()) {
            return;
        }
        if constexpr (Keys::kWidens) {
            ChunkRange& newest = ranges.back();
            if (newest.last < newest.chunk->data.size()) {
                ++newest.last;
            }
            ChunkRange& oldest = ranges.front();
            if (oldest.first > 0 && oldest.first < oldest.chunk->data.size()) {
                --oldest.first;
            }
        }
        for (const ChunkRange& range : ranges) {
            const auto& data = range.chunk->data;
            sampleCount += Keys::samples(data, range.first, range.last);
            const uint64_t after = range.last == data.size() ? data.back().timestamp : data[range.last].timestamp;
            timeSpan += after - Keys::end(data[range.first]);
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
    // Wide: the product of a long window and many samples does not fit 64 bits; the result saturates.
    uint64_t expectedCount() const {
        if (timeSpan == 0) {
            return sampleCount;
        }
        __extension__ using Wide = unsigned __int128;
        const Wide count = static_cast<Wide>(sampleCount) * (windowEnd - windowStart) / timeSpan;
        return count > std::numeric_limits<uint64_t>::max() ? std::numeric_limits<uint64_t>::max()
                                                            : static_cast<uint64_t>(count);
    }

    uint64_t windowStart;
    uint64_t windowEnd;
    std::deque<ChunkRange> ranges;
    uint64_t timeSpan = 0;
    // Samples, not elements: a scope shot counts its samples per channel.
    uint64_t sampleCount = 0;

private:
    using Keys = ChunkWindowKeys<T>;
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
