#pragma once

#include <string>

namespace kelvor {

class PNGLayer;
struct RGBAColor;

// "#rrggbb": each component in 0..1 scaled to 0..255, rounded and clamped; the opacity is not written.
std::string rgbToHexString(const RGBAColor& colour);

// A raster wave's layer: from the wave's colour at the faintest intensity to red at the densest.
void setWaveGradient(PNGLayer& layer, const RGBAColor& colour);

}  // namespace kelvor
