/*
 * Cuts a line segment to a rectangle by narrowing the part of it, from enter to leave, that
 * satisfies all four edges. It remembers which edge set each bound, so that a cut end can be put
 * exactly on that edge.
 */
#include "wave/SegmentClip.hpp"

#include <cmath>

namespace kelvor {

std::optional<std::pair<PixelPoint, PixelPoint>> clipSegment(PixelPoint a, PixelPoint b, const PixelBox& box) {
    // A NaN would make the comparisons below false and slip through as a hit.
    if (!std::isfinite(a.x) || !std::isfinite(a.y) || !std::isfinite(b.x) || !std::isfinite(b.y)) {
        return std::nullopt;
    }
    const double dx = b.x - a.x;
    const double dy = b.y - a.y;
    double enter = 0.0;
    double leave = 1.0;
    int enterEdge = -1;
    int leaveEdge = -1;
    // Each edge as p * t <= q along a + t (b - a).
    const double p[4] = {-dx, dx, -dy, dy};
    // A negative p means the line enters across that edge, a positive one that it leaves. From
    // (-5, 5) to (15, 5) in a box from 0 to 10, the left edge gives t = -5 / -20 = 0.25 and the
    // right one 15 / 20 = 0.75, so the result runs from (0, 5) to (10, 5).
    const double q[4] = {a.x - box.left, box.right - a.x, a.y - box.top, box.bottom - a.y};
    for (int i = 0; i < 4; ++i) {
        // Parallel to this edge: the segment lies wholly on one side, and q tells which. It also
        // keeps the division below from dividing by 0.
        if (p[i] == 0.0) {
            if (q[i] < 0.0) {
                return std::nullopt;
            }
            continue;
        }
        const double t = q[i] / p[i];
        if (p[i] < 0.0) {
            if (t > leave) {
                return std::nullopt;
            }
            if (t > enter) {
                enter = t;
                enterEdge = i;
            }
        } else {
            if (t < enter) {
                return std::nullopt;
            }
            if (t < leave) {
                leave = t;
                leaveEdge = i;
            }
        }
    }
    // A cut end lies exactly on the edge that cut it: far ends make t inexact by their magnitude.
    const double edges[4] = {box.left, box.right, box.top, box.bottom};
    const auto cutAt = [&](double t, int edge) {
        PixelPoint cut{a.x + t * dx, a.y + t * dy};
        if (edge >= 0) {
            (edge < 2 ? cut.x : cut.y) = edges[edge];
        }
        return cut;
    };
    // An end that needs no cut is returned as it came, free of rounding.
    const PixelPoint from = enter > 0.0 ? cutAt(enter, enterEdge) : a;
    const PixelPoint to = leave < 1.0 ? cutAt(leave, leaveEdge) : b;
    return std::make_pair(from, to);
}

}  // namespace kelvor
