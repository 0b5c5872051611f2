#pragma once

#include <string>

namespace kelvor {

struct RGBAColor;

// "#rrggbb": each component in 0..1 scaled to 0..255, rounded and clamped; the opacity is not written.
std::string rgbToHexString(const RGBAColor& colour);

}  // namespace kelvor
