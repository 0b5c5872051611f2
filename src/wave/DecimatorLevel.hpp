#pragma once

#include "wave/DecimationElements.hpp"
#include "wave/Histogram.hpp"
#include "wave/WaveStatistics.hpp"

#include <boost/circular_buffer.hpp>

#include <cstdint>
#include <limits>
#include <type_traits>
#include <vector>

namespace kelvor {

// What a run of elements of one level covers: raw samples counted, their moments and extremes, and the
// OR of their flags. An empty summary has count 0 and NaN values.
struct LevelSummary {
    uint64_t count = 0;
    double mean = std::numeric_limits<double>::quiet_NaN();
    double m2 = std::numeric_limits<double>::quiet_NaN();
    double min = std::numeric_limits<double>::quiet_NaN();
    double max = std::numeric_limits<double>::quiet_NaN();
    int32_t flags = 0;

    // Pairwise update of the moments; an extreme of the other side replaces this one only when it
    // compares beyond it (a NaN never does), and an empty side adds nothing.
    void fold(const LevelSummary& other);
};

// One stage of a decimation pyramid: raw samples (level 0) or statistics elements of 16 inputs each.
// Ranges are half-open [a, b) unless an operation says otherwise; b < a is an empty range. Raw levels hold
// the samples with a <= x < b, statistics levels the elements that overlap the range. Elements are kept
// in the order appended, and callers append in non-decreasing x: every range is found by binary search.
// A level has no lock; its pyramid's owner serialises every call.
template <class X, class Y>
class DecimatorLevelBase {
public:
    using Sample = SampleElement<X, Y>;
    using Point = FlaggedPoint<X, Y>;
    using Candidate = PeakCandidate<X>;

    virtual ~DecimatorLevelBase() = default;

    // True when a statistics element has just become full (raw levels: always false).
    virtual bool addSample(X x, Y y) = 0;
    virtual bool addSample(X x, Y y, int32_t flags) = 0;
    virtual uint64_t size() const = 0;
    virtual void reserve(uint64_t n) = 0;
    // Shrinking keeps the oldest n elements.
    virtual void setCapacity(uint64_t n) = 0;
    virtual uint64_t capacity() const = 0;
    virtual double minimum(X a, X b) const = 0;
    virtual double maximum(X a, X b) const = 0;
    virtual double mean(X a, X b) const = 0;
    // Unbiased; NaN below two samples.
    virtual double variance(X a, X b) const = 0;
    virtual double squaredDeviationSum(X a, X b) const = 0;
    // Drops the leading elements that lie wholly before key.
    virtual void eraseBefore(X key) = 0;
    // Raw samples covered by the range (statistics levels: the sum of the overlapping elements' counts).
    virtual uint64_t count(X a, X b) const = 0;
    // One bin per screen column; an element enters the bins of its first and its last x. An element that
    // reaches over a whole bin enters none: its samples may lie anywhere in its span or at its two ends
    // with a pause between, so its span goes to `wide` for a finer level to bin. False when the data is
    // too sparse at this level to draw a band (a bin with 1 to 4 entries followed by an empty one).
    virtual bool fillBins(X a, X b, bool logScale, std::vector<DecimationBin>& bins,
                          WideSpans<X>& wide) const = 0;
    // Adds to the bins of fillBins (a, b) the elements that lie wholly outside [coveredFirst,
    // coveredLast]: what the level above does not cover yet.
    virtual void addOutside(X a, X b, bool logScale, X coveredFirst, X coveredLast,
                            std::vector<DecimationBin>& bins, WideSpans<X>& wide) const = 0;
    // Adds to the bins of fillBins (a, b) the elements that overlap [spanFirst, spanLast]: the content of
    // a wide element of the level above.
    virtual void addSpan(X a, X b, bool logScale, X spanFirst, X spanLast, std::vector<DecimationBin>& bins,
                         WideSpans<X>& wide) const = 0;
    virtual void fillBinFlags(X a, X b, bool logScale, std::vector<DecimationBin>& bins) const = 0;
    // extend: also one element before and one after the range, so that lines run out to the edges.
    virtual void copyPoints(X a, X b, std::vector<Sample>& out, bool extend) const = 0;
    virtual void copyFlaggedPoints(X a, X b, std::vector<Point>& out, bool extend) const = 0;
    // Points in ascending x take the flags of the element that covers them.
    virtual void applyFlags(X a, X b, std::vector<Point>& points) const = 0;
    virtual void fillHistogram(X a, X b, Histogram& histogram) const = 0;
    // Over [a, b]: the root of the squares after the fundamental (the largest value after the DC bin,
    // searched over the whole level) divided by the fundamental; NaN without a positive fundamental.
    virtual void harmonicDistortion(X a, X b, WaveStatistics& statistics) const = 0;
    // Appends the strict local maxima of [a, b] (and a rising last element) in x order.
    virtual void findPeaks(X a, X b, std::vector<Candidate>& out) const = 0;
    // Narrows each candidate to the element of largest value inside its x span.
    virtual void refinePeaks(Candidate* first, Candidate* end) const = 0;
    virtual void clear() = 0;
    virtual bool empty() const = 0;
    virtual void setLevelIndex(uint64_t index) = 0;
    // Oldest and newest x; callers test empty() first.
    virtual X firstX() const = 0;
    virtual X lastX() const = 0;

    // The elements that overlap [a, b).
    virtual LevelSummary summarize(X a, X b) const = 0;
    // The elements that overlap [a, b) and lie wholly outside [coveredFirst, coveredLast]: what this level
    // holds of the range beyond what the level above already covers.
    virtual LevelSummary summarizeOutside(X a, X b, X coveredFirst, X coveredLast) const = 0;
    // Number of raw samples with min(a, b) <= x < max(a, b); meaningful on the raw level.
    virtual uint64_t countBetween(X a, X b) const = 0;
};

namespace detail {

// How a level reads its element kind.
template <class E>
struct ElementTraits;

template <class X, class Y>
struct ElementTraits<SampleElement<X, Y>> {
    static constexpr bool kStatistics = false;
    static X lo(const SampleElement<X, Y>& e) { return e.x; }
    static X hi(const SampleElement<X, Y>& e) { return e.x; }
    static uint64_t count(const SampleElement<X, Y>&) { return 1; }
    static double mean(const SampleElement<X, Y>& e) { return e.y; }
    static double m2(const SampleElement<X, Y>&) { return 0.0; }
    static double min(const SampleElement<X, Y>& e) { return e.y; }
    static double max(const SampleElement<X, Y>& e) { return e.y; }
    static int32_t flags(const SampleElement<X, Y>&) { return 0; }
};

template <class X, class Y>
struct ElementTraits<SampleStatsElement<X, Y>> {
    static constexpr bool kStatistics = true;
    static X lo(const SampleStatsElement<X, Y>& e) { return e.xFirst; }
    static X hi(const SampleStatsElement<X, Y>& e) { return e.xLast; }
    static uint64_t count(const SampleStatsElement<X, Y>& e) { return e.count; }
    static double mean(const SampleStatsElement<X, Y>& e) { return e.mean; }
    static double m2(const SampleStatsElement<X, Y>& e) { return e.m2; }
    static double min(const SampleStatsElement<X, Y>& e) { return e.min; }
    static double max(const SampleStatsElement<X, Y>& e) { return e.max; }
    static int32_t flags(const SampleStatsElement<X, Y>& e) { return e.flags; }
};

}  // namespace detail

// Screen-bin edges over [a, b): linear steps of (b - a) / n (whole ticks for integer x) or logarithmic
// steps between log10 of the ends (each floored at 1e-15).
template <class X>
class BinEdges {
public:
    BinEdges(X a, X b, std::size_t n, bool logScale);
    // The x the range is searched from and to.
    X searchFrom() const { return from; }
    X searchTo() const { return to; }
    // The next upper edge: the first call gives the upper edge of bin 0.
    X next();

private:
    bool logarithmic;
    X from;
    X to;
    X linearStep{};
    X linearEdge{};
    double logStep = 0.0;
    double exponent = 0.0;
};

template <class E, class X, class Y>
class DecimatorLevel final : public DecimatorLevelBase<X, Y> {
public:
    using Base = DecimatorLevelBase<X, Y>;
    using typename Base::Candidate;
    using typename Base::Point;
    using typename Base::Sample;

    static constexpr uint64_t kInitialCapacity = 16;
    // Up to this capacity a full ring grows sixteenfold, beyond it twofold.
    static constexpr uint64_t kSixteenfoldGrowthLimit = 16384;

    DecimatorLevel() : ring(kInitialCapacity) {}

    // Raw level: appends one sample, always true. Statistics level: merges a complete element of the level
    // below into the newest one or appends it; true when the newest element has just become full.
    bool addElement(const E& element);
    bool addElement(X x, Y y)
        requires(!detail::ElementTraits<E>::kStatistics)
    {
        // Clang 14 instantiates a constrained member with its class even where the constraint fails.
        if constexpr (!detail::ElementTraits<E>::kStatistics) {
            return addElement(E{x, y});
        }
        return false;
    }
    const E& newest() const { return ring.back(); }
    const E& at(std::size_t i) const { return ring[i]; }

    bool addSample(X x, Y y) override { return addSample(x, y, 0); }
    bool addSample(X x, Y y, int32_t flags) override;
    // Raw level: appends a run of samples in x order, as addElement one by one would.
    void appendRun(const Sample* first, std::size_t n)
        requires(!detail::ElementTraits<E>::kStatistics);
    // Statistics level above the raw one: takes a run of raw samples in x order as addSample one by one
    // would, whole elements at a time; each element that becomes full is appended to `completed`.
    void addSampleRun(const Sample* first, std::size_t n, std::vector<E>& completed)
        requires(detail::ElementTraits<E>::kStatistics);
    uint64_t size() const override { return ring.size(); }
    void reserve(uint64_t n) override;
    void setCapacity(uint64_t n) override;
    uint64_t capacity() const override { return ring.capacity(); }
    double minimum(X a, X b) const override { return summarize(a, b).min; }
    double maximum(X a, X b) const override { return summarize(a, b).max; }
    double mean(X a, X b) const override { return summarize(a, b).mean; }
    double variance(X a, X b) const override;
    double squaredDeviationSum(X a, X b) const override { return summarize(a, b).m2; }
    void eraseBefore(X key) override;
    uint64_t count(X a, X b) const override;
    bool fillBins(X a, X b, bool logScale, std::vector<DecimationBin>& bins, WideSpans<X>& wide) const override;
    void addOutside(X a, X b, bool logScale, X coveredFirst, X coveredLast, std::vector<DecimationBin>& bins,
                    WideSpans<X>& wide) const override;
    void addSpan(X a, X b, bool logScale, X spanFirst, X spanLast, std::vector<DecimationBin>& bins,
                 WideSpans<X>& wide) const override;
    void fillBinFlags(X a, X b, bool logScale, std::vector<DecimationBin>& bins) const override;
    void copyPoints(X a, X b, std::vector<Sample>& out, bool extend) const override;
    void copyFlaggedPoints(X a, X b, std::vector<Point>& out, bool extend) const override;
    void applyFlags(X a, X b, std::vector<Point>& points) const override;
    void fillHistogram(X a, X b, Histogram& histogram) const override;
    void harmonicDistortion(X a, X b, WaveStatistics& statistics) const override;
    void findPeaks(X a, X b, std::vector<Candidate>& out) const override;
    void refinePeaks(Candidate* first, Candidate* end) const override;
    void clear() override { ring.clear(); }
    bool empty() const override { return ring.empty(); }
    void setLevelIndex(uint64_t index) override { levelIndex = index; }
    X firstX() const override { return Traits::lo(ring.front()); }
    X lastX() const override { return Traits::hi(ring.back()); }
    LevelSummary summarize(X a, X b) const override;
    LevelSummary summarizeOutside(X a, X b, X coveredFirst, X coveredLast) const override;
    uint64_t countBetween(X a, X b) const override;

private:
    using Traits = detail::ElementTraits<E>;
    using Ring = boost::circular_buffer<E>;
    using Iter = typename Ring::const_iterator;
    struct Span {
        Iter first;
        Iter last;
        bool empty() const { return first == last; }
    };

    // Grows a full ring before an append; false when the ring cannot take one (capacity 0).
    bool makeRoom();
    // Grows the ring as makeRoom would until n more elements fit; false for capacity 0.
    bool makeRoomFor(std::size_t n);
    // First element whose upper x is not below key (lower bound on xLast).
    Iter lowerOnHi(X key) const;
    Iter upperOnHi(X key) const;
    Iter lowerOnLo(X key) const;
    Iter upperOnLo(X key) const;
    // The elements that overlap [a, b).
    Span overlap(X a, X b) const { return Span{lowerOnHi(a), std::max(lowerOnHi(a), lowerOnLo(b))}; }
    LevelSummary summarizeSpan(Iter first, Iter last) const;
    // The elements [first, last) into the bins of edges, the wide ones into `wide`; false when a sparse
    // bin was seen.
    static bool walkBins(BinEdges<X> edges, Iter first, Iter last, std::vector<DecimationBin>& bins,
                         WideSpans<X>& wide);
    // The elements of the range (extended by one on each side) as records made by make(x, y).
    template <class Out, class Make>
    void copyRange(X a, X b, std::vector<Out>& out, bool extend, Make make) const;
    // The parts of the range before coveredFirst and after coveredLast.
    std::pair<Span, Span> outside(X a, X b, X coveredFirst, X coveredLast) const;

    Ring ring;
    uint64_t levelIndex = 0;
};

// log10 of x, floored at 1e-15: where logarithmic bins begin.
double logOf(double v);

extern template class DecimatorLevel<SampleElement<uint64_t, double>, uint64_t, double>;
extern template class DecimatorLevel<SampleStatsElement<uint64_t, double>, uint64_t, double>;
extern template class DecimatorLevel<SampleElement<double, double>, double, double>;
extern template class DecimatorLevel<SampleStatsElement<double, double>, double, double>;
extern template class DecimatorLevel<SampleElement<double, float>, double, float>;
extern template class DecimatorLevel<SampleStatsElement<double, float>, double, float>;

}  // namespace kelvor
