/*
 * Fills sequential processors with a few points and checks the pixels and numbers that come out of
 * their math stage. The histogram test reads the bars back from an image, while the other two read
 * peak and cursor values through updateMathValues or straight from the processor. The tests share
 * only the plot and pixel helpers and build their own processors, so no state passes between them.
 * Where peak or cursor values are compared, updateMath runs after the points, cursors and settings
 * are in place.
 */
#include "plot/PNGCanvasSettings.hpp"
#include "wave/DataProcessorWaveSVGSequential.hpp"
#include "wave/MathValues.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace kelvor {
namespace {

// x 0 to 10 over 400 pixels, y 0 to 10 over 10 pixel rows.
DataProcessorWaveSVGSequential mathPlot() {
    Limit x;
    // pMin and pStart keep their defaults, the 0 end of the axis.
    x.pMax = x.pEnd = 10.0;
    x.screenSize = 400;
    Limit y;
    y.pMax = y.pEnd = 10.0;
    // Ten rows over ten units put a value v in row floor(v): 2.4 lands in row 2 and 7.0 in row 7.
    y.screenSize = 10;
    DataProcessorWaveSVGSequential processor;
    processor.setLimits(x, y);
    return processor;
}

// Columns lit in each row of the image's current layer, from the bottom row up.
std::vector<int32_t> barLengths(PNGCanvasSettings& image) {
    const std::vector<uint8_t>& pixels = image.currentLayer().pixels();
    std::vector<int32_t> lengths(static_cast<std::size_t>(image.height()), 0);
    for (int32_t r = 0; r < image.height(); ++r) {
        for (int32_t c = 0; c < image.width(); ++c) {
            // Pixels are stored column by column with the top row first, so row r from the bottom
            // sits at offset height - 1 - r. With 10 rows, column 2 of the bottom row is index 2 x
            // 10 + 9 = 29.
            if (pixels[static_cast<std::size_t>(c * image.height() + (image.height() - 1 - r))] != 0) {
                // Later columns overwrite earlier ones, which leaves the rightmost lit column plus
                // one, or 0 for a row with no lit pixel.
                lengths[static_cast<std::size_t>(r)] = c + 1;
            }
        }
    }
    return lengths;
}

TEST(WaveMathOutputTest, TheHistogramBarsScaleTheFullestRowToAQuarterOfThePlot) {
    DataProcessorWaveSVGSequential processor = mathPlot();
    processor.settings.histogramEnabled = true;
    // Four values in row 2, two in row 5, one in row 7; the one beyond the window (x 20) is not counted.
    for (double v : {2.2, 2.3, 2.4, 2.1, 5.0, 5.1, 7.0}) {
        processor.addPoint(1.0, v);
    }
    processor.addPoint(20.0, 9.0);
    PNGCanvasSettings image;
    image.selectLayer("w0", "");
    processor.renderHistogram(image);
    EXPECT_EQ(image.width(), 100);
    EXPECT_EQ(image.height(), 10);
    // The fullest row holds 4 values and gets 400 / 4 = 100 columns, so one value is worth 25. Row
    // 5 with 2 values lights columns 0 to 50, a length of 51, and row 7 with 1 value lights 0 to
    // 25, a length of 26.
    EXPECT_EQ(barLengths(image), (std::vector<int32_t>{1, 1, 100, 1, 1, 51, 1, 26, 1, 1}))
        << "columns 0 to round(count x 25), both ends drawn, the fullest clipped at the image's edge";
    EXPECT_EQ(processor.histogram.getParameter("count"), 7.0);

    // Nothing in view: the maximum 0 counts as 1, and every row keeps its first column.
    DataProcessorWaveSVGSequential empty = mathPlot();
    empty.settings.histogramEnabled = true;
    // The image still holds the first processor's bars, so this also checks that a new render
    // replaces them.
    empty.renderHistogram(image);
    EXPECT_EQ(barLengths(image), std::vector<int32_t>(10, 1));

    empty.settings.histogramEnabled = false;
    empty.renderHistogram(image);
    EXPECT_EQ(image.width(), 1);
    EXPECT_EQ(image.height(), 1);
}

TEST(WaveMathOutputTest, MathValuesFollowTheSelectorsSwitchedOn) {
    DataProcessorWaveSVGSequential processor = mathPlot();
    for (int i = 0; i <= 10; ++i) {
        // The values run 0, 1, 2, 0, 1, 2 and so on, which gives the peak search several equal
        // maxima.
        processor.addPoint(i, i % 3);
    }
    processor.cursorPositions = {2.0, 4.0};
    processor.settings.peaksEnabled = true;
    processor.settings.trackingEnabled = true;
    processor.updateMath();

    std::vector<std::pair<std::string, double>> published;
    updateMathValues(processor,
                     [&published](const std::string& selector, const std::string& key, double value) {
                         published.emplace_back(selector + "/" + key, value);
                     });
    // This one is an ASSERT because the lines below index up to 13.
    ASSERT_EQ(published.size(), 14u) << "ten peak values and four tracking values";
    EXPECT_EQ(published[0].first, "/math/peak/pos/0");
    EXPECT_EQ(published[5].first, "/math/peak/height/0");
    EXPECT_EQ(published[5].second, processor.peakFilter.getParameter("height/0"));
    // The cursors at x 2 and 4 read the values 2 and 1, so the ratio is 1 / 2 = 0.5 and the delta
    // 1 - 2 = -1.
    EXPECT_EQ(published[10], (std::pair<std::string, double>{"/math/tracking/vcursor/0", 2.0}));
    EXPECT_EQ(published[11], (std::pair<std::string, double>{"/math/tracking/vcursor/1", 1.0}));
    EXPECT_EQ(published[12], (std::pair<std::string, double>{"/math/tracking/vcursor/ratio", 0.5}));
    EXPECT_EQ(published[13], (std::pair<std::string, double>{"/math/tracking/vcursor/delta", -1.0}));

    // Fresh settings switch peaks and tracking off again; otherwise their 14 entries would mix
    // with the paths expected below.
    processor.settings = DataProcessorParameters{};
    processor.settings.histogramEnabled = true;
    processor.settings.waveStatisticsEnabled = true;
    processor.settings.cursorAreaEnabled = true;
    published.clear();
    // Only the paths and their order matter here, so the values are dropped and updateMath is not
    // run again.
    updateMathValues(processor, [&published](const std::string& selector, const std::string& key, double) {
        published.emplace_back(selector + "/" + key, 0.0);
    });
    std::vector<std::string> paths;
    for (const auto& entry : published) {
        paths.push_back(entry.first);
    }
    EXPECT_EQ(paths,
              (std::vector<std::string>{
                  "/math/hist/count", "/math/hist/avg", "/math/hist/std", "/math/wave/min", "/math/wave/max",
                  "/math/wave/avg", "/math/wave/std", "/math/wave/count", "/math/wave/thd",
                  "/math/cursorarea/min", "/math/cursorarea/max", "/math/cursorarea/avg",
                  "/math/cursorarea/std", "/math/cursorarea/count", "/math/cursorarea/thd"}));
}

TEST(WaveMathOutputTest, TrackingKeepsCursorX1WhenItLiesRightOfX2) {
    DataProcessorWaveSVGSequential processor = mathPlot();
    for (int i = 0; i <= 10; ++i) {
        processor.addPoint(i, i);
    }
    processor.cursorPositions = {8.0, 2.0};
    processor.settings.trackingEnabled = true;
    // Drawing the markers in between must not turn X1 into the left cursor for the next render.
    for (int render = 0; render < 2; ++render) {
        SCOPED_TRACE(render);
        processor.updateMath();
        EXPECT_EQ(processor.cursorStatistics.getParameter("vcursor/0"), 8.0);
        // The delta is the second cursor's value minus the first's, 2 - 8 = -6. Sorted cursors
        // would give +6.
        EXPECT_EQ(processor.cursorStatistics.getParameter("vcursor/delta"), -6.0);
        std::ostringstream markers;
        processor.renderStatisticsMarkers(markers);
    }
}

}  // namespace
}  // namespace kelvor
