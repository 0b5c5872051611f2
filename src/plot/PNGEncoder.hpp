#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kelvor {

class PNGCanvasSettings;

// The image's layers laid over one another, row by row from the top, each pixel four bytes R, G, B, A.
// The base layer lies in front, then the others in name order; a later layer shows only through the
// transparency the earlier ones leave. An image without pixels composes to one transparent pixel.
std::vector<uint8_t> composeImage(const PNGCanvasSettings& image);

// The composed image as an 8-bit RGBA PNG file with the image's texts, gamma and compression level.
// Throws QOException when the PNG library fails.
std::vector<unsigned char> encodePng(const PNGCanvasSettings& image);

// "data:image/png;base64," and the file in standard base64.
std::string pngDataUrl(const std::vector<unsigned char>& png);

}  // namespace kelvor
