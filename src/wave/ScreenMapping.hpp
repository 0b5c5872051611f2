#pragma once

#include <cmath>
#include <cstdint>

namespace kelvor {

class Limit;

constexpr int32_t kLinearMapping = 0;
constexpr int32_t kLog10Mapping = 1;
constexpr int32_t kDbMapping = 2;

// Pixel heights stay within 0.8 of the 32-bit range, so that sums of two of them cannot overflow.
constexpr int32_t kMaxPixel = 1717986917;
constexpr int32_t kMinPixel = -1717986918;

// Half away from zero, truncated towards zero; the caller keeps v within 64 bits.
inline int64_t roundHalfAway(double v) {
    return static_cast<int64_t>(v >= 0.0 ? v + 0.5 : v - 0.5);
}

inline int32_t roundToPixel(double v) {
    if (v >= 0.0) {
        return v > kMaxPixel ? kMaxPixel : static_cast<int32_t>(v + 0.5);
    }
    if (v < kMinPixel) {
        return kMinPixel;
    }
    // A NaN falls through both tests and lands outside every bin and row.
    return v == v ? static_cast<int32_t>(v - 0.5) : kMinPixel;
}

inline bool isLogarithmic(int32_t mapping) {
    return mapping == kLog10Mapping || mapping == kDbMapping;
}

// A raw value on an axis of the given mapping; log10 and dB accept only values above 0 (the caller
// checks with mappable). dB of a power quantity is 10 log10, of any other 20 log10.
inline double mappedValue(double v, int32_t mapping, bool power = false) {
    if (mapping == kLog10Mapping) {
        return std::log10(v);
    }
    if (mapping == kDbMapping) {
        return (power ? 10.0 : 20.0) * std::log10(v);
    }
    return v;
}

inline bool mappable(double v, int32_t mapping) {
    return !isLogarithmic(mapping) || v > 0.0;
}

// How a processor turns raw data values into pixels of its plot area.
struct ScreenMapping {
    int32_t xMapping = kLinearMapping;
    int32_t yMapping = kLinearMapping;
    int32_t left = 0;
    int32_t right = 1;
    int32_t top = 0;
    int32_t bottom = 1;
    int32_t width = 1;
    int32_t height = 1;
    double xSpan = 1.0;
    double ySpan = 1.0;
    double xMin = 0.0;
    double xMax = 0.0;
    double xUnitFactor = 1.0;
    double yUnitFactor = 1.0;
    double xShift = 0.0;
    double yShift = 0.0;
    double xAxisFactor = 1.0;
    double yAxisFactor = 1.0;
    double xStart = 0.0;
    double xEnd = 1.0;
    double yStart = 0.0;
    double yEnd = 1.0;
    double xScale = 1.0;
    double yScale = 1.0;
    double xPixelFactor = 1.0;
    double yPixelFactor = 1.0;
    double xPixelOffset = 0.0;
    double yPixelOffset = 0.0;
    bool yPower = false;

    // Fills the axes' positions, windows and factors from the two ranges, then update().
    void fill(const Limit& xLimit, const Limit& yLimit);
    // Restores scales, pixel factors and offsets from the other fields.
    void update();

    // Pixel column relative to left and height above bottom, unrounded; NaN when not mappable.
    double column(double x) const {
        return mappable(x, xMapping) ? mappedValue(x, xMapping) * xPixelFactor + xPixelOffset : NAN;
    }
    double rise(double y) const {
        return mappable(y, yMapping) ? mappedValue(y, yMapping, yPower) * yPixelFactor + yPixelOffset : NAN;
    }
};

}  // namespace kelvor
