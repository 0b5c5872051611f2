/*
 * Checks how line intensities build up in image layers and which colours they are shown in.
 * drawLine() adds to the pixels of the current layer, and the layer's 256-entry tables turn the
 * sum into a colour; resize() and selectLayer() decide which pixels survive and where the next
 * line goes. The helpers read pixels back by column and row and compare whole sets of lit pixels
 * with a plain line algorithm. The size has to be set before drawing, since a new size clears the
 * layers.
 */
#include "plot/PNGCanvas.hpp"
#include "plot/PNGCanvasSettings.hpp"
#include "plot/PNGLayer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <set>
#include <utility>
#include <vector>

namespace kelvor::test {
namespace {

using Pixel = std::pair<int32_t, int32_t>;

PNGCanvasSettings imageOf(int32_t width, int32_t height) {
    PNGCanvasSettings image;
    image.resize(width, height, false);
    image.selectLayer("w0", "w0");
    return image;
}

// Layers store whole columns one after the other, top row first, while rows are counted from the
// bottom. In an image 30 high, column 2, row 0 is at 2 x 30 + 29 = 89. A position past the end of
// the pixels throws.
uint8_t at(const PNGCanvasSettings& image, const std::string& layer, int32_t column, int32_t row) {
    return image.layers().at(layer).pixels().at(
        static_cast<std::size_t>(column * image.height() + (image.height() - 1 - row)));
}

std::set<Pixel> litPixels(const PNGCanvasSettings& image) {
    std::set<Pixel> lit;
    for (int32_t column = 0; column < image.width(); ++column) {
        for (int32_t row = 0; row < image.height(); ++row) {
            if (at(image, image.currentLayerName(), column, row) != 0) {
                lit.insert({column, row});
            }
        }
    }
    return lit;
}

// Textbook Bresenham stepping the whole line from the end with the smaller major coordinate, one pixel per
// step, keeping only the pixels inside the image.
std::set<Pixel> bresenham(int64_t x0, int64_t y0, int64_t x1, int64_t y1, int32_t width, int32_t height) {
    // A line taller than wide is stepped along y: swapping the coordinates makes x the major one,
    // and the loop swaps them back for the pixel.
    const bool steep = std::abs(y1 - y0) > std::abs(x1 - x0);
    if (steep) {
        std::swap(x0, y0);
        std::swap(x1, y1);
    }
    if (x0 > x1) {
        std::swap(x0, x1);
        std::swap(y0, y1);
    }
    const int64_t dx = x1 - x0;
    const int64_t dy = std::abs(y1 - y0);
    const int64_t step = y1 < y0 ? -1 : 1;
    // A tie does not step. From 0,0 to 2,1 the error starts at 0, so the pixels are 0,0 then 1,0
    // then 2,1; after the swap above, the order of the ends makes no difference.
    int64_t error = 2 * dy - dx;
    std::set<Pixel> pixels;
    for (int64_t x = x0, y = y0; x <= x1; ++x) {
        const int64_t column = steep ? y : x;
        const int64_t row = steep ? x : y;
        if (column >= 0 && column < width && row >= 0 && row < height) {
            pixels.insert({static_cast<int32_t>(column), static_cast<int32_t>(row)});
        }
        if (error > 0) {
            y += step;
            error -= 2 * dx;
        }
        error += 2 * dy;
    }
    return pixels;
}

TEST(PNGLayerTest, GradientRunsFromTheFirstColourToTheSecondOverTransparentBlack) {
    struct Case {
        std::array<int32_t, 6> colours;
        PNGLayer::RGB at1;
        PNGLayer::RGB at255;
    };
    const std::vector<Case> cases{
        {{0, 0, 255, 255, 0, 0}, {0, 0, 254}, {255, 0, 0}},
        {{150, 150, 150, 150, 150, 150}, {150, 150, 150}, {150, 150, 150}},
        {{20, 200, 90, 255, 0, 0}, {20, 199, 89}, {255, 0, 0}},
    };
    for (const auto& [colours, at1, at255] : cases) {
        SCOPED_TRACE(colours[0]);
        PNGLayer layer;
        layer.setGradient(colours[0], colours[1], colours[2], colours[3], colours[4], colours[5]);
        // Entry 0 is no part of the gradient: a pixel that no line touched has to stay
        // transparent.
        EXPECT_EQ(layer.rgb()[0], PNGLayer::RGB{});
        EXPECT_EQ(layer.alpha()[0], 0);
        EXPECT_EQ(layer.rgba()[0], 0u);
        EXPECT_EQ(layer.rgb()[1], at1);
        EXPECT_EQ(layer.rgb()[255], at255);
        // Opacity climbs from 192 to 255 with the intensity, so the faintest lit pixel is already
        // about three quarters opaque.
        EXPECT_EQ(layer.alpha()[1], 192);
        EXPECT_EQ(layer.alpha()[128], 224);
        EXPECT_EQ(layer.alpha()[255], 255);
        for (std::size_t g = 1; g < 256; ++g) {
            const auto& colour = layer.rgb()[g];
            // Red lies in the lowest byte and alpha in the highest, so opaque red is 0xFF0000FF.
            // Widening to 32 bits before the shift keeps an alpha above 127 out of the sign bit of
            // an int.
            ASSERT_EQ(layer.rgba()[g], uint32_t{colour.red} | uint32_t{colour.green} << 8 |
                                           uint32_t{colour.blue} << 16 | uint32_t{layer.alpha()[g]} << 24);
        }
    }
    EXPECT_EQ(PNGLayer().rgb()[255], (PNGLayer::RGB{255, 0, 0})) << "a new layer runs from blue to red";
}

TEST(PNGCanvasSettingsTest, ResizeClearsWhatTheSizeAndKeepSay) {
    struct Case {
        const char* name;
        int32_t width;
        bool keep;
        uint8_t current;
        uint8_t other;
    };
    const std::vector<Case> cases{
        {"same size, keep: persistence", 4, true, 8, 8},
        {"same size: only the current layer", 4, false, 0, 8},
        {"new size: every layer, even with keep", 5, true, 0, 0},
        {"new size without keep", 5, false, 0, 0},
    };
    for (const auto& [name, width, keep, current, other] : cases) {
        SCOPED_TRACE(name);
        PNGCanvasSettings image = imageOf(4, 3);
        image.drawLine(1, 1, 1, 1, 8);
        // From here w1 is the current layer, and w0 keeps its own pixel as the other one.
        image.selectLayer("w1", "w0");
        image.drawLine(1, 1, 1, 1, 8);
        image.resize(width, 3, keep);
        EXPECT_EQ(image.width(), width);
        EXPECT_EQ(at(image, "w1", 1, 1), current);
        EXPECT_EQ(at(image, "w0", 1, 1), other);
    }
}

TEST(PNGCanvasSettingsTest, SizesAreCappedToAScreen) {
    PNGCanvasSettings image = imageOf(2, 2);
    // A negative width becomes 0, which leaves no pixels whatever the height is. The drawLine() at
    // the end passes if it returns without reaching for one.
    image.resize(-5, 100000, false);
    EXPECT_EQ(image.width(), 0);
    EXPECT_EQ(image.height(), 8192);
    EXPECT_TRUE(image.layers().at("w0").pixels().empty());
    image.drawLine(0, 0, 10, 10, 8);
}

TEST(PNGCanvasSettingsTest, LayersAreMadeOnceAndKeepTheirPixelsAndColours) {
    PNGCanvasSettings image;
    // A fresh image already has a layer named default with a pixel in it, so at(0) does not throw.
    image.currentLayer().pixels().at(0) = 9;
    EXPECT_EQ(image.currentLayerName(), "default");
    EXPECT_EQ(image.baseLayerName(), "default");
    EXPECT_EQ(image.layers().at("default").rgb()[255], (PNGLayer::RGB{255, 0, 0}));

    image.currentLayer().setGradient(1, 2, 3, 1, 2, 3);
    EXPECT_TRUE(image.selectLayer("other", "other"));
    EXPECT_EQ(image.layers().at("other").pixels(), std::vector<uint8_t>{0});
    // The result tells whether the layer was newly made; an existing one becomes current again
    // with its pixels and gradient.
    EXPECT_FALSE(image.selectLayer("default", "other"));
    EXPECT_EQ(image.baseLayerName(), "other") << "selecting replaces the base layer name";
    EXPECT_EQ(image.currentLayer().pixels().at(0), 9);
    EXPECT_EQ(image.currentLayer().rgb()[7], (PNGLayer::RGB{1, 2, 3}));
}

// A copy draws into its own layers, also after the original drew into its current one, and the original
// keeps drawing into its own after the copy was assigned over.
TEST(PNGCanvasSettingsTest, ACopyDrawsIntoItsOwnLayers) {
    PNGCanvasSettings original;
    original.resize(4, 4, false);
    original.selectLayer("w0", "w0");
    original.drawLine(0, 0, 3, 0, 5);
    // The lines carry different intensities, so that counting a value in w0 tells who drew it. If
    // the copy's current layer still referred to the original's, the 7s would turn up in the
    // original.
    PNGCanvasSettings copy = original;
    copy.drawLine(0, 1, 3, 1, 7);
    original.drawLine(0, 2, 3, 2, 3);
    const auto count = [](const PNGCanvasSettings& image, uint8_t value) {
        const std::vector<uint8_t>& pixels = image.layers().at("w0").pixels();
        return std::count(pixels.begin(), pixels.end(), value);
    };
    EXPECT_EQ(count(original, 7), 0);
    EXPECT_EQ(count(original, 3), 4);
    EXPECT_EQ(count(copy, 7), 4);
    EXPECT_EQ(count(copy, 3), 0);
    copy = original;
    copy.drawLine(0, 3, 3, 3, 11);
    EXPECT_EQ(count(original, 11), 0);
    EXPECT_EQ(count(copy, 11), 4);
}

TEST(PNGCanvasTest, AHistogramLayerStartsGreyAndTheImageShows) {
    const Limit x;
    const Limit y;
    PNGCanvas canvas(x, y);
    canvas.setBaseLayerName("w0");
    PNGCanvasSettings& histogram = canvas.selectLayer(PNGCanvas::kHistogramImage, "w1", true);
    EXPECT_TRUE(canvas.isShown(PNGCanvas::kHistogramImage));
    EXPECT_FALSE(canvas.isShown(PNGCanvas::kWaveImage));
    EXPECT_EQ(histogram.baseLayerName(), "w0");
    EXPECT_EQ(histogram.currentLayer().rgb()[200], (PNGLayer::RGB{150, 150, 150}));
    EXPECT_EQ(canvas.selectLayer(PNGCanvas::kWaveImage, "w1", true).currentLayer().rgb()[255],
              (PNGLayer::RGB{255, 0, 0}));
    canvas.selectLayer(PNGCanvas::kHistogramImage, "w1", false);
    EXPECT_FALSE(canvas.isShown(PNGCanvas::kHistogramImage));
}

TEST(PNGCanvasSettingsTest, LinesAddTheirIntensityAlongBresenhamAndSaturate) {
    struct Line {
        int32_t x0, y0, x1, y1;
    };
    // Both directions of the same line, steep and flat ones, a single point, ends far outside the
    // image and exact ties.
    const std::vector<Line> lines{
        {0, 0, 39, 29},     {39, 29, 0, 0},       {0, 29, 39, 0},     {3, 2, 3, 25},       {5, 7, 30, 7},
        {2, 1, 9, 28},      {9, 28, 2, 1},        {17, 3, 17, 3},     {-20, -5, 60, 40},   {35, 50, 2, -40},
        {-1000, 14, 1000, 16}, {8, -60, 14, 60}, {0, 0, 2, 1}, {2, 1, 0, 0},
    };
    for (const auto& [x0, y0, x1, y1] : lines) {
        SCOPED_TRACE(::testing::Message() << x0 << "," << y0 << " to " << x1 << "," << y1);
        PNGCanvasSettings image = imageOf(40, 30);
        image.drawLine(x0, y0, x1, y1, 200);
        // Drawn twice, 200 + 200 has to stop at 255; wrapped to a byte it would be 144.
        image.drawLine(x0, y0, x1, y1, 200);
        const std::set<Pixel> expected = bresenham(x0, y0, x1, y1, 40, 30);
        EXPECT_EQ(litPixels(image), expected);
        for (const auto& [column, row] : expected) {
            ASSERT_EQ(at(image, "w0", column, row), 255) << "two lines of 200 saturate";
        }
    }
}

TEST(PNGCanvasSettingsTest, LinesOutsideOrAlmostVerticalAreCheap) {
    PNGCanvasSettings image = imageOf(40, 30);
    // Rows run from 0 to 29, so lines that start at 30 or at -1 and lead away miss the image by
    // one row.
    image.drawLine(0, 30, 39, 1000, 8);
    image.drawLine(-5, -1, 39, -1000, 8);
    EXPECT_TRUE(litPixels(image).empty()) << "wholly above or below the image";

    // Ends at the limits of the 32-bit range: one pixel per column inside, and no walk to get there.
    constexpr int32_t lowest = std::numeric_limits<int32_t>::min();
    constexpr int32_t highest = std::numeric_limits<int32_t>::max();
    // The width of this line does not fit 32 bits. It climbs from 10 to 12 over the full range, so
    // near its middle, where the 40 columns lie, it is at 11. The expected pixels are written out
    // because bresenham() would walk billions of steps.
    image.drawLine(lowest, 10, highest, 12, 8);
    std::set<Pixel> expected;
    for (int32_t column = 0; column < 40; ++column) {
        expected.insert({column, 11});
    }
    EXPECT_EQ(litPixels(image), expected);

    // Its column moves less than half a pixel over the image height: one run in one column.
    PNGCanvasSettings steep = imageOf(40, 30);
    // At row 29 the exact column is 7 + 1029 / 1001000, still about 7.001.
    steep.drawLine(7, -1000, 8, 1000000, 8);
    std::set<Pixel> run;
    for (int32_t row = 0; row < 30; ++row) {
        run.insert({7, row});
    }
    EXPECT_EQ(litPixels(steep), run);
}

}  // namespace
}  // namespace kelvor::test
