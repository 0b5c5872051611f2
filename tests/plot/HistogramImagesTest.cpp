/*
 * Checks the histogram drawing by feeding small count lists to a persistence or strip object and
 * comparing the resulting image pixel by pixel. Both objects blend each list into a history that
 * outlives the draw, so the draws within a test build on one another until a restart sets the
 * history's length again. The image is reused across draws too, which lets the tests tell a redraw
 * from an overlay.
 */
#include "plot/HistogramImages.hpp"
#include "plot/PNGCanvasSettings.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace kelvor::test {
namespace {

// Each row from the bottom as a list of its intensities from the left.
std::vector<std::vector<int>> rowsOf(PNGCanvasSettings& image) {
    // Pixels are stored column by column with the top one first, so row 0, the bottom, is the last
    // entry of its column: with height 4, column 2 starts at 8 and its bottom pixel is at 11.
    const auto& pixels = image.currentLayer().pixels();
    std::vector<std::vector<int>> rows(static_cast<std::size_t>(image.height()));
    for (int32_t row = 0; row < image.height(); ++row) {
        for (int32_t column = 0; column < image.width(); ++column) {
            rows[static_cast<std::size_t>(row)].push_back(
                pixels.at(static_cast<std::size_t>(column * image.height() + image.height() - 1 - row)));
        }
    }
    return rows;
}

// The pixel at the length itself is lit too, so length 0 still gives one lit pixel and length 5
// gives six; a length equal to the width is cut at the edge.
std::vector<int> bar(int length, int width) {
    std::vector<int> row(static_cast<std::size_t>(width), 0);
    for (int column = 0; column <= length && column < width; ++column) {
        row[static_cast<std::size_t>(column)] = 100;
    }
    return row;
}

TEST(HistogramImagesTest, BarsAverageOverRendersAndTheLargestSpansAQuarterOfThePlot) {
    PNGCanvasSettings image;
    HistogramPersistence histogram;
    histogram.restart(4);
    // Weight 0.4, as averaging over four waves gives.
    histogram.draw(image, {0, 2, 4, 1}, 0.4F, 40, 4);
    EXPECT_EQ(image.width(), 10) << "a quarter of the plot width";
    EXPECT_EQ(image.height(), 4);
    EXPECT_FLOAT_EQ(histogram.peak(), 1.6F);
    // 10 px for the peak of 1.6: 0, 5, 10 and 2.5 rounded away from zero.
    EXPECT_EQ(rowsOf(image), (std::vector<std::vector<int>>{bar(0, 10), bar(5, 10), bar(10, 10), bar(3, 10)}));

    // Blending in zeros keeps 0.6 of the old entry: 1.6 * 0.6 = 0.96, which against the kept peak
    // of 1.6 spans 6 of the 10 pixels.
    histogram.draw(image, {0, 0, 0, 0}, 0.4F, 40, 4);
    EXPECT_FLOAT_EQ(histogram.history()[2], 0.96F);
    EXPECT_FLOAT_EQ(histogram.peak(), 1.6F) << "the peak is the largest since the restart";
    EXPECT_EQ(rowsOf(image)[2], bar(6, 10)) << "redrawn, not added to the last image";

    histogram.draw(image, {9, 9, 9}, 0.4F, 40, 4);
    EXPECT_FLOAT_EQ(histogram.history()[2], 0.96F) << "counts for another height leave the history";

    histogram.restart(4);
    // The entry becomes 0.25; against the floor of 1 it spans 2.5 pixels, rounded to 3. Scaled by
    // its own size it would fill the width.
    histogram.draw(image, {0, 1, 0, 0}, 0.25F, 40, 4);
    EXPECT_FLOAT_EQ(histogram.peak(), 1.0F) << "never below 1";
    EXPECT_EQ(rowsOf(image)[1], bar(3, 10));
}

TEST(HistogramImagesTest, StripFadesByItsDecayAndMarksTheValue) {
    struct Case {
        const char* name;
        float decay;
        std::vector<uint64_t> counts;
        std::optional<int32_t> value;
        std::vector<int> pixels;
    };
    // Entries scale so that the largest gives 200: with a peak of 4, a count of 1 gives 50. The
    // mark overwrites the value's pixel and its neighbours with 255, clipped at the ends; a value
    // off the strip marks nothing, not even the adjacent last pixel.
    const std::vector<Case> cases{
        {"latest histogram only, brightest 200", 1.0F, {0, 1, 2, 0, 4}, std::nullopt, {0, 50, 100, 0, 200}},
        {"value at the first pixel: two marked", 1.0F, {0, 1, 2, 0, 4}, 0, {255, 255, 100, 0, 200}},
        {"value at the last pixel", 1.0F, {0, 1, 2, 0, 4}, 4, {0, 50, 100, 255, 255}},
        {"value inside", 1.0F, {0, 0, 0, 0, 0}, 2, {0, 255, 255, 255, 0}},
        {"value off the strip", 1.0F, {0, 0, 0, 0, 0}, 5, {0, 0, 0, 0, 0}},
        {"decay 0 never changes", 0.0F, {0, 1, 2, 0, 4}, std::nullopt, {0, 0, 0, 0, 0}},
        {"counts for another length: old entries", 1.0F, {9, 9}, std::nullopt, {0, 0, 0, 0, 0}},
    };
    for (const auto& [name, decay, counts, value, pixels] : cases) {
        SCOPED_TRACE(name);
        PNGCanvasSettings image;
        // A leftover pixel of 7 shows that the draw replaces the old content, even where the
        // expected strip is all zeros.
        image.drawLine(0, 0, 0, 0, 7);
        HistogramStrip strip;
        strip.restart(5);
        strip.draw(image, counts, decay, value);
        EXPECT_EQ(image.width(), 5);
        EXPECT_EQ(image.height(), 1);
        EXPECT_EQ(rowsOf(image), std::vector<std::vector<int>>{pixels});
    }
}

TEST(HistogramImagesTest, StripAveragesAndAnEmptyStripLeavesTheImage) {
    PNGCanvasSettings image;
    HistogramStrip strip;
    image.drawLine(0, 0, 0, 0, 7);
    // Without a restart the strip has no entries, so neither the counts nor the value 0 touches
    // the image.
    strip.draw(image, {1, 2}, 0.5F, 0);
    EXPECT_EQ(rowsOf(image), std::vector<std::vector<int>>{{7}}) << "the wave shows its placeholder";

    strip.restart(2);
    strip.draw(image, {4, 0}, 0.5F, std::nullopt);
    // The first entry goes 0, 2, 1 and the second 0, 0, 2; with a peak of 2 they give 100 and 200.
    strip.draw(image, {0, 4}, 0.5F, std::nullopt);
    EXPECT_EQ(strip.strip(), (std::vector<float>{1.0F, 2.0F}));
    EXPECT_EQ(rowsOf(image), (std::vector<std::vector<int>>{{100, 200}})) << "the fading image is drawn anew";

    // Counts for another length leave large entries under a peak of 1: intensities saturate.
    strip.draw(image, {400, 400}, 1.0F, std::nullopt);
    // The entries stay at 400, which at 200 per unit would be 80000, so the result is capped at
    // 255.
    strip.draw(image, {1, 1, 1}, 1.0F, std::nullopt);
    EXPECT_EQ(rowsOf(image), (std::vector<std::vector<int>>{{255, 255}}));
}

}  // namespace
}  // namespace kelvor::test
