/*
 * Turns a sweep's range and filter plan into per-point tables and a visiting order. The grid from
 * sweepGrid goes into preparePoints, which derives bandwidth, time constant, settling and
 * averaging for each point. applyScanMode then rearranges the tables together, while
 * buildScanOrder leaves them alone and returns indexes. Index l must mean the same point in all
 * tables throughout.
 */
#include "module/SweepPoints.hpp"

#include <algorithm>
#include <cmath>

#include "module/SweepLimits.hpp"

namespace kelvor {

std::vector<double> sweepGrid(double start, double stop, uint64_t count, bool logarithmic) {
    double lo = start;
    double hi = stop;
    if (logarithmic) {
        lo = std::log10(std::max(start, 1e-15));
        hi = std::log10(std::max(stop, 1e-12));
    }
    std::vector<double> grid(count);
    // A single point has no step and lands on the start. Logarithmic from 1 to 1000 with 4 points
    // gives exponents 0, 1, 2, 3 and so 1, 10, 100, 1000.
    const double step = count > 1 ? (hi - lo) / static_cast<double>(count - 1) : 0.0;
    for (uint64_t l = 0; l < count; ++l) {
        const double value = lo + static_cast<double>(l) * step;
        grid[l] = logarithmic ? std::pow(10.0, value) : value;
    }
    return grid;
}

PreparedPoints preparePoints(std::vector<double> grid, const PointPlan& plan, const HwTimeConstant& rules) {
    const DemodulatorFilter filter(plan.order);
    const std::size_t n = grid.size();
    PreparedPoints prepared;
    SweepPoints& points = prepared.points;
    points.bandwidth.resize(n);
    points.timeconstant.resize(n);
    points.settling.resize(n);
    points.sinc.resize(n);
    points.averagingTc.resize(n);
    // Clamping the order keeps the index within the eight limits.
    const double limit = plan.bandwidthLimit[std::clamp<int64_t>(plan.order, 1, 8) - 1];
    const double factor3dB = filter.factor3dB();
    for (std::size_t l = 0; l < n; ++l) {
        const double g = grid[l];
        double bw = plan.bandwidth;
        bool flag = plan.sincSeen;
        const double automatic = filter.bw3dBToNEBW(factor3dB * plan.omegaRatio * g);
        if (plan.fast && plan.bandwidthControl == 2) {
            if (plan.sincFilter && g < 50.0) {
                flag = true;
                bw = std::min(g, 50.0);
            } else if (plan.bandwidthOverlap || n < 2) {
                bw = automatic;
            } else {
                // Without overlap a point takes at most half the distance to its neighbour: at 110
                // after 100 that is 5. The first point has no predecessor and looks ahead, which
                // is why grids under two points went the other way.
                const double spacing = l == 0 ? std::abs(grid[1] - grid[0]) : std::abs(g - grid[l - 1]);
                bw = std::min(spacing / 2.0, automatic);
            }
        } else if (plan.fast && plan.bandwidthControl == 1 && plan.sincFilter && g != 0.0) {
            // A fixed bandwidth is kept here; only the sinc flag is raised, when the automatic
            // bandwidth would have been narrower.
            flag = flag || automatic < bw;
        }
        bw = std::min(bw, limit);
        const double tcHw = rules.round(filter.convertTcNEBW(bw));
        // Converted back from the rounded time constant, so that the table holds the bandwidth
        // really in effect rather than the requested one.
        points.bandwidth[l] = filter.convertTcNEBW(tcHw);
        points.timeconstant[l] = tcHw;
        // 1/g and 2/g grow without bound near 0: a point never lasts longer than the cap.
        const double sincPeriod = flag && g != 0.0 ? 1.0 / std::abs(g) : 0.0;
        points.averagingTc[l] = plan.anyTakesPart ? std::min(std::max(tcHw, sincPeriod), kMaxPointSeconds) : 0.0;
        const double tracked = plan.boxcarTracks && g != 0.0 ? 2.0 * plan.boxcarPeriods / std::abs(g) : 0.0;
        const double minSettle = std::min(std::max({plan.settlingTime, plan.boxcarTime, tracked}), kMaxPointSeconds);
        prepared.maxMinSettle = std::max(prepared.maxMinSettle, minSettle);
        // With factor 5, a time constant of 0.01 s and sinc at g = 10, this is 0.05 + 0.2 = 0.25
        // s, unless the minimum is longer.
        const double settle = plan.anyTakesPart
                                  ? std::max(plan.settlingFactor * tcHw + 2.0 * sincPeriod, minSettle)
                                  : minSettle;
        points.settling[l] = std::min(settle, kMaxPointSeconds);
        points.sinc[l] = flag ? 1 : 0;
        prepared.totalTime += points.averagingTc[l] * plan.averagingTcFactor + points.settling[l];
    }
    // Moved only now, because the loop still reads neighbouring grid values.
    points.grid = std::move(grid);
    return prepared;
}

namespace {

template <typename T>
void mirror(std::vector<T>& table) {
    table.insert(table.end(), table.rbegin(), table.rend());
}

template <typename T>
void reverse(std::vector<T>& table) {
    std::reverse(table.begin(), table.end());
}

// Goes through all six tables, so that no rearrangement can leave one out of step with the others.
template <typename Change>
void eachTable(SweepPoints& points, Change change) {
    change(points.grid);
    change(points.bandwidth);
    change(points.timeconstant);
    change(points.settling);
    change(points.sinc);
    change(points.averagingTc);
}

}  // namespace

void applyScanMode(SweepPoints& points, int64_t scan) {
    if (scan == 2) {
        eachTable(points, [](auto& table) { mirror(table); });
    } else if (scan == 3) {
        eachTable(points, [](auto& table) { reverse(table); });
    }
}

// Binary order for 8 points is 7, 3, 1, 5, 0, 2, 4, 6: masks 7, 3 and 1 pick the first four, and
// the final pass adds the rest in ascending order.
std::vector<uint64_t> buildScanOrder(uint64_t count, int64_t scan) {
    std::vector<uint64_t> order;
    order.reserve(count);
    if (scan != 1) {
        for (uint64_t i = 0; i < count; ++i) {
            order.push_back(i);
        }
        return order;
    }
    uint64_t mask = 1;
    // Grows an all-ones mask beyond the count, to 15 for 8 points; no index matches that one, and
    // the shifts below then halve the spacing step by step.
    while (mask <= count) {
        mask = (mask << 1) | 1;
    }
    std::vector<bool> visited(count, false);
    for (; mask != 0; mask >>= 1) {
        for (uint64_t i = 0; i < count; ++i) {
            // Matching indexes lie mask + 1 apart; those picked by a wider mask are skipped.
            if (!visited[i] && (i & mask) == mask) {
                visited[i] = true;
                order.push_back(i);
            }
        }
    }
    // Mask 0 takes every point left, so each point is visited exactly once.
    for (uint64_t i = 0; i < count; ++i) {
        if (!visited[i]) {
            order.push_back(i);
        }
    }
    return order;
}

}  // namespace kelvor
