#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace kelvor {

// One named layer of a raster image: an intensity per pixel and the colour tables that turn intensities
// into colours. Intensity 0 is always transparent black, so an empty pixel never shows.
class PNGLayer {
public:
    struct RGB {
        uint8_t red = 0;
        uint8_t green = 0;
        uint8_t blue = 0;
        bool operator==(const RGB&) const = default;
    };

    // Blue to red.
    PNGLayer();

    // Colour 0 at intensity 1 to colour 1 at intensity 255, opacity rising from 192 to 255.
    void setGradient(int32_t r0, int32_t g0, int32_t b0, int32_t r1, int32_t g1, int32_t b1);

    // Column-major: the pixel at column c and row r (0 at the bottom) of an image h rows high is entry
    // c * h + (h - 1 - r), so a column is contiguous from its top row down.
    std::vector<uint8_t>& pixels() { return pixels_; }
    const std::vector<uint8_t>& pixels() const { return pixels_; }
    const std::array<uint8_t, 256>& alpha() const { return alpha_; }
    const std::array<RGB, 256>& rgb() const { return rgb_; }
    // Red in the lowest byte, alpha in the highest: an RGBA pixel in memory on a little-endian machine.
    const std::array<uint32_t, 256>& rgba() const { return rgba_; }

private:
    std::vector<uint8_t> pixels_;
    std::array<uint8_t, 256> alpha_{};
    std::array<RGB, 256> rgb_{};
    std::array<uint32_t, 256> rgba_{};
};

}  // namespace kelvor
