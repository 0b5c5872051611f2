#pragma once

#include <optional>
#include <utility>

namespace kelvor {

struct PixelPoint {
    double x;
    double y;
};

struct PixelBox {
    double left;
    double top;
    double right;
    double bottom;
};

// The part of the segment a-b inside the box (Liang-Barsky); none when it misses the box. A far end is
// cut where the line leaves the box, never moved onto its edge on its own, so what shows keeps its slope.
std::optional<std::pair<PixelPoint, PixelPoint>> clipSegment(PixelPoint a, PixelPoint b, const PixelBox& box);

inline bool insideBox(PixelPoint p, const PixelBox& box) {
    return p.x >= box.left && p.x <= box.right && p.y >= box.top && p.y <= box.bottom;
}

}  // namespace kelvor
