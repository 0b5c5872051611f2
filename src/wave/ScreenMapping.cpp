/*
 * Derives from two axis ranges the factors with which a raw value becomes a pixel position in one
 * multiplication and one addition. fill copies the geometry and windows and then calls update,
 * which folds the scales into pixel factors and offsets. The unit factors do not come from the
 * ranges, so whoever changes one must call update again.
 */
#include "wave/ScreenMapping.hpp"

#include "model/Limit.hpp"

namespace kelvor {

namespace {

// On a logarithmic axis a scale turns into a sum and so moves into the offset. With 400 pixels
// over 4 decades, scale 1000 and shift 2, the factor is 100 and the offset (3 + 2) x 100 = 500;
// raw 0.001 then lands at -300 + 500 = 200.
void placeAxis(double scale, double pixels, double span, double shift, int32_t mapping, double dbFactor,
               double& pixelFactor, double& pixelOffset) {
    const double g = pixels / span;
    if (mapping == kLog10Mapping) {
        pixelFactor = g;
        pixelOffset = (std::log10(scale) + shift) * g;
    } else if (mapping == kDbMapping) {
        pixelFactor = g;
        pixelOffset = (dbFactor * std::log10(scale) + shift) * g;
    } else {
        pixelFactor = scale * g;
        pixelOffset = g * shift;
    }
}

}  // namespace

void ScreenMapping::fill(const Limit& xLimit, const Limit& yLimit) {
    xMapping = static_cast<int32_t>(xLimit.mapping);
    yMapping = static_cast<int32_t>(yLimit.mapping);
    left = xLimit.screenPosition;
    right = xLimit.screenPosition + xLimit.screenSize;
    top = yLimit.screenPosition;
    bottom = yLimit.screenPosition + yLimit.screenSize;
    width = right - left;
    height = bottom - top;
    xSpan = xLimit.secureMappedRange();
    ySpan = yLimit.secureMappedRange();
    // The start is negated because placeAxis adds the shift: the window's start has to land on
    // pixel 0.
    xShift = -xLimit.secureMappedStart();
    yShift = -yLimit.secureMappedStart();
    xMin = xLimit.pMin;
    xMax = xLimit.pMax;
    xStart = xLimit.pStart;
    xEnd = xLimit.pEnd;
    yStart = yLimit.pStart;
    yEnd = yLimit.pEnd;
    xAxisFactor = xLimit.unitScale;
    yAxisFactor = yLimit.unitScale;
    yPower = yLimit.powerCalculation;
    update();
}

void ScreenMapping::update() {
    xScale = xAxisFactor * xUnitFactor;
    yScale = yAxisFactor * yUnitFactor;
    // The dB factors must match those of mappedValue, which column calls without the power flag; x
    // therefore takes 20 throughout.
    placeAxis(xScale, width, xSpan, xShift, xMapping, 20.0, xPixelFactor, xPixelOffset);
    placeAxis(yScale, height, ySpan, yShift, yMapping, yPower ? 10.0 : 20.0, yPixelFactor, yPixelOffset);
}

}  // namespace kelvor
