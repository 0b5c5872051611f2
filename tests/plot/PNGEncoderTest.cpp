/*
 * Checks how the layers of an image become RGBA rows, a PNG file and a data URL. composeImage()
 * looks intensities up in their layer's colour table and blends the layers with the base in front;
 * encodePng() makes a file of an image, and pngDataUrl() turns file bytes into text. Drawing
 * counts rows from the bottom and the composed image from the top, so the expected positions are
 * flipped.
 */
#include "plot/PNGCanvasSettings.hpp"
#include "plot/PNGEncoder.hpp"

#include <boost/beast/core/detail/base64.hpp>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace kelvor::test {
namespace {

// Four bytes per pixel, row after row: in an image 3 wide, column 2 of the second row starts at (1
// x 3 + 2) x 4 = 20.
std::array<uint8_t, 4> pixelAt(const std::vector<uint8_t>& rows, int32_t width, int32_t column, int32_t rowFromTop) {
    const auto at = static_cast<std::size_t>((rowFromTop * width + column) * 4);
    return {rows.at(at), rows.at(at + 1), rows.at(at + 2), rows.at(at + 3)};
}

// Red comes first because the tables keep it in the lowest byte; shifting makes this independent
// of the machine's byte order.
std::array<uint8_t, 4> bytesOf(uint32_t rgba) {
    return {static_cast<uint8_t>(rgba), static_cast<uint8_t>(rgba >> 8), static_cast<uint8_t>(rgba >> 16),
            static_cast<uint8_t>(rgba >> 24)};
}

TEST(PNGEncoderTest, OneLayerTakesItsTableRowsFromTheTop) {
    PNGCanvasSettings image;
    image.resize(3, 2, false);
    image.selectLayer("w0", "w0");
    image.drawLine(2, 0, 2, 0, 40);  // bottom right
    image.drawLine(0, 1, 0, 1, 255);  // top left
    const auto rows = composeImage(image);
    ASSERT_EQ(rows.size(), 3u * 2u * 4u);
    const auto& table = image.layers().at("w0").rgba();
    EXPECT_EQ(pixelAt(rows, 3, 0, 0), bytesOf(table[255]));
    EXPECT_EQ(pixelAt(rows, 3, 2, 1), bytesOf(table[40]));
    EXPECT_EQ(pixelAt(rows, 3, 1, 0), (std::array<uint8_t, 4>{0, 0, 0, 0}));
}

TEST(PNGEncoderTest, TheBaseLayerLiesInFrontWhateverItsName) {
    PNGCanvasSettings image;
    image.resize(3, 1, false);
    // "a" sorts first, but "z" is the base.
    image.selectLayer("a", "z");
    // With equal ends the colour no longer depends on the intensity, just the opacity does. The
    // two lines overlap in column 1.
    image.currentLayer().setGradient(0, 255, 0, 0, 255, 0);
    image.drawLine(0, 0, 1, 0, 255);
    image.selectLayer("z", "z");
    image.currentLayer().setGradient(0, 0, 255, 0, 0, 255);
    image.drawLine(1, 0, 2, 0, 255);
    const auto rows = composeImage(image);
    EXPECT_EQ(pixelAt(rows, 3, 0, 0), (std::array<uint8_t, 4>{0, 255, 0, 255})) << "only the back layer";
    EXPECT_EQ(pixelAt(rows, 3, 1, 0), (std::array<uint8_t, 4>{0, 0, 255, 255})) << "the opaque front hides it";
    EXPECT_EQ(pixelAt(rows, 3, 2, 0), (std::array<uint8_t, 4>{0, 0, 255, 255}));

    // A translucent front lets the back show through what it leaves.
    image.selectLayer("z", "z");
    // The same size without keep clears the current layer z alone; the green line in a is still
    // there to shine through.
    image.resize(3, 1, false);
    image.drawLine(1, 0, 1, 0, 1);  // opacity 192 of 255
    const auto mixed = pixelAt(composeImage(image), 3, 1, 0);
    EXPECT_EQ(mixed[0], 0);
    // The front leaves 255 - 192 = 63 of the opaque green behind it, and together they are opaque
    // again.
    EXPECT_NEAR(mixed[1], 63, 1.0);
    EXPECT_NEAR(mixed[2], 192, 1.0);
    EXPECT_NEAR(mixed[3], 255, 1.0);
}

TEST(PNGEncoderTest, FilesAreRGBAWithTheImageSizeAndAnEmptyImageIsOneTransparentPixel) {
    const auto sizeOf = [](const std::vector<unsigned char>& png) {
        // PNG numbers are big-endian. Width and height follow the 8-byte signature, the chunk
        // length and the chunk name, at 16 and 20.
        const auto word = [&png](std::size_t at) {
            return uint32_t{png.at(at)} << 24 | uint32_t{png.at(at + 1)} << 16 | uint32_t{png.at(at + 2)} << 8 |
                   uint32_t{png.at(at + 3)};
        };
        EXPECT_EQ(std::string(png.begin() + 1, png.begin() + 4), "PNG");
        EXPECT_EQ(std::string(png.begin() + 12, png.begin() + 16), "IHDR");
        EXPECT_EQ(png.at(24), 8) << "bit depth";
        EXPECT_EQ(png.at(25), 6) << "RGBA";
        return std::pair(word(16), word(20));
    };
    PNGCanvasSettings image;
    image.resize(7, 5, false);
    image.drawLine(0, 0, 6, 4, 8);
    EXPECT_EQ(sizeOf(encodePng(image)), std::pair(7u, 5u));
    image.resize(0, 5, false);
    EXPECT_EQ(composeImage(image), std::vector<uint8_t>(4, 0));
    // PNG does not allow a size of zero, hence the one transparent pixel.
    EXPECT_EQ(sizeOf(encodePng(image)), std::pair(1u, 1u));
}

TEST(PNGEncoderTest, DataUrlsCarryTheFileInBase64) {
    namespace base64 = boost::beast::detail::base64;
    for (const std::vector<unsigned char>& file :
         {std::vector<unsigned char>{}, std::vector<unsigned char>{0x89}, std::vector<unsigned char>{0x89, 'P', 'N', 'G', 0, 255}}) {
        SCOPED_TRACE(file.size());
        const std::string url = pngDataUrl(file);
        const std::string prefix = "data:image/png;base64,";
        ASSERT_EQ(url.substr(0, prefix.size()), prefix);
        const std::string text = url.substr(prefix.size());
        EXPECT_EQ(text.size() % 4, 0u);
        std::vector<unsigned char> decoded(base64::decoded_size(text.size()));
        // decoded_size() is an upper bound: one byte becomes four characters with padding, which
        // reserve three bytes and are cut back to the one decoded.
        decoded.resize(base64::decode(decoded.data(), text.data(), text.size()).first);
        EXPECT_EQ(decoded, file);
    }
}

}  // namespace
}  // namespace kelvor::test
