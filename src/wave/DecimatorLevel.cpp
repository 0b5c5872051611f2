/*
 * Keeps the elements of one pyramid level in a ring that grows before it would overwrite, and
 * answers range queries on it. Appends arrive in non-decreasing x, which lets each query find its
 * iterator span by binary search and then walk only that span. Raw and statistics levels share the
 * same code through Traits, with compile-time branches where they differ. Summaries carry count,
 * mean and squared deviations, so partial results from several levels can be folded together. For
 * drawing, fillBins resets the bins and has to come first; addOutside, addSpan and fillBinFlags
 * then add to them.
 */
#include "wave/DecimatorLevel.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kelvor {

// Joins two summaries without revisiting samples. Example: {1, 3} has mean 2 and m2 2, {5} has
// mean 5 and m2 0; delta is 3, so m2 becomes 2 + 0 + 9 * 2 * 1 / 3 = 8 and the mean 3, the same as
// for {1, 3, 5} directly.
void LevelSummary::fold(const LevelSummary& other) {
    if (other.count == 0) {
        return;
    }
    // The fields of an empty summary are NaN and would spread through the arithmetic below, so the
    // other side is copied whole.
    if (count == 0) {
        *this = other;
        return;
    }
    if (other.min < min) {
        min = other.min;
    }
    if (other.max > max) {
        max = other.max;
    }
    const double na = static_cast<double>(count);
    const double nb = static_cast<double>(other.count);
    const double n = na + nb;
    const double delta = other.mean - mean;
    m2 = m2 + other.m2 + delta * delta * na * nb / n;
    mean = (na * mean + nb * other.mean) / n;
    count += other.count;
    flags |= other.flags;
}

double logOf(double v) {
    return std::log10(std::max(v, 1e-15));
}

// n must not be 0 and b not below a: integer x would divide by zero or wrap. Callers here test
// both first. On a logarithmic scale, 1 to 1000 in 3 bins gives la = 0, lb = 3 and a step of 1,
// hence upper edges 10, 100 and 1000.
template <class X>
BinEdges<X>::BinEdges(X a, X b, std::size_t n, bool logScale) : logarithmic(logScale), from(a), to(b) {
    if (logarithmic) {
        const double la = logOf(static_cast<double>(a));
        const double lb = logOf(static_cast<double>(b));
        logStep = (lb - la) / static_cast<double>(n);
        exponent = la;
        // The search ends are rebuilt from the floored logarithms so that they agree with the
        // edges; for floating x, a start of 0 becomes 1e-15.
        from = static_cast<X>(std::pow(10.0, la));
        to = static_cast<X>(std::pow(10.0, lb));
    } else {
        linearStep = static_cast<X>((b - a) / static_cast<X>(n));
        linearEdge = a;
    }
}

// Advances the object's own state, so an edge can be had only once per object; a second pass over
// the bins needs a fresh copy.
template <class X>
X BinEdges<X>::next() {
    if (logarithmic) {
        exponent += logStep;
        return static_cast<X>(std::pow(10.0, exponent));
    }
    linearEdge += linearStep;
    return linearEdge;
}

// A push_back on a full circular_buffer overwrites its oldest element, so each append asks for
// room first. Capacity goes 16, 256, 4096, 65536 and then doubles; 0 stays 0 under multiplication
// and is refused.
template <class E, class X, class Y>
bool DecimatorLevel<E, X, Y>::makeRoom() {
    if (ring.full()) {
        const uint64_t c = ring.capacity();
        if (c == 0) {
            return false;
        }
        ring.set_capacity(c <= kSixteenfoldGrowthLimit ? c * 16 : c * 2);
    }
    return true;
}

// Repeats the growth step until the run fits: an empty ring of 16 asked for 300 grows to 256,
// which is still short, and then to 4096.
template <class E, class X, class Y>
bool DecimatorLevel<E, X, Y>::makeRoomFor(std::size_t n) {
    while (ring.capacity() - ring.size() < n) {
        const uint64_t c = ring.capacity();
        if (c == 0) {
            return false;
        }
        ring.set_capacity(c <= kSixteenfoldGrowthLimit ? c * 16 : c * 2);
    }
    return true;
}

// Room is made for the whole run before the insert, since inserting at the end of a full ring
// would push out the oldest samples. At capacity 0 the run is dropped.
template <class E, class X, class Y>
void DecimatorLevel<E, X, Y>::appendRun(const Sample* first, std::size_t n)
    requires(!detail::ElementTraits<E>::kStatistics)
{
    // Clang 14 instantiates a constrained member with its class even where the constraint fails.
    if constexpr (!Traits::kStatistics) {
        if (makeRoomFor(n)) {
            ring.insert(ring.end(), first, first + n);
        }
    }
}

// Works in three phases: top up the newest element, build whole elements straight from the run,
// then start a partial one. With 16 inputs per element, 10 already in the newest and a run of 40,
// the phases take 6, 32 and 2 samples.
template <class E, class X, class Y>
void DecimatorLevel<E, X, Y>::addSampleRun(const Sample* first, std::size_t n, std::vector<E>& completed)
    requires(detail::ElementTraits<E>::kStatistics)
{
    if constexpr (Traits::kStatistics) {
        std::size_t i = 0;
        for (; i < n && !ring.empty() && ring.back().children < E::kFullChildren; ++i) {
            if (ring.back().addSample(first[i].x, static_cast<double>(first[i].y))) {
                completed.push_back(ring.back());
            }
        }
        const std::size_t whole = (n - i) / E::kFullChildren;
        // The extra place is for the partial element that the leftover samples may open.
        if (!makeRoomFor(whole + 1)) {
            return;
        }
        for (std::size_t k = 0; k < whole; ++k, i += E::kFullChildren) {
            ring.push_back(E::fromRun(first + i));
            completed.push_back(ring.back());
        }
        // Fewer than kFullChildren samples are left and they begin a new element, so none can
        // become full here and the result of addSample needs no check.
        for (; i < n; ++i) {
            addSample(first[i].x, first[i].y, 0);
        }
    }
}

template <class E, class X, class Y>
bool DecimatorLevel<E, X, Y>::addElement(const E& element) {
    if constexpr (Traits::kStatistics) {
        if (!ring.empty() && ring.back().children < E::kFullChildren) {
            return ring.back().merge(element);
        }
        if (makeRoom()) {
            E copy = element;
            // The copied element arrives with the child count of its own level, but here it is a
            // single input. Without the reset it would look full at once and nothing more would be
            // merged into it.
            copy.children = 1;
            ring.push_back(copy);
        }
        return false;
    } else {
        if (makeRoom()) {
            ring.push_back(element);
        }
        return true;
    }
}

// Opens a new statistics element only when the newest is full or the ring is empty. Raw elements
// hold just x and y, so flags given to a raw level are not stored there.
template <class E, class X, class Y>
bool DecimatorLevel<E, X, Y>::addSample(X x, Y y, int32_t flags) {
    if constexpr (Traits::kStatistics) {
        if (!ring.empty() && ring.back().children < E::kFullChildren) {
            E& newestElement = ring.back();
            newestElement.flags |= flags;
            return newestElement.addSample(x, static_cast<double>(y));
        }
        if (makeRoom()) {
            ring.push_back(E::fromSample(x, static_cast<double>(y), flags));
        }
        return false;
    } else {
        if (makeRoom()) {
            ring.push_back(E{x, y});
        }
        return false;
    }
}

// Grows only: a capacity below the current one is ignored, so a low estimate cannot cost any
// elements.
template <class E, class X, class Y>
void DecimatorLevel<E, X, Y>::reserve(uint64_t n) {
    if (ring.capacity() < n) {
        ring.set_capacity(n);
    }
}

template <class E, class X, class Y>
void DecimatorLevel<E, X, Y>::setCapacity(uint64_t n) {
    if (ring.capacity() != n) {
        ring.set_capacity(n);
    }
}

// The four searches differ in which end of an element they test and whether equality passes. They
// need both ends to be non-decreasing along the ring. With elements [0, 15], [16, 31] and [32,
// 47], lowerOnHi(16) gives the second and lowerOnLo(32) the third, so the overlap of [16, 32) is
// the second alone.
template <class E, class X, class Y>
auto DecimatorLevel<E, X, Y>::lowerOnHi(X key) const -> Iter {
    return std::partition_point(ring.begin(), ring.end(), [key](const E& e) { return Traits::hi(e) < key; });
}

// Also passes elements that end exactly at key, which makes it the end of a closed range; an
// element reaching beyond key is left out.
template <class E, class X, class Y>
auto DecimatorLevel<E, X, Y>::upperOnHi(X key) const -> Iter {
    return std::partition_point(ring.begin(), ring.end(), [key](const E& e) { return !(key < Traits::hi(e)); });
}

template <class E, class X, class Y>
auto DecimatorLevel<E, X, Y>::lowerOnLo(X key) const -> Iter {
    return std::partition_point(ring.begin(), ring.end(), [key](const E& e) { return Traits::lo(e) < key; });
}

// First element that starts strictly after key: with the elements above, upperOnLo(16) is the
// third, lowerOnLo(16) the second.
template <class E, class X, class Y>
auto DecimatorLevel<E, X, Y>::upperOnLo(X key) const -> Iter {
    return std::partition_point(ring.begin(), ring.end(), [key](const E& e) { return !(key < Traits::lo(e)); });
}

template <class E, class X, class Y>
LevelSummary DecimatorLevel<E, X, Y>::summarizeSpan(Iter first, Iter last) const {
    LevelSummary s;
    if (first == last) {
        return s;
    }
    // Extremes are seeded from the first element because a comparison with the initial NaN is
    // false and would never replace it.
    s.min = Traits::min(*first);
    s.max = Traits::max(*first);
    double n = 0.0;
    double mean = 0.0;
    double m2 = 0.0;
    uint64_t total = 0;
    for (Iter it = first; it != last; ++it) {
        const double lo = Traits::min(*it);
        const double hi = Traits::max(*it);
        if (s.min > lo) {
            s.min = lo;
        }
        if (s.max < hi) {
            s.max = hi;
        }
        const uint64_t c = Traits::count(*it);
        const double m = Traits::mean(*it);
        // A single sample uses the running update, which needs the mean from before and after the
        // step: 2 then 4 gives mean 3 and m2 (4 - 3) * (4 - 2) = 2.
        if (c == 1) {
            n += 1.0;
            const double old = mean;
            mean += (m - old) / n;
            m2 += (m - mean) * (m - old);
        } else {
            const double cd = static_cast<double>(c);
            // m2 has to be updated before mean and n, as it uses their old values. Joining {1, 3}
            // (mean 2, m2 2) with an element of {5, 7} (mean 6, m2 2) gives 2 + 2 + 16 * 2 * 2 / 4
            // = 20.
            m2 += Traits::m2(*it) + (m - mean) * (m - mean) * cd * n / (n + cd);
            mean = (n * mean + cd * m) / (n + cd);
            n += cd;
        }
        total += c;
        s.flags |= Traits::flags(*it);
    }
    s.count = total;
    s.mean = mean;
    s.m2 = m2;
    return s;
}

template <class E, class X, class Y>
LevelSummary DecimatorLevel<E, X, Y>::summarize(X a, X b) const {
    // The search alone does not make a reversed range empty: for a = 10 and b = 5, a statistics
    // element [0, 15] would pass both tests and be counted.
    if (b < a) {
        return LevelSummary{};
    }
    const Span span = overlap(a, b);
    return summarizeSpan(span.first, span.last);
}

// Elements that straddle a border of the covered extent belong to neither part and are left out,
// so nothing the level above covers is counted twice.
template <class E, class X, class Y>
LevelSummary DecimatorLevel<E, X, Y>::summarizeOutside(X a, X b, X coveredFirst, X coveredLast) const {
    if (b < a) {
        return LevelSummary{};
    }
    // Before the covered extent: the elements ending before it; after it: those starting after it.
    const auto [before, after] = outside(a, b, coveredFirst, coveredLast);
    LevelSummary s = summarizeSpan(before.first, before.last);
    s.fold(summarizeSpan(after.first, after.last));
    return s;
}

template <class E, class X, class Y>
double DecimatorLevel<E, X, Y>::variance(X a, X b) const {
    const LevelSummary s = summarize(a, b);
    return s.count >= 2 ? s.m2 / static_cast<double>(s.count - 1) : std::numeric_limits<double>::quiet_NaN();
}

// An element that straddles key stays whole: key 20 drops [0, 15] but keeps [16, 31].
template <class E, class X, class Y>
void DecimatorLevel<E, X, Y>::eraseBefore(X key) {
    const auto keep = lowerOnHi(key);
    ring.erase_begin(static_cast<typename Ring::size_type>(keep - ring.begin()));
}

template <class E, class X, class Y>
uint64_t DecimatorLevel<E, X, Y>::count(X a, X b) const {
    if (b < a) {
        return 0;
    }
    const Span span = overlap(a, b);
    // Statistics elements must be added up because the newest may be partly filled; on a raw level
    // one element is one sample, so the distance is enough.
    if constexpr (Traits::kStatistics) {
        uint64_t total = 0;
        for (Iter it = span.first; it != span.last; ++it) {
            total += it->count;
        }
        return total;
    } else {
        return static_cast<uint64_t>(span.last - span.first);
    }
}

// Swapping the ends keeps the difference from going negative before the cast to unsigned. Only the
// start of an element is tested.
template <class E, class X, class Y>
uint64_t DecimatorLevel<E, X, Y>::countBetween(X a, X b) const {
    if (b < a) {
        std::swap(a, b);
    }
    return static_cast<uint64_t>(lowerOnLo(b) - lowerOnLo(a));
}

// Takes edges by value so that each walk starts again at bin 0. One pass moves elements and bins
// forward together, which relies on ascending x: the next element starts no earlier than this one
// ends, so i never has to go back.
template <class E, class X, class Y>
bool DecimatorLevel<E, X, Y>::walkBins(BinEdges<X> edges, Iter first, Iter last, std::vector<DecimationBin>& bins,
                                       WideSpans<X>& wide) {
    const std::size_t n = bins.size();
    bool dense = true;
    std::size_t i = 0;
    X edge = edges.next();
    // The sparse test runs when a bin is left, since ascending x means this walk adds nothing more
    // to it.
    const auto advance = [&] {
        if (i > 0 && bins[i].count == 0 && bins[i - 1].count >= 1 && bins[i - 1].count <= 4) {
            dense = false;
        }
        ++i;
        edge = edges.next();
    };
    for (Iter it = first; it != last; ++it) {
        while (Traits::lo(*it) > edge && i < n) {
            advance();
        }
        if (i >= n) {
            break;
        }
        const auto addTo = [&](DecimationBin& bin) {
            bin.add(Traits::min(*it), Traits::max(*it));
            bin.flags |= Traits::flags(*it);
        };
        // Bins are closed at their upper edge; an element that reaches past it has samples in the next bin
        // too. One that reaches over a whole bin may hold a pause in the data there, which the band must
        // not paint over: a finer level bins it.
        const std::size_t firstBin = i;
        // Stopping at the last bin keeps an element that runs past the range in that bin instead
        // of indexing beyond the vector.
        while (Traits::hi(*it) > edge && i + 1 < n) {
            advance();
        }
        // With upper edges 10, 20 and 30, an element [8, 12] ends with i = 1 and enters bins 0 and
        // 1; [8, 25] ends with i = 2, has passed over bin 1 and goes to wide.
        if (i > firstBin + 1) {
            wide.emplace_back(Traits::lo(*it), Traits::hi(*it));
            continue;
        }
        addTo(bins[firstBin]);
        if (i != firstBin) {
            addTo(bins[i]);
        }
    }
    return dense;
}

template <class E, class X, class Y>
bool DecimatorLevel<E, X, Y>::fillBins(X a, X b, bool logScale, std::vector<DecimationBin>& bins,
                                       WideSpans<X>& wide) const {
    if (bins.empty()) {
        return true;
    }
    // The bins are cleared before the range is tested, so a reversed range leaves them empty
    // rather than stale. Spans in wide are appended to what the caller already has there.
    std::fill(bins.begin(), bins.end(), DecimationBin{});
    if (b < a) {
        return true;
    }
    const BinEdges<X> edges(a, b, bins.size(), logScale);
    const Span span = overlap(edges.searchFrom(), edges.searchTo());
    return walkBins(edges, span.first, span.last, bins, wide);
}

// Splits the overlap around the covered extent. For raw samples at each whole x, range [10, 60)
// and covered extent [16, 47], the parts are 10 to 15 and 48 to 59. Clamping both cuts to the span
// keeps them valid when the extent lies partly or wholly outside the range.
template <class E, class X, class Y>
auto DecimatorLevel<E, X, Y>::outside(X a, X b, X coveredFirst, X coveredLast) const -> std::pair<Span, Span> {
    const Span span = overlap(a, b);
    const Iter beforeEnd = std::min(span.last, std::max(span.first, lowerOnHi(coveredFirst)));
    const Iter afterBegin = std::max(span.first, std::min(span.last, upperOnLo(coveredLast)));
    return {Span{span.first, beforeEnd}, Span{afterBegin, span.last}};
}

// Builds the same edges as fillBins for equal arguments, so both put an x in the same bin. The
// existing bin contents are kept, and the sparse result of the two walks is not used.
template <class E, class X, class Y>
void DecimatorLevel<E, X, Y>::addOutside(X a, X b, bool logScale, X coveredFirst, X coveredLast,
                                         std::vector<DecimationBin>& bins, WideSpans<X>& wide) const {
    if (bins.empty() || b < a) {
        return;
    }
    const BinEdges<X> edges(a, b, bins.size(), logScale);
    const auto [before, after] = outside(edges.searchFrom(), edges.searchTo(), coveredFirst, coveredLast);
    walkBins(edges, before.first, before.last, bins, wide);
    walkBins(edges, after.first, after.last, bins, wide);
}

template <class E, class X, class Y>
void DecimatorLevel<E, X, Y>::addSpan(X a, X b, bool logScale, X spanFirst, X spanLast,
                                      std::vector<DecimationBin>& bins, WideSpans<X>& wide) const {
    if (bins.empty() || b < a) {
        return;
    }
    const BinEdges<X> edges(a, b, bins.size(), logScale);
    const Span span = overlap(edges.searchFrom(), edges.searchTo());
    const Iter first = std::max(span.first, lowerOnHi(spanFirst));
    const Iter last = std::min(span.last, upperOnLo(spanLast));
    // If the wide span misses the range, first can lie behind last; walkBins stops only on
    // equality and would run past the end.
    if (first < last) {
        walkBins(edges, first, last, bins, wide);
    }
}

template <class E, class X, class Y>
void DecimatorLevel<E, X, Y>::fillBinFlags(X a, X b, bool logScale, std::vector<DecimationBin>& bins) const {
    if constexpr (Traits::kStatistics) {
        if (b < a || bins.empty()) {
            return;
        }
        const std::size_t n = bins.size();
        BinEdges<X> edges(a, b, n, logScale);
        const Span span = overlap(edges.searchFrom(), edges.searchTo());
        std::size_t i = 0;
        X lower = edges.searchFrom();
        X upper = edges.next();
        for (Iter it = span.first; it != span.last; ++it) {
            // Bins are half-open here, so an element that starts exactly on an upper edge belongs
            // to the next bin, unlike in walkBins.
            while (!(it->xFirst < upper)) {
                if (++i >= n) {
                    return;
                }
                lower = upper;
                upper = edges.next();
            }
            if (lower > it->xLast) {
                continue;
            }
            bins[i].flags |= it->flags;
            // Flags go to each bin the element reaches, those in its middle included: with edges
            // 10, 20 and 30, [8, 25] marks bins 0, 1 and 2. i stays on the last of them, where the
            // next element may also begin.
            while (i + 1 < n && !(it->xLast < upper)) {
                ++i;
                lower = upper;
                upper = edges.next();
                bins[i].flags |= it->flags;
            }
        }
    }
}

template <class E, class X, class Y>
template <class Out, class Make>
void DecimatorLevel<E, X, Y>::copyRange(X a, X b, std::vector<Out>& out, bool extend, Make make) const {
    out.clear();
    if (b < a) {
        return;
    }
    Span span = overlap(a, b);
    // Extending also works when no sample is inside: with samples at 0 and 10 and range [3, 7),
    // both iterators point at 10, and widening yields 0 and 10, enough to draw the line across. If
    // nothing lies at or after a, nothing is copied.
    if (extend && span.first != ring.end()) {
        if (span.first != ring.begin()) {
            --span.first;
        }
        if (span.last != ring.end()) {
            ++span.last;
        }
    }
    for (Iter it = span.first; it != span.last; ++it) {
        // A statistics element becomes one point at its first x with its mean as y.
        out.push_back(make(Traits::lo(*it), static_cast<Y>(Traits::mean(*it))));
    }
}

template <class E, class X, class Y>
void DecimatorLevel<E, X, Y>::copyPoints(X a, X b, std::vector<Sample>& out, bool extend) const {
    copyRange(a, b, out, extend, [](X x, Y y) { return Sample{x, y}; });
}

// Flags start at 0 even on a statistics level; applyFlags can set them afterwards.
template <class E, class X, class Y>
void DecimatorLevel<E, X, Y>::copyFlaggedPoints(X a, X b, std::vector<Point>& out, bool extend) const {
    copyRange(a, b, out, extend, [](X x, Y y) { return Point{x, y, 0}; });
}

template <class E, class X, class Y>
void DecimatorLevel<E, X, Y>::applyFlags(X a, X b, std::vector<Point>& points) const {
    if (b < a) {
        return;
    }
    Iter search = ring.begin();
    for (Point& p : points) {
        // Each search resumes where the last one ended, which is why points must ascend, and why
        // reaching the end finishes the remaining points too. A point in a gap between elements
        // keeps its flags.
        search = std::partition_point(search, ring.end(), [&p](const E& e) { return Traits::hi(e) < p.x; });
        if (search == ring.end()) {
            return;
        }
        if (!(p.x < Traits::lo(*search))) {
            p.flags = Traits::flags(*search);
        }
    }
}

// Each element adds its mean once, whatever its count, so on a statistics level the histogram
// counts elements, not samples.
template <class E, class X, class Y>
void DecimatorLevel<E, X, Y>::fillHistogram(X a, X b, Histogram& histogram) const {
    histogram.reset();
    if (b < a) {
        return;
    }
    const Span span = overlap(a, b);
    for (Iter it = span.first; it != span.last; ++it) {
        histogram.add(Traits::mean(*it));
    }
}

template <class E, class X, class Y>
void DecimatorLevel<E, X, Y>::harmonicDistortion(X a, X b, WaveStatistics& statistics) const {
    if (b < a || ring.empty() || b < firstX()) {
        statistics.thd = 0.0;
        return;
    }
    Iter first = lowerOnHi(a);
    const Iter last = std::max(first, upperOnLo(b));
    // The first element of the level is the DC bin and must not enter the sum of squares.
    if (first == ring.begin()) {
        ++first;
    }
    bool inside = false;
    double squares = 0.0;
    double beforeFundamental = 0.0;
    double fundamental = 0.0;
    for (Iter it = ring.begin() + 1; it < ring.end(); ++it) {
        const double v = Traits::max(*it);
        // The start is tested before the end so that an empty range, where first equals last,
        // switches on and off at the same element and adds nothing.
        if (it == first) {
            inside = true;
        }
        if (it == last) {
            inside = false;
        } else if (inside) {
            squares += v * v;
        }
        // The snapshot is taken after the element's own square was added, so subtracting it
        // removes the fundamental and all before it. After the DC bin, 1, 10, 3, 4 give a total of
        // 126 and a snapshot of 101: sqrt(25) / 10 = 0.5.
        if (v > fundamental) {
            fundamental = v;
            beforeFundamental = squares;
        }
    }
    // Without a positive fundamental there is no ratio: an empty result, not an infinity.
    statistics.thd = fundamental > 0.0 ? std::sqrt(squares - beforeFundamental) / fundamental
                                       : std::numeric_limits<double>::quiet_NaN();
}

// A peak is recognised one element late, when the value falls again: in 1, 5, 2 the 5 is reported
// on reaching 2. A plateau such as 1, 5, 5, 2 gives none, as both comparisons are strict. Results
// are appended, so out keeps earlier candidates.
template <class E, class X, class Y>
void DecimatorLevel<E, X, Y>::findPeaks(X a, X b, std::vector<Candidate>& out) const {
    if (b < a) {
        return;
    }
    const Iter first = lowerOnHi(a);
    const Iter last = std::max(first, upperOnHi(b));
    double previous = std::numeric_limits<double>::min();
    double beforePrevious = std::numeric_limits<double>::max();
    for (Iter it = first; it != last; ++it) {
        const double v = Traits::max(*it);
        if (it != first && previous > v && previous > beforePrevious) {
            const E& peak = *(it - 1);
            out.push_back(Candidate{Traits::lo(peak), Traits::hi(peak), previous});
        }
        beforePrevious = previous;
        previous = v;
    }
    // The last element has no successor to confirm a fall, so it is tested against its predecessor
    // alone, and only with at least three elements.
    if (last - first > 2 && Traits::max(*(last - 1)) > Traits::max(*(last - 2))) {
        const E& peak = *(last - 1);
        out.push_back(Candidate{Traits::lo(peak), Traits::hi(peak), Traits::max(peak)});
    }
}

template <class E, class X, class Y>
void DecimatorLevel<E, X, Y>::refinePeaks(Candidate* first, Candidate* end) const {
    for (Candidate* r = first; r != end; ++r) {
        const Iter from = lowerOnHi(r->xFirst);
        const Iter to = std::max(from, upperOnHi(r->xLast));
        // The end iterator stands for no element chosen yet. The strict comparison keeps the
        // earliest of equal values.
        Iter best = to;
        for (Iter it = from; it != to; ++it) {
            if (best == to || Traits::max(*it) > Traits::max(*best)) {
                best = it;
            }
        }
        if (best == ring.end()) {
            continue;
        }
        // The span shrinks to a single x, the start of the chosen element; the candidate's value
        // is left as it was.
        r->xFirst = Traits::lo(*best);
        r->xLast = Traits::lo(*best);
    }
}

// The template bodies are in this source file, so other files can link only the combinations
// listed here. A new pair of X and Y needs both element kinds added, and BinEdges as well if X is
// new.
template class BinEdges<uint64_t>;
template class BinEdges<double>;
template class DecimatorLevel<SampleElement<uint64_t, double>, uint64_t, double>;
template class DecimatorLevel<SampleStatsElement<uint64_t, double>, uint64_t, double>;
template class DecimatorLevel<SampleElement<double, double>, double, double>;
template class DecimatorLevel<SampleStatsElement<double, double>, double, double>;
template class DecimatorLevel<SampleElement<double, float>, double, float>;
template class DecimatorLevel<SampleStatsElement<double, float>, double, float>;

}  // namespace kelvor
