#pragma once

#include "node/ChunkHeader.hpp"
#include "node/DataChunk.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>

namespace kelvor {

// Hands each row of a trigger record to `handle` as a record of its own: a grid record (rows x columns
// cells, each row filled after a trigger of its own) row by row, the cells it holds in time order and its
// trigger put where its first cell lies the grid's delay after it; any other record whole.
template <class T, class Handler>
void forEachRecordRow(const qoDataChunk<T>& record, const Handler& handle) {
    const auto* grid = dynamic_cast<const ChunkHeaderSWTrigger*>(record.extraHeader.get());
    const uint64_t cols = grid != nullptr ? grid->cols : 0;
    const uint64_t rows = grid != nullptr ? grid->rows : 0;
    if (rows == 0 || cols == 0 || record.data.size() < rows * cols) {
        handle(record);
        return;
    }
    const int64_t delay = grid->timeStamp - static_cast<int64_t>(record.trigger);
    qoDataChunk<T> row;
    for (uint64_t r = 0; r < rows; ++r) {
        const auto first = record.data.begin() + static_cast<std::ptrdiff_t>(r * cols);
        row.data.assign(first, first + static_cast<std::ptrdiff_t>(cols));
        // A cell no trigger reached yet holds no time.
        std::erase_if(row.data, [](const T& cell) { return cell.timestamp == 0; });
        if (row.data.empty()) {
            continue;
        }
        // A reversed or alternating row holds its cells against time.
        std::sort(row.data.begin(), row.data.end(),
                  [](const T& a, const T& b) { return a.timestamp < b.timestamp; });
        row.trigger = static_cast<uint64_t>(static_cast<int64_t>(row.data.front().timestamp) - delay);
        handle(std::as_const(row));
    }
}

}  // namespace kelvor
