#include "awg/IdCounts.hpp"

#include <algorithm>

namespace kelvor {

int32_t IdCounts::of(int32_t id) const {
    const int64_t index = id - first_;
    return index >= 0 && index < static_cast<int64_t>(counts_.size())
               ? counts_[static_cast<std::size_t>(index)]
               : 0;
}

int32_t& IdCounts::at(int32_t id) {
    if (counts_.empty()) {
        first_ = id;
    }
    if (id < first_) {
        // Room for as many again in front: elements added in falling order grow the block in steps that
        // double, not one id at a time.
        const int64_t added = std::max(first_ - id, static_cast<int64_t>(counts_.size()));
        counts_.insert(counts_.begin(), static_cast<std::size_t>(added), 0);
        first_ -= added;
    }
    const auto index = static_cast<std::size_t>(id - first_);
    if (index >= counts_.size()) {
        counts_.resize(index + 1, 0);
    }
    return counts_[index];
}

}  // namespace kelvor
