#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace kelvor {

class PNGCanvasSettings;

// The histogram beside a PNG wave: one bar per pixel row of the plot, each bin's count averaged over the
// renders with the wave's averaging weight, the largest average ever seen spanning a quarter of the plot.
class HistogramPersistence {
public:
    // One entry per bin, all 0; the peak back to 1.
    void restart(int32_t bins);

    // Draws into the image's current layer, resized to a quarter of the plot width by the plot height. The
    // counts are averaged in only when there are as many as there are entries (the plot's height may have
    // changed since the last restart).
    void draw(PNGCanvasSettings& image, const std::vector<uint64_t>& counts, float weight, int32_t plotWidth,
              int32_t plotHeight);

    const std::vector<float>& history() const { return history_; }
    float peak() const { return peak_; }

private:
    std::vector<float> history_;
    // Never below 1, so a few counts do not fill the width.
    float peak_ = 1.0F;
};

// The strip of a numerical wave: one pixel per bin along its value axis, brighter where more values fell,
// fading by the decay with every render, and a mark of full intensity at the current value.
class HistogramStrip {
public:
    // One entry per bin, all 0.
    void restart(int32_t bins);
    bool empty() const { return strip_.empty(); }

    // Draws into the image's current layer, resized to one row of a pixel per entry. The counts are
    // averaged in with the decay as weight only when there are as many as there are entries. The value's
    // column is marked when it lies on the strip.
    void draw(PNGCanvasSettings& image, const std::vector<uint64_t>& counts, float decay,
              std::optional<int32_t> valueColumn);

    const std::vector<float>& strip() const { return strip_; }

private:
    std::vector<float> strip_;
};

}  // namespace kelvor
