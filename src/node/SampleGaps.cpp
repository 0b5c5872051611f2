#include "node/SampleGaps.hpp"

namespace kelvor {

namespace {

// More than half again as long: a missing sample doubles the step, jitter moves it by a few ticks.
bool longer(uint64_t step, uint64_t than) {
    return step > than && step - than > than / 2;
}

}  // namespace

std::string describeSampleGap(const SampleGap& gap) {
    return std::to_string(gap.missing) + (gap.missing == 1 ? " sample" : " samples") +
           " missing between time stamps " + std::to_string(gap.before) + " and " + std::to_string(gap.after);
}

void SampleGapFinder::add(uint64_t timestamp, std::vector<SampleGap>& found) {
    if (!started_ || timestamp < last_) {
        *this = SampleGapFinder();
        started_ = true;
        last_ = timestamp;
        return;
    }
    if (timestamp == last_) {
        return;
    }
    const uint64_t step = timestamp - last_;
    if (pending_.after != 0 && longer(pending_.after - pending_.before, step)) {
        if (pending_.missing == 0) {
            // The first step, counted in whole intervals of the step after it.
            pending_.missing = (pending_.after - pending_.before + step / 2) / step - 1;
        }
        found.push_back(pending_);
    }
    pending_ = {};
    if (step_ == 0) {
        // No step before the first: the step after it judges it (a recording may begin right after a gap).
        pending_ = {last_, timestamp, 0};
    } else if (longer(step, step_)) {
        // Whole intervals of the step before: a step a little off the grid still counts its samples.
        pending_ = {last_, timestamp, (step + step_ / 2) / step_ - 1};
    }
    step_ = step;
    last_ = timestamp;
}

void SampleGapFinder::finish(std::vector<SampleGap>& found) {
    // A first step with no step beside it tells nothing.
    if (pending_.after != 0 && pending_.missing != 0) {
        found.push_back(pending_);
    }
    *this = SampleGapFinder();
}

}  // namespace kelvor
