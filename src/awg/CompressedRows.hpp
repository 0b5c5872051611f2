#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace kelvor {

// Lists of positions by row (a register, an entry) in one allocation: a list per row made as many small
// heap blocks as a long program has values, and freeing them left glibc to consolidate each one.
// Filled in two passes over the same uses: count(row) for each, then fill(row, value) for each in the
// same order, so every row keeps the order of its fills. Not shared between threads.
class CompressedRows {
public:
    explicit CompressedRows(std::size_t rows = 0) : rowStart_(rows + 2, 0) {}

    // Rows beyond those given at construction are added as they are counted.
    void count(std::size_t row) {
        if (row + 2 >= rowStart_.size()) {
            rowStart_.resize(row + 3, 0);
        }
        ++rowStart_[row + 2];
    }
    // After the last count: row r's fill cursor is rowStart_[r + 1], which ends at the start of row r + 1.
    void startFilling() {
        for (std::size_t k = 2; k < rowStart_.size(); ++k) {
            rowStart_[k] += rowStart_[k - 1];
        }
        values_.resize(static_cast<std::size_t>(rowStart_.back()));
    }
    void fill(std::size_t row, int32_t value) {
        values_[static_cast<std::size_t>(rowStart_[row + 1]++)] = value;
    }

    // Empty for a row never counted.
    std::span<const int32_t> of(std::size_t row) const {
        if (row + 1 >= rowStart_.size()) {
            return {};
        }
        return std::span<const int32_t>(values_).subspan(static_cast<std::size_t>(rowStart_[row]),
                                                         static_cast<std::size_t>(rowStart_[row + 1] - rowStart_[row]));
    }

private:
    std::vector<int32_t> rowStart_;
    std::vector<int32_t> values_;
};

}  // namespace kelvor
