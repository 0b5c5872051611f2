#pragma once

#include "base/ShrinkToFit.hpp"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kelvor {

// Point-wise exponential average over successive waves: alpha = 2 / (n + 1) for an averaging count n; a
// count of 0 or 1 averages nothing. Used on one thread at a time.
template <class Y>
class ShotAverager {
public:
    // A new count restarts the average.
    void setCount(int32_t newCount) {
        if (newCount == count_) {
            return;
        }
        count_ = newCount;
        const int32_t waves = newCount > 0 ? newCount : 1;
        alpha_ = Y(2) / static_cast<Y>(waves + 1);
        enabled_ = waves != 1;
        history_.clear();
    }

    // The average at the index so far, the value taken in. Indices count from 0 after a restart and may
    // skip points that were not added; one beyond the history passes the value through unaveraged.
    Y apply(std::size_t index, Y value) {
        if (!enabled_) {
            return value;
        }
        if (index == history_.size()) {
            history_.push_back(value);
            return value;
        }
        if (index > history_.size()) {
            return value;
        }
        Y& entry = history_[index];
        entry = (Y(1) - alpha_) * entry + alpha_ * value;
        return entry;
    }

    void restart() { history_.clear(); }
    // Gives back the room of a longer wave once the history is less than half used.
    void trimHistory() { shrinkToFitIfSparse(history_); }

    int32_t count() const { return count_; }
    bool enabled() const { return enabled_; }
    Y alpha() const { return alpha_; }
    const std::vector<Y>& history() const { return history_; }

private:
    int32_t count_ = 0;
    bool enabled_ = false;
    Y alpha_ = Y(1);
    std::vector<Y> history_;
};

}  // namespace kelvor
