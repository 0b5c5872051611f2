/*
 * Implements a node as a list of shared chunks: it cuts time windows out of another node or
 * resamples them onto a grid, moves and recycles chunks, and splits the oldest one into pieces.
 * New chunks go to the back, while resizing, recycling and transfers take from the front, so the
 * list order is the age order. Windows are found by binary search, which needs ascending time
 * stamps within a chunk. Another node's chunks are reached through a cast to the same element
 * type, which raises a QOAPIException when the types differ.
 */
#pragma once

// Member bodies of qoData<T>; included only by the files that compile the element types.

#include <algorithm>
#include <iterator>

#include <boost/make_shared.hpp>

#include "client/QOAPIException.hpp"
#include "node/Data.hpp"
#include "node/ElementTraits.hpp"
#include "node/EventAppenders.hpp"
#include "node/GridCell.hpp"
#include "node/NodeErrors.hpp"

namespace kelvor {

namespace detail {

// Iterator to the first element whose time stamp is not less than t.
template <typename Iterator>
Iterator firstAtOrAfter(Iterator first, Iterator last, uint64_t t) {
    // A binary search, so the stamps must ascend. With stamps 10, 20, 30, t = 20 gives the second
    // element, t = 21 the third and t = 31 gives last.
    return std::partition_point(first, last, [t](const auto& e) { return elementTimestamp(e) < t; });
}

// Widening moves a window limit by one element, but never off the first element or the end.
template <typename Iterator>
Iterator widenBack(Iterator it, Iterator begin, Iterator end) {
    // A start limit at the end means that all elements are older than the window; leaving it there
    // keep the range empty.
    return it == begin || it == end ? it : std::prev(it);
}
template <typename Iterator>
Iterator widenForward(Iterator it, Iterator begin, Iterator end) {
    // An end limit at begin means that all elements are newer than the window, so none is pulled
    // in.
    return it == begin || it == end ? it : std::next(it);
}

}  // namespace detail

template <typename T>
qoData<T>::qoData(uint8_t stamped) : qoNode(stamped) {}

template <typename T>
qoData<T>::qoData(uint8_t stamped, const Chunk& first) : qoNode(stamped) {
    chunks.push_back(boost::make_shared<Chunk>(first));
}

template <typename T>
qoData<T>::qoData(uint8_t stamped, const T& firstValue) requires(std::same_as<T, CoreDouble> ||
                                                                 std::same_as<T, CoreInteger> ||
                                                                 std::same_as<T, std::string>)
    : qoNode(stamped) {
    auto chunk = boost::make_shared<Chunk>();
    chunk->data.push_back(firstValue);
    chunks.push_back(std::move(chunk));
}

template <typename T>
typename qoData<T>::Chunk& qoData<T>::lastDataChunk() {
    if (chunks.empty()) {
        throwLastDataChunkNotFound();
    }
    return *chunks.back();
}

template <typename T>
const typename qoData<T>::Chunk& qoData<T>::lastDataChunk() const {
    if (chunks.empty()) {
        throwLastDataChunkNotFound();
    }
    return *chunks.back();
}

template <typename T>
const T& qoData<T>::getLastValue() const {
    // Looks at the last chunk alone: when that one is empty, lastValue is returned even if older
    // chunks hold elements.
    if (!chunks.empty() && !chunks.back()->data.empty()) {
        return chunks.back()->data.back();
    }
    return lastValue;
}

template <typename T>
void qoData<T>::appendChunkCopy(const Chunk& chunk) {
    chunks.push_back(boost::make_shared<Chunk>(chunk));
}

template <typename T>
qoNodePtr qoData<T>::createEmpty() const {
    // Of the node's state only the stamping mode and clock base go along; flag and last value do
    // not.
    auto node = boost::make_shared<qoData>(timestamped);
    node->clockBase = clockBase;
    return node;
}

template <typename T>
qoNodePtr qoData<T>::createWithLastChunk() const {
    auto node = chunks.empty() ? boost::make_shared<qoData>(timestamped)
                               : boost::make_shared<qoData>(timestamped, *chunks.back());
    node->flag = flag;
    node->clockBase = clockBase;
    return node;
}

template <typename T>
qoNodePtr qoData<T>::createWithLastHeader() const {
    auto node = boost::make_shared<qoData>(timestamped);
    node->flag = flag;
    node->clockBase = clockBase;
    if (!chunks.empty()) {
        if constexpr (std::is_same_v<T, CoreSpectrumWave>) {
            // A loop in progress goes on showing the spectra made so far.
            node->appendChunkCopy(*chunks.back());
        } else {
            auto chunk = boost::make_shared<Chunk>();
            // Just the header fields are taken; samples, gaps and extra header stay behind.
            chunk->header() = chunks.back()->header();
            node->chunks.push_back(std::move(chunk));
        }
    }
    return node;
}

template <typename T>
bool qoData<T>::allChunksEmpty() const {
    // Also true for a node without chunks, as all_of holds on an empty range.
    return std::all_of(chunks.begin(), chunks.end(), [](const ChunkPtr& c) { return c->data.empty(); });
}

template <typename T>
void qoData<T>::appendEmptyChunks(uint64_t n) {
    // Copied once, by value, before the list grows, so that all n chunks start with the same
    // settings and time stamp.
    const DataChunkHeader header = chunks.empty() ? DataChunkHeader() : chunks.back()->header();
    for (uint64_t i = 0; i < n; ++i) {
        auto chunk = boost::make_shared<Chunk>();
        chunk->header() = header;
        chunks.push_back(std::move(chunk));
    }
}

template <typename T>
void qoData<T>::addChunks(uint64_t n) {
    appendEmptyChunks(n);
}

template <typename T>
void qoData<T>::resizeChunks(uint64_t n) {
    // Going from 3 chunks to 5 adds two empty ones at the back; going from 3 to 1 drops the two
    // oldest.
    if (chunks.size() < n) {
        appendEmptyChunks(n - chunks.size());
    }
    while (chunks.size() > n) {
        chunks.pop_front();
    }
}

template <typename T>
void qoData<T>::appendData(const QOEvent& event) {
    // Decided at compile time: for a type that takes no events the call is not instantiated and
    // the event is ignored.
    if constexpr (!detail::takesNoEvents<T>) {
        detail::appendEvent(*this, event);
    }
}

template <typename T>
void qoData<T>::replaceData(const QOEvent& event) {
    // Raises on a node without chunks. Older chunks stay as they are. The header reset also turns
    // fillGaps and throwOnSampleLoss off before the event is appended.
    Chunk& last = lastDataChunk();
    last.data.clear();
    last.resetHeader();
    appendData(event);
}

template <typename T>
double qoData<T>::getLastDouble() const {
    return detail::lastDoubleOf(getLastValue());
}

template <typename T>
bool qoData<T>::trimFrontTo(uint64_t& timestamp) {
    // Other element types are not trimmed: they report success and leave the time stamp unchanged.
    if constexpr (!std::is_same_v<T, qoDemodSample>) {
        return true;
    } else {
        Chunk& last = lastDataChunk();
        if (last.data.empty()) {
            return false;
        }
        const uint64_t first = last.data.front().timestamp;
        // The data starts too late: the caller gets the earliest time there is, with false, and
        // nothing is cut.
        if (timestamp < first) {
            timestamp = first;
            return false;
        }
        if (timestamp == first) {
            return true;
        }
        uint64_t index;
        // A division replaces the search when the step is known. With first = 1000, a step of 10
        // and 1025 wanted, the index is 2 and the sample 1020; the search below would give 1030.
        // The subtraction cannot wrap, as earlier times have returned above.
        if (last.fillGaps && last.timestampDelta != 0 && !last.invalidtimestamp) {
            // Regular grid: the sample at or before the wanted time.
            index = (timestamp - first) / last.timestampDelta;
            if (index >= last.data.size()) {
                return false;
            }
        } else {
            auto found = detail::firstAtOrAfter(last.data.begin(), last.data.end(), timestamp);
            if (found == last.data.end()) {
                return false;
            }
            index = static_cast<uint64_t>(found - last.data.begin());
        }
        // Read before the erase moves the elements. The caller gets the stamp of the sample that
        // becomes the front one, which may differ from the time asked for.
        timestamp = last.data[index].timestamp;
        last.eraseFront(index);
        return true;
    }
}

template <typename T>
void qoData<T>::setThrowOnSampleLossOfAllChunks(bool value) {
    for (auto& chunk : chunks) {
        chunk->throwOnSampleLoss = value;
    }
}

template <typename T>
void qoData<T>::setFillGapsOfAllChunks(bool value) {
    for (auto& chunk : chunks) {
        chunk->fillGaps = value;
    }
}

template <typename T>
const qoData<T>& qoData<T>::sameType(const qoNode* other) {
    // A null node fails the cast too and raises the same error.
    auto typed = dynamic_cast<const qoData*>(other);
    if (typed == nullptr) {
        BOOST_THROW_EXCEPTION(QOAPIException("Nodes of different types cannot be transferred."));
    }
    return *typed;
}

template <typename T>
qoData<T>& qoData<T>::sameType(qoNode* target) {
    // The const_cast takes back the const that was added to share the check; the target came in
    // non-const.
    return const_cast<qoData&>(sameType(static_cast<const qoNode*>(target)));
}

template <typename T>
bool qoData<T>::appendChunkFrom(const qoNode* other, uint64_t t0, uint64_t t1, uint64_t trigger, bool widen) {
    if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, qoWaveProperty>) {
        return false;
    } else {
        const qoData& source = sameType(other);
        auto chunk = boost::make_shared<Chunk>();
        chunk->trigger = trigger;
        for (const auto& from : source.chunks) {
            const auto begin = from->data.begin();
            const auto end = from->data.end();
            auto p = detail::firstAtOrAfter(begin, end, t0);
            // The window is half open, t0 included and t1 not. Searching from p keeps q from
            // falling before p.
            auto q = detail::firstAtOrAfter(p, end, t1);
            // With stamps 10, 20, 30, 40 and the window 15 to 35, the bare range is 20, 30;
            // widened it is 10 to 40, so the samples just outside are there too.
            if (widen) {
                p = detail::widenBack(p, begin, end);
                q = detail::widenForward(q, begin, end);
            }
            if (p < q) {
                chunk->data.reserve(chunk->data.size() + static_cast<std::size_t>(q - p));
                chunk->data.insert(chunk->data.end(), p, q);
            }
        }
        // Appended even when no sample matched, so true means that a chunk was added, not that it
        // holds data. Its header is the default one but for the trigger.
        chunks.push_back(std::move(chunk));
        return true;
    }
}

// Extends the last chunk when it already reaches t0, and otherwise starts a new one through
// appendChunkFrom. True tells that a chunk was added, false that none was.
template <typename T>
bool qoData<T>::appendNewDataFrom(const qoNode* other, uint64_t t0, uint64_t t1, uint64_t trigger,
                                  bool widen) {
    if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, qoWaveProperty>) {
        return false;
    } else {
        if (chunks.empty() || chunks.back()->data.empty() ||
            detail::elementTimestamp(chunks.back()->data.back()) < t0) {
            return appendChunkFrom(other, t0, t1, trigger, widen);
        }
        const qoData& source = sameType(other);
        Chunk& last = *chunks.back();
        const uint64_t newest = detail::elementTimestamp(last.data.back());
        for (const auto& from : source.chunks) {
            const auto begin = from->data.begin();
            const auto end = from->data.end();
            // Skips what the chunk already holds, so overlapping windows copy no sample twice. If
            // the chunk ends at 20 and the source has 10, 20, 30, 40, then t1 = 35 appends 30, and
            // widening adds 40.
            auto p = std::partition_point(
                begin, end, [newest](const T& e) { return detail::elementTimestamp(e) <= newest; });
            auto q = detail::firstAtOrAfter(p, end, t1);
            if (widen) {
                q = detail::widenForward(q, begin, end);
            }
            if (p < q) {
                last.data.insert(last.data.end(), p, q);
            }
        }
        return false;
    }
}

// Resamples the source at the times start, start + step and so on, one per column, and writes them
// into one row of a rows x columns grid in the last chunk. Calls for further rows fill the same
// chunk and hit counts until newChunk is set. True tells that this call started a chunk.
template <typename T>
bool qoData<T>::appendWindowFrom(const qoNode* other, GridCounts& counts, const GridWindow& window) {
    if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, qoWaveProperty>) {
        return false;
    } else {
        const qoData& source = sameType(other);
        bool started = false;
        // Copies, not a structured binding: clang 14 cannot capture bindings in the cell lambda.
        const uint64_t start = window.start;
        const uint64_t step = window.step;
        const uint64_t columns = window.columns;
        const uint64_t row = window.row;
        const uint64_t rows = window.rows;
        const GridDirection direction = window.direction;
        const bool average = window.average;
        if (chunks.empty() || window.newChunk) {
            chunks.push_back(boost::make_shared<Chunk>());
            // The counts describe the cells of the current chunk; old ones would make a fresh cell
            // look already written.
            counts.counts.clear();
            counts.maxCount = 0;
            started = true;
        }
        const uint64_t total = rows * columns;
        Chunk& cells = *chunks.back();
        counts.counts.resize(total, 0);
        // Cells written by earlier calls survive the resize. The column count must stay the same
        // while a chunk is filled, as a cell's index is built from it.
        cells.data.resize(total);
        cells.trigger = window.trigger;
        // With no columns the exit test ++i == columns would not be met.
        if (columns == 0) {
            return started;
        }

        const uint64_t end = start + step * columns;
        // Maps a column in time order to its cell. With 4 columns, row 1 and i = 0, forward gives
        // cell 4, while reverse and alternating give 7; row 2 alternating runs forward again and
        // gives 8.
        auto cellOf = [&](uint64_t i) {
            const uint64_t reversed = columns - 1 - i;
            switch (direction) {
                case GridDirection::reverse:
                    return row * columns + reversed;
                case GridDirection::alternating:
                    return row * columns + (row % 2 == 0 ? i : reversed);
                case GridDirection::forward:
                    break;
            }
            return row * columns + i;
        };
        const bool interpolate = window.interpolation == GridInterpolation::linear;
        // i and g advance together, so g is start + i * step. e is the sample before s and
        // outlives the chunk loop, so a grid time between two chunks still has both neighbours.
        uint64_t i = 0;
        uint64_t g = start;
        const T* e = nullptr;
        for (const auto& from : source.chunks) {
            const auto begin = from->data.begin();
            const auto stop = from->data.end();
            // Widened on both sides, so that the first grid time can have a sample at or before it
            // and the last one a sample after it.
            auto p = detail::widenBack(detail::firstAtOrAfter(begin, stop, start), begin, stop);
            auto q = detail::widenForward(detail::firstAtOrAfter(p, stop, end), begin, stop);
            for (auto s = p; s < q; ++s) {
                const uint64_t sTime = detail::elementTimestamp(*s);
                // Strictly less, so a grid time that equals a sample's stamp waits until that
                // sample is e. With samples 95, 105, 115 and grid times 100, 105, 110, the first
                // is written from 95 and 105, the other two from 105 and 115.
                while (g < sTime) {
                    // A grid time before the first sample has no left neighbour: its cell is left
                    // alone and not counted, but the column still advances.
                    if (e != nullptr && g >= detail::elementTimestamp(*e)) {
                        const uint64_t d = cellOf(i);
                        // A row at or beyond rows falls outside the grid and is not written.
                        if (d < total) {
                            uint32_t& hits = counts.counts[d];
                            // The count goes up after the write, so averaging is off for the first
                            // hit of a cell, which has no earlier value to average with.
                            detail::writeCell(cells.data[d], *e, *s, g, interpolate, average && hits > 0,
                                              hits);
                            ++hits;
                            counts.maxCount = std::max(counts.maxCount, hits);
                        }
                    }
                    if (++i == columns) {
                        return started;
                    }
                    g += step;
                }
                e = &*s;
            }
        }
        // The source ended before the last column; the remaining cells keep what they had.
        return started;
    }
}

template <typename T>
boost::shared_ptr<ChunkHeaderBase> qoData<T>::getLastChunkExtra() const {
    // Hands out the chunk's own pointer, not a clone, so changes made through it reach the chunk.
    return lastDataChunk().extraHeader;
}

template <typename T>
void qoData<T>::setLastChunkExtra(boost::shared_ptr<ChunkHeaderBase> extra) {
    lastDataChunk().extraHeader = std::move(extra);
}

template <typename T>
void qoData<T>::setLastTimestamp(uint64_t ts) {
    // Stamps the newest element and the header together; on an empty chunk just the header
    // changes.
    Chunk& last = lastDataChunk();
    if (!last.data.empty()) {
        detail::stampElement(last.data.back(), ts);
    }
    last.timestamp = ts;
}

template <typename T>
void qoData<T>::setLastChunkTimestamp(uint64_t ts) {
    // Changes the header alone; the elements keep their stamps.
    lastDataChunk().timestamp = ts;
}

template <typename T>
uint64_t qoData<T>::getLastChunkTimestamp() const {
    return lastDataChunk().timestamp;
}

// Turns the oldest chunk into a new, empty last one and keeps its buffer, so steady streaming need
// not allocate. At least two chunks are needed, as header and buffer size are taken from the one
// that remains last.
template <typename T>
void qoData<T>::recycleFirstChunk() {
    if (chunks.empty()) {
        throwLastDataChunkNotFound();
    }
    ChunkPtr oldest = chunks.front();
    chunks.pop_front();
    oldest->clearForReuse();
    if (chunks.empty()) {
        throwLastDataChunkNotFound();
    }
    const Chunk& last = *chunks.back();
    // If the last chunk holds 100 elements, a buffer for 250 is cut to 100, while one for 200
    // stays.
    oldest->shrinkBuffer(last.data.size());
    oldest->header() = last.header();
    chunks.push_back(std::move(oldest));
}

template <typename T>
void qoData<T>::updateLastValue() {
    if (chunks.empty()) {
        return;
    }
    Chunk& last = *chunks.back();
    // Saved because clearForReuse resets the header, which has to outlast the samples.
    const DataChunkHeader saved = last.header();
    const uint64_t held = last.data.size();
    // Kept so that getLastValue still has an answer once the chunk is empty; if it was empty
    // before, the earlier value stays.
    if (held != 0) {
        detail::keepAsLastValue(lastValue, last.data.back());
    }
    last.clearForReuse();
    // Doubling the need leaves slack: after 100 elements the buffer shrinks only when its capacity
    // is above 400.
    last.shrinkBuffer(2 * held);
    last.header() = saved;
}

template <typename T>
void qoData<T>::copyTo(qoNodePtr target, uint64_t count) const {
    auto typed = dynamic_cast<qoData*>(target.get());
    // The count must match exactly. Both checks come before the first write, so a refused copy
    // leaves the target as it was.
    if (count != chunks.size()) {
        BOOST_THROW_EXCEPTION(QOAPIException("Not enough or too many chunks available to copy."));
    }
    if (typed == nullptr) {
        BOOST_THROW_EXCEPTION(QOAPIException("Nodes of different types cannot be transferred."));
    }
    typed->flag = flag;
    // Counted, so that copying a node into itself copies only the chunks it had.
    auto from = chunks.begin();
    for (uint64_t i = 0; i < count; ++i, ++from) {
        typed->appendChunkCopy(**from);
    }
}

template <typename T>
void qoData<T>::transfer(qoNodePtr target, uint64_t count) {
    qoData& to = sameType(target.get());
    uint64_t moved = 0;
    // Splicing relinks the list entries, so no sample is copied and the chunks keep their headers.
    // With 3 chunks and a count of 5, the 3 are moved before the error is raised.
    for (; moved < count && !chunks.empty(); ++moved) {
        to.chunks.splice(to.chunks.end(), chunks, chunks.begin());
    }
    if (&to != this) {
        to.lastValue = lastValue;
    }
    if (moved != count) {
        BOOST_THROW_EXCEPTION(QOAPIException("Not enough chunks available to transfer."));
    }
}

template <typename T>
uint64_t qoData<T>::moveClearedChunks(qoData& target, uint64_t count) {
    // Taken before the loop, because the target's last chunk changes with each move.
    const DataChunkHeader header = target.chunks.empty() ? DataChunkHeader() : target.chunks.back()->header();
    uint64_t moved = 0;
    for (; moved < count && !chunks.empty(); ++moved) {
        Chunk& chunk = *chunks.front();
        // clear keeps the capacity, so the target receives buffers it can fill without allocating.
        chunk.data.clear();
        chunk.header() = header;
        target.chunks.splice(target.chunks.end(), chunks, chunks.begin());
    }
    return moved;
}

template <typename T>
void qoData<T>::transferAndClear(qoNodePtr target, uint64_t count) {
    qoData& to = sameType(target.get());
    if (moveClearedChunks(to, count) != count) {
        BOOST_THROW_EXCEPTION(QOAPIException("Not enough chunks available to transfer."));
    }
}

template <typename T>
void qoData<T>::transferRecycle(qoNodePtr target, uint64_t count) {
    qoData& to = sameType(target.get());
    // A shortfall is no error here: with 3 chunks and a count of 5, the target gets 3 emptied
    // chunks and 2 new ones.
    const uint64_t moved = moveClearedChunks(to, count);
    to.addChunks(count - moved);
}

template <typename T>
typename qoData<T>::Chunk& qoData<T>::addPiece(const Chunk& source, std::vector<qoNodePtr>& pieces) const {
    auto chunk = boost::make_shared<Chunk>();
    chunk->header() = source.header();
    auto node = boost::make_shared<qoData>(timestamped);
    // Bound before the pointer is moved away. The piece owns the chunk, so the returned reference
    // lasts as long as the piece keeps it.
    Chunk& made = *chunk;
    node->chunks.push_back(std::move(chunk));
    node->lastValue = lastValue;
    // A recording's piece keeps its seconds per tick: its window is judged by them.
    node->clockBase = clockBase;
    pieces.push_back(std::move(node));
    return made;
}

template <typename T>
void qoData<T>::addPieceRange(ElementIterator first, ElementIterator last, const Chunk& source,
                              std::vector<qoNodePtr>& pieces) const {
    addPiece(source, pieces).data.assign(first, last);
}

// Cuts the oldest chunk and leaves this node unchanged. A start transition opens a range, a stop
// closes it and makes a piece, even an empty one. With stamps 10 to 50 in tens, a start at 20 and
// a stop at 40 give one piece with 20 and 30.
template <typename T>
void qoData<T>::split(std::vector<qoNodePtr>& pieces,
                      const std::vector<StreamingTransition>& transitions) const {
    if constexpr (std::is_same_v<T, std::string>) {
        if (transitions.empty()) {
            return;
        }
        if (chunks.empty()) {
            BOOST_THROW_EXCEPTION(QOAPIException("No chunk available to split."));
        }
        // Strings are not cut by time: each piece gets a copy of the whole oldest chunk, one for
        // every two transitions, rounded up, so 3 transitions make 2 pieces.
        for (std::size_t i = 0; i < (transitions.size() + 1) / 2; ++i) {
            auto node = boost::make_shared<qoData>(timestamped, *chunks.front());
            node->lastValue = lastValue;
            pieces.push_back(std::move(node));
        }
    } else {
        if (chunks.empty() || transitions.empty()) {
            BOOST_THROW_EXCEPTION(QOAPIException("No chunk available to split."));
        }
        const Chunk& oldest = *chunks.front();
        const auto begin = oldest.data.begin();
        const auto end = oldest.data.end();
        if (!timestamped) {
            // Without time stamps there is nothing to cut by, so the whole chunk becomes one
            // piece, unless the last transition is a continuation.
            if (!transitions.back().continuation) {
                addPieceRange(begin, end, oldest, pieces);
            }
            return;
        }
        auto a = begin;
        auto p = begin;
        for (const StreamingTransition& transition : transitions) {
            // Time stamps compared through their signed difference, as the clock may wrap.
            p = std::partition_point(p, end, [&transition](const T& e) {
                return static_cast<int64_t>(detail::elementTimestamp(e) - transition.timeStamp) < 0;
            });
            if (transition.start) {
                a = p;
            } else {
                addPieceRange(a, p, oldest, pieces);
            }
        }
        // The last range is still open, so the rest of the chunk becomes a piece too.
        if (transitions.back().start) {
            addPieceRange(a, end, oldest, pieces);
        }
    }
}

}  // namespace kelvor
