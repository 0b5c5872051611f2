/*
 * Stores samples at full detail in level 0 and, above it, summaries that each take up to 16 inputs
 * of the level below, so that a query over a long range reads few elements. addSample and
 * addSamples write levels 0 and 1 at once; an element goes further up only when it is full. The
 * upper levels therefore lag behind, and summary and fillBins add what the finer levels hold
 * beyond them.
 */
#include "wave/DecimationPyramid.hpp"

#include "base/Logging.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kelvor {

// rawLevel and levels[0] are the same object, so a loop over levels covers the raw samples too.
// levelCount includes it: 1 or less gives raw samples without summaries.
template <class X, class Y>
DecimationPyramid<X, Y>::DecimationPyramid(uint64_t levelCount, uint64_t sampleBudget)
    : rawLevel(std::make_shared<RawLevel>()), budget(sampleBudget) {
    levels.push_back(rawLevel);
    addLevels(levelCount);
}

template <class X, class Y>
void DecimationPyramid<X, Y>::addLevels(uint64_t levelCount) {
    for (uint64_t i = levels.size(); i < levelCount; ++i) {
        auto level = std::make_shared<StatsLevel>();
        level->setLevelIndex(i);
        levels.push_back(std::move(level));
    }
}

template <class X, class Y>
void DecimationPyramid<X, Y>::addSample(X x, Y y, int32_t flags) {
    if (rawLevel->size() >= budget) {
        dropOldest();
    }
    rawLevel->addElement(x, y);
    if (levels.size() < 2) {
        return;
    }
    auto& first = static_cast<StatsLevel&>(*levels[1]);
    if (first.addSample(x, y, flags)) {
        carryUp(2, first.newest());
    }
}

template <class X, class Y>
void DecimationPyramid<X, Y>::addSamples(const SampleElement<X, Y>* first, std::size_t n) {
    // The bulk path has no step that drops samples, so it runs only if all n fit.
    if (rawLevel->size() + n > budget) {
        // The oldest drop one at a time.
        for (std::size_t i = 0; i < n; ++i) {
            addSample(first[i].x, first[i].y, 0);
        }
        return;
    }
    rawLevel->appendRun(first, n);
    if (levels.size() < 2) {
        return;
    }
    completedElements.clear();
    static_cast<StatsLevel&>(*levels[1]).addSampleRun(first, n, completedElements);
    for (const SampleStatsElement<X, Y>& element : completedElements) {
        carryUp(2, element);
    }
}

// Passes a full element up until a level still has room. The 256th sample fills the 16th element
// of level 1, which fills the first of level 2, which becomes the first input at level 3.
template <class X, class Y>
void DecimationPyramid<X, Y>::carryUp(uint64_t index, SampleStatsElement<X, Y> element) {
    while (index < levels.size()) {
        auto& level = static_cast<StatsLevel&>(*levels[index]);
        // In the next level it is one input, whatever it took in below; a child count left at 16
        // would make the new element full too early.
        element.children = 1;
        if (!level.addElement(element)) {
            return;
        }
        element = level.newest();
        ++index;
    }
}

template <class X, class Y>
void DecimationPyramid<X, Y>::dropOldest() {
    if (!budgetLogged) {
        budgetLogged = true;
        QO_LOG(logging::warning) << "A plotted wave reached its budget of " << budget
                                 << " samples; its oldest samples are dropped.";
    }
    // A sixteenth goes at once, so that the next samples find room again: with 1600 held, those
    // before the x of index 100 are erased.
    eraseBefore(rawLevel->at(static_cast<std::size_t>(rawLevel->size() / 16)).x);
}

template <class X, class Y>
void DecimationPyramid<X, Y>::clear() {
    for (auto& level : levels) {
        level->clear();
    }
}

template <class X, class Y>
void DecimationPyramid<X, Y>::eraseBefore(X key) {
    for (auto& level : levels) {
        level->eraseBefore(key);
    }
}

template <class X, class Y>
void DecimationPyramid<X, Y>::reserve(uint64_t expectedSamples) {
    uint64_t n = expectedSamples;
    for (auto& level : levels) {
        // Each level needs a sixteenth of the one below, plus one for a partly filled element:
        // 1000 samples reserve 1000 and 63, and the 4 of the next level are left out.
        if (n < 16) {
            return;
        }
        level->reserve(n);
        n = n / 16 + 1;
    }
}

template <class X, class Y>
void DecimationPyramid<X, Y>::shrinkToFit() {
    const uint64_t c = rawLevel->capacity();
    // Shrinks only a large ring that is less than a quarter full. The new capacity is about twice
    // the content, which leaves room to grow and keeps the next call from shrinking again.
    if (c <= 4096 || c <= 4 * rawLevel->size()) {
        return;
    }
    // Never below a new level's capacity: a ring of capacity 0 could not take another sample.
    uint64_t n = std::max<uint64_t>(2 * rawLevel->size(), RawLevel::kInitialCapacity);
    for (auto& level : levels) {
        if (n < 16) {
            return;
        }
        level->setCapacity(n);
        n = n / 16 + 1;
    }
}

// Estimates the elements per level by dividing the raw count by 16 for each step up: 100000
// samples with a target of 1000 go through 6250 to 390, so level 2 is chosen. The top level is the
// limit even if its count exceeds the target.
template <class X, class Y>
uint64_t DecimationPyramid<X, Y>::selectLevel(X from, X to, uint64_t target) const {
    uint64_t r = rawLevel->countBetween(from, to);
    uint64_t chosen = 0;
    while (r > target && chosen + 1 < levels.size()) {
        r >>= 4;
        ++chosen;
    }
    return chosen;
}

// Starts with the chosen level and folds in what each finer level holds outside the span of the
// level above it. It ends at level 1, not at the raw samples, since level 1 takes in each sample
// on arrival.
template <class X, class Y>
LevelSummary DecimationPyramid<X, Y>::summary(X from, X to, uint64_t level) const {
    LevelSummary total = levels.at(level)->summarize(from, to);
    for (uint64_t k = level; k >= 2; --k) {
        const Level& upper = *levels[k];
        const Level& finer = *levels[k - 1];
        if (upper.empty()) {
            total.fold(finer.summarize(from, to));
        } else {
            total.fold(finer.summarizeOutside(from, to, upper.firstX(), upper.lastX()));
        }
    }
    return total;
}

template <class X, class Y>
ValueRange DecimationPyramid<X, Y>::valueRange(X from, X to, uint64_t target) const {
    if (to < from) {
        std::swap(from, to);
    }
    const LevelSummary s = summary(from, to, selectLevel(from, to, target));
    if (s.count == 0 || std::isnan(s.min) || std::isnan(s.max)) {
        return ValueRange{};
    }
    return ValueRange{true, s.min, s.max};
}

template <class X, class Y>
void DecimationPyramid<X, Y>::statistics(X from, X to, uint64_t target, WaveStatistics& record) const {
    if (to < from) {
        record.reversed = true;
        std::swap(from, to);
    }
    const LevelSummary s = summary(from, to, selectLevel(from, to, target));
    record.addSummary(s.count, s.min, s.max, s.mean, s.m2);
}

template <class X, class Y>
void DecimationPyramid<X, Y>::findPeaks(X from, X to, uint64_t target, PeakFilter& filter) const {
    uint64_t chosen = selectLevel(from, to, target);
    // Too few elements would lump neighbouring peaks together, so the search moves one level down.
    if (chosen > 0 && levels[chosen]->size() < target) {
        --chosen;
    }
    std::vector<PeakCandidate<X>> candidates;
    levels[chosen]->findPeaks(from, to, candidates);
    const std::size_t n = static_cast<std::size_t>(std::min<uint64_t>(candidates.size(), filter.peakCountLimit));
    std::partial_sort(candidates.begin(), candidates.begin() + static_cast<std::ptrdiff_t>(n), candidates.end(),
                      [](const PeakCandidate<X>& a, const PeakCandidate<X>& b) { return a.value > b.value; });
    // A summary gives only the x span around its maximum, which the raw samples narrow down.
    // Coming after the sort, this costs a lookup for the n highest candidates alone.
    if (chosen > 0) {
        rawLevel->refinePeaks(candidates.data(), candidates.data() + n);
    }
    for (std::size_t i = 0; i < n; ++i) {
        filter.peaks.emplace_back((static_cast<double>(candidates[i].xFirst) - filter.xOffset) * filter.xScale,
                                  candidates[i].value * filter.yScale);
    }
}

template <class X, class Y>
void DecimationPyramid<X, Y>::harmonicDistortion(X from, X to, uint64_t target, WaveStatistics& record) const {
    if (from > to) {
        std::swap(from, to);
    }
    levels[selectLevel(from, to, target)]->harmonicDistortion(from, to, record);
}

template <class X, class Y>
void DecimationPyramid<X, Y>::copyFlaggedPoints(X from, X to, std::vector<FlaggedPoint<X, Y>>& points,
                                                bool withNeighbours) const {
    rawLevel->copyFlaggedPoints(from, to, points, withNeighbours);
    // Raw samples store no flags. They come from level 1, where one element holds the combined
    // flags of up to 16 samples.
    if (levels.size() >= 2) {
        levels[1]->applyFlags(from, to, points);
    }
}

template <class X, class Y>
void DecimationPyramid<X, Y>::fillBins(X from, X to, uint64_t target, bool logarithmic,
                                       std::vector<DecimationBin>& bins) const {
    uint64_t chosen = selectLevel(from, to, target);
    WideSpans<X> wide;
    bool dense = levels[chosen]->fillBins(from, to, logarithmic, bins, wide);
    // If the elements are too sparse for the bins, the next finer level fills them anew, and the
    // wide spans of the rejected level must go.
    while (!dense && chosen > 0) {
        --chosen;
        wide.clear();
        dense = levels[chosen]->fillBins(from, to, logarithmic, bins, wide);
    }
    if (bins.empty() || to < from) {
        return;
    }
    // Elements wider than a bin, each with the level that holds it: the level below bins what they hold.
    std::vector<std::pair<uint64_t, std::pair<X, X>>> pending;
    const auto keepWide = [&](uint64_t level) {
        for (const auto& span : wide) {
            pending.emplace_back(level, span);
        }
        wide.clear();
    };
    keepWide(chosen);
    // What the chosen level does not cover yet goes into the columns it belongs to.
    for (uint64_t k = chosen; k >= 2; --k) {
        const Level& upper = *levels[k];
        const Level& finer = *levels[k - 1];
        if (upper.empty()) {
            // With an empty level above, everything counts as outside: both bounds lie past the
            // data.
            constexpr X kBeyondAll = std::numeric_limits<X>::max();
            finer.addOutside(from, to, logarithmic, kBeyondAll, kBeyondAll, bins, wide);
        } else {
            finer.addOutside(from, to, logarithmic, upper.firstX(), upper.lastX(), bins, wide);
        }
        keepWide(k - 1);
    }
    // Raw samples are never wide, so this ends at level 0 at the latest.
    while (!pending.empty()) {
        const auto [level, span] = pending.back();
        pending.pop_back();
        levels[level - 1]->addSpan(from, to, logarithmic, span.first, span.second, bins, wide);
        keepWide(level - 1);
    }
    // Higher levels bring their flags along with their elements; bins made from raw samples get
    // theirs from level 1.
    if (chosen == 0 && levels.size() >= 2) {
        levels[1]->fillBinFlags(from, to, logarithmic, bins);
    }
}

template class DecimationPyramid<uint64_t, double>;
template class DecimationPyramid<double, double>;
template class DecimationPyramid<double, float>;

}  // namespace kelvor
