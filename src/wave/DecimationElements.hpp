#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

namespace kelvor {

// std::fmin and std::fmax (a NaN loses to a number), inline: they run once per sample.
inline double lesserOf(double a, double b) {
    return b < a || std::isnan(a) ? b : a;
}
inline double greaterOf(double a, double b) {
    return b > a || std::isnan(a) ? b : a;
}

// One raw sample of a decimator level.
template <class X, class Y>
struct SampleElement {
    X x;
    Y y;
};

// The summary of a run of inputs of the level below: up to 16 raw samples at level 1, 16 elements of
// level k-1 at level k. Statistics are double whatever Y is. Minimum and maximum pass NaN values by (they
// stay NaN only while every input was NaN), so that where a NaN falls does not decide what the band shows.
template <class X, class Y>
struct SampleStatsElement {
    static constexpr uint8_t kFullChildren = 16;

    X xFirst;
    X xLast;
    uint64_t count;
    uint8_t children;
    double mean;
    double m2;
    double min;
    double max;
    int32_t flags;

    static SampleStatsElement fromSample(X x, double y, int32_t flags) {
        return SampleStatsElement{x, x, 1, 1, y, 0.0, y, y, flags};
    }

    // A full element of kFullChildren raw samples at once: the mean of their sum and the squared
    // deviations from it, which need no division per sample, and extremes without a branch per sample.
    static SampleStatsElement fromRun(const SampleElement<X, Y>* samples) {
        constexpr double kInf = std::numeric_limits<double>::infinity();
        SampleStatsElement e{samples[0].x, samples[0].x, kFullChildren, kFullChildren, 0.0, 0.0, kInf, -kInf, 0};
        double sum = 0.0;
        uint8_t nans = 0;
        for (uint8_t k = 0; k < kFullChildren; ++k) {
            const X x = samples[k].x;
            const double y = static_cast<double>(samples[k].y);
            e.xFirst = x < e.xFirst ? x : e.xFirst;
            e.xLast = x > e.xLast ? x : e.xLast;
            // A NaN compares false: it leaves both extremes alone.
            e.min = y < e.min ? y : e.min;
            e.max = y > e.max ? y : e.max;
            nans += static_cast<uint8_t>(std::isnan(y));
            sum += y;
        }
        if (nans == kFullChildren) {
            e.min = e.max = std::numeric_limits<double>::quiet_NaN();
        }
        e.mean = sum / kFullChildren;
        for (uint8_t k = 0; k < kFullChildren; ++k) {
            const double d = static_cast<double>(samples[k].y) - e.mean;
            e.m2 += d * d;
        }
        return e;
    }

    // Merges one raw sample (Welford); true once the element is full.
    bool addSample(X x, double y) {
        ++children;
        if (x > xLast) {
            xLast = x;
        } else if (x < xFirst) {
            xFirst = x;
        }
        min = lesserOf(min, y);
        max = greaterOf(max, y);
        ++count;
        const double oldMean = mean;
        mean = oldMean + (y - oldMean) / static_cast<double>(count);
        m2 += (y - mean) * (y - oldMean);
        return children >= kFullChildren;
    }

    // Merges a complete element of the level below (Chan's pairwise update); true once full.
    bool merge(const SampleStatsElement& other) {
        ++children;
        xFirst = other.xFirst < xFirst ? other.xFirst : xFirst;
        xLast = other.xLast > xLast ? other.xLast : xLast;
        min = std::fmin(min, other.min);
        max = std::fmax(max, other.max);
        const double na = static_cast<double>(count);
        const double nb = static_cast<double>(other.count);
        const double n = na + nb;
        const double delta = other.mean - mean;
        mean = (nb * other.mean + na * mean) / n;
        m2 = m2 + other.m2 + delta * delta * nb * na / n;
        count += other.count;
        flags |= other.flags;
        return children >= kFullChildren;
    }
};

// A point handed to a wave writer together with the flags of the samples behind it.
template <class X, class Y>
struct FlaggedPoint {
    X x;
    Y y;
    int32_t flags;
};

// One screen bin of a decimated query. The three caller fields are not touched by the levels beyond
// being zeroed by fillBins.
struct DecimationBin {
    uint64_t count = 0;
    uint64_t caller0 = 0;
    uint64_t caller1 = 0;
    uint64_t caller2 = 0;
    double min = 0.0;
    double max = 0.0;
    int32_t flags = 0;

    // One more entry with the given extremes. A NaN hides no value: only a bin of NaN alone stays NaN, and
    // the writer leaves it out as a gap.
    void add(double lo, double hi) {
        min = count == 0 ? lo : std::fmin(min, lo);
        max = count == 0 ? hi : std::fmax(max, hi);
        ++count;
    }
};

// The x spans [first, last] of elements that reach over a whole screen bin.
template <class X>
using WideSpans = std::vector<std::pair<X, X>>;

template <class X>
struct PeakCandidate {
    X xFirst;
    X xLast;
    double value;
};

}  // namespace kelvor
