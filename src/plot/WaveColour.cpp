/*
 * Converts colour components from fractions to bytes, for page markup and for the gradient of a
 * raster layer, with one shared rounding so that both show the same colour.
 */
#include "plot/WaveColour.hpp"

#include "model/UIConfig.hpp"
#include "plot/PNGLayer.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace kelvor {

namespace {

// A value of 0.5 becomes 128; clamping before the cast keeps out-of-range doubles from an
// undefined conversion.
int component(double value) {
    const double scaled = std::floor(value * 255.0 + 0.5);
    // NaN compares false both ways and lands on 0.
    return scaled >= 255.0 ? 255 : (scaled > 0.0 ? static_cast<int>(scaled) : 0);
}

}  // namespace

std::string rgbToHexString(const RGBAColor& colour) {
    // Room for "#", six digits and the terminator; the clamped components need two digits each.
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", component(colour.red), component(colour.green),
                  component(colour.blue));
    return text;
}

void setWaveGradient(PNGLayer& layer, const RGBAColor& colour) {
    layer.setGradient(component(colour.red), component(colour.green), component(colour.blue), 255, 0, 0);
}

}  // namespace kelvor
