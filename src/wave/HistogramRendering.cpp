/*
 * Draws the histogram of the visible x range with one bin per pixel row. The bins are set up from
 * the current axis mapping, filled, copied and then drawn, and this order matters because
 * configure discards earlier counts. The filled histogram stays in the processor, where
 * updateMathValues reads its parameters.
 */
#include "plot/HistogramImages.hpp"
#include "plot/PNGCanvasSettings.hpp"
#include "wave/DataProcessorBase.hpp"

#include <algorithm>
#include <vector>

namespace kelvor {

void DataProcessorStatsBase::renderHistogram(PNGCanvasSettings& image) {
    if (!settings.histogramEnabled) {
        // A disabled histogram still leaves a valid image, of one pixel.
        image.resize(1, 1, false);
        return;
    }
    // A negative height would turn into a huge bin count in the unsigned cast.
    const int32_t rows = std::max(mapping.height, 0);
    histogram.configure(static_cast<uint64_t>(rows), mapping.height / mapping.ySpan, mapping.yShift,
                        mapping.yMapping, mapping.yScale, mapping.yPower);
    // The mapping holds the x range in physical units; dividing by the scale gives raw ones.
    fillHistogram(mapping.xStart / mapping.xScale, mapping.xEnd / mapping.xScale);
    std::vector<uint64_t> counts(histogram.binCount());
    for (std::size_t k = 0; k < counts.size(); ++k) {
        counts[k] = histogram.bin(k);
    }
    // A persistence that starts afresh and takes the counts at full weight draws them as they are.
    HistogramPersistence bars;
    bars.restart(static_cast<int32_t>(counts.size()));
    bars.draw(image, counts, 1.0F, mapping.width, mapping.height);
}

}  // namespace kelvor
