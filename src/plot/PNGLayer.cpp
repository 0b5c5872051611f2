/*
 * Builds a layer's three lookup tables together, so that the packed colours used for a single
 * layer agree with the separate colour and opacity tables used for blending.
 */
#include "plot/PNGLayer.hpp"

namespace kelvor {

PNGLayer::PNGLayer() {
    setGradient(0, 0, 255, 255, 0, 0);
}

void PNGLayer::setGradient(int32_t r0, int32_t g0, int32_t b0, int32_t r1, int32_t g1, int32_t b1) {
    // Single precision and truncation to the low byte, as the colour tables have always been built.
    const auto blend = [](int32_t from, int32_t to, float w) {
        return static_cast<uint8_t>(static_cast<int32_t>(static_cast<float>(from) * w + static_cast<float>(to) * (1.0F - w)));
    };
    for (uint32_t g = 0; g < 256; ++g) {
        // The weight of the first colour: 1 at g = 0, 0 at g = 255.
        const float w = 1.0F - static_cast<float>(g) / 255.0F;
        const RGB colour{blend(r0, r1, w), blend(g0, g1, w), blend(b0, b1, w)};
        const auto opacity = static_cast<uint8_t>(192 + g / 4);
        rgb_[g] = colour;
        alpha_[g] = opacity;
        rgba_[g] = uint32_t{colour.red} | uint32_t{colour.green} << 8 | uint32_t{colour.blue} << 16 |
                   uint32_t{opacity} << 24;
    }
    // Must follow the loop, which gives entry 0 an opacity of 192.
    rgb_[0] = RGB{};
    alpha_[0] = 0;
    rgba_[0] = 0;
}

}  // namespace kelvor
