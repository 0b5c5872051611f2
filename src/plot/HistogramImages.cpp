/*
 * Turns bin counts into two raster images, bars and a strip, that smooth the counts over
 * successive renders. Each draw resizes and clears the layer, blends in the counts if their number
 * fits, then scales to the peak. After a bin count change, restart must run or the old averages
 * stay frozen.
 */
#include "plot/HistogramImages.hpp"

#include "plot/PNGCanvasSettings.hpp"

#include <algorithm>
#include <cmath>

namespace kelvor {

void HistogramPersistence::restart(int32_t bins) {
    history_.assign(static_cast<std::size_t>(std::max(bins, 0)), 0.0F);
    peak_ = 1.0F;
}

void HistogramPersistence::draw(PNGCanvasSettings& image, const std::vector<uint64_t>& counts, float weight,
                                int32_t plotWidth, int32_t plotHeight) {
    image.resize(plotWidth / 4, plotHeight, false);
    if (history_.size() == counts.size()) {
        for (std::size_t i = 0; i < history_.size(); ++i) {
            // With weight 0.25, a count of 16 and an average of 8 give 4 + 6 = 10.
            history_[i] = static_cast<float>(counts[i]) * weight + (1.0F - weight) * history_[i];
            peak_ = std::max(peak_, history_[i]);
        }
    }
    // For a plot width of 800 and a peak of 50 the scale is 4, so an average of 25 draws to column
    // 100.
    const float scale = static_cast<float>(plotWidth) * 0.25F / peak_;
    for (std::size_t i = 0; i < history_.size(); ++i) {
        const auto length = static_cast<int32_t>(std::lround(scale * history_[i]));
        image.drawLine(0, static_cast<int32_t>(i), length, static_cast<int32_t>(i), 100);
    }
}

void HistogramStrip::restart(int32_t bins) {
    strip_.assign(static_cast<std::size_t>(std::max(bins, 0)), 0.0F);
}

void HistogramStrip::draw(PNGCanvasSettings& image, const std::vector<uint64_t>& counts, float decay,
                          std::optional<int32_t> valueColumn) {
    if (strip_.empty()) {
        return;
    }
    const auto length = static_cast<int32_t>(strip_.size());
    image.resize(length, 1, false);
    float peak = 1.0F;
    if (strip_.size() == counts.size()) {
        for (std::size_t i = 0; i < strip_.size(); ++i) {
            strip_[i] = static_cast<float>(counts[i]) * decay + (1.0F - decay) * strip_[i];
            peak = std::max(peak, strip_[i]);
        }
    }
    // The brightest bin reaches 200; entries of an outdated strip can lie above its peak of 1.
    const float gain = 200.0F / peak;
    for (int32_t i = 0; i < length; ++i) {
        const float intensity = std::min(gain * strip_[static_cast<std::size_t>(i)], 255.0F);
        image.drawLine(i, 0, i, 0, static_cast<uint8_t>(intensity));
    }
    // The mark covers both neighbours too; at the strip's ends drawLine skips the column outside.
    if (valueColumn && *valueColumn >= 0 && *valueColumn < length) {
        // Adding full intensity saturates: the mark is 255 whatever lay there.
        image.drawLine(*valueColumn - 1, 0, *valueColumn + 1, 0, 255);
    }
}

}  // namespace kelvor
