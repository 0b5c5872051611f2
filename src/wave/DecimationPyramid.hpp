#pragma once

#include "wave/DecimatorLevel.hpp"
#include "wave/PeakFilter.hpp"
#include "wave/WaveLimits.hpp"

#include <cstdint>
#include <memory>
#include <vector>

namespace kelvor {

struct ValueRange {
    bool valid = false;
    double min = 0.0;
    double max = 0.0;
};

// All samples of one wave in a raw level, with statistics levels above it that each summarise 16
// elements of the level below. A query picks the lowest level at which its range holds at most the
// target number of elements, and takes what that level does not cover yet (the incomplete newest
// elements) from the finer levels, so that its cost follows the screen, not the data. Samples beyond the
// wave's budget drop the oldest. No lock: the processor's thread serialises every call.
template <class X, class Y>
class DecimationPyramid {
public:
    using Level = DecimatorLevelBase<X, Y>;
    using RawLevel = DecimatorLevel<SampleElement<X, Y>, X, Y>;
    using StatsLevel = DecimatorLevel<SampleStatsElement<X, Y>, X, Y>;

    explicit DecimationPyramid(uint64_t levelCount = kPyramidLevels, uint64_t sampleBudget = kWaveSampleBudget);

    void addLevels(uint64_t levelCount);
    void addSample(X x, Y y) { addSample(x, y, 0); }
    void addSample(X x, Y y, int32_t flags);
    // A run of samples in x order, as addSample one by one would take them (flags 0).
    void addSamples(const SampleElement<X, Y>* first, std::size_t n);
    void clear();
    void eraseBefore(X key);
    void reserve(uint64_t expectedSamples);
    void shrinkToFit();

    // The lowest level whose share of the range is at most target elements (the top level at most).
    uint64_t selectLevel(X from, X to, uint64_t target) const;
    void fillBins(X from, X to, uint64_t target, bool logarithmic, std::vector<DecimationBin>& bins) const;
    void copyFlaggedPoints(X from, X to, std::vector<FlaggedPoint<X, Y>>& points, bool withNeighbours) const;
    ValueRange valueRange(X from, X to, uint64_t target) const;
    void statistics(X from, X to, uint64_t target, WaveStatistics& record) const;
    void findPeaks(X from, X to, uint64_t target, PeakFilter& filter) const;
    void harmonicDistortion(X from, X to, uint64_t target, WaveStatistics& record) const;

    // The range at one level together with what the finer levels hold of it beyond that level.
    LevelSummary summary(X from, X to, uint64_t level) const;
    uint64_t count(X from, X to, uint64_t level) const { return summary(from, to, level).count; }
    double mean(X from, X to, uint64_t level) const { return summary(from, to, level).mean; }
    double minimum(X from, X to, uint64_t level) const { return summary(from, to, level).min; }
    double maximum(X from, X to, uint64_t level) const { return summary(from, to, level).max; }

    uint64_t levelCount() const { return levels.size(); }
    const Level& level(uint64_t index) const { return *levels.at(index); }
    const RawLevel& raw() const { return *rawLevel; }
    bool empty() const { return rawLevel->empty(); }
    uint64_t sampleBudget() const { return budget; }

private:
    void carryUp(uint64_t index, SampleStatsElement<X, Y> element);
    void dropOldest();

    std::shared_ptr<RawLevel> rawLevel;
    std::vector<std::shared_ptr<Level>> levels;
    // The level-1 elements a run completed, to be carried up.
    std::vector<SampleStatsElement<X, Y>> completedElements;
    uint64_t budget;
    bool budgetLogged = false;
};

extern template class DecimationPyramid<uint64_t, double>;
extern template class DecimationPyramid<double, double>;
extern template class DecimationPyramid<double, float>;

}  // namespace kelvor
