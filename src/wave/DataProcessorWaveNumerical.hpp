#pragma once

#include "plot/HistogramImages.hpp"
#include "wave/DataProcessorBase.hpp"

#include <cstdint>
#include <ostream>

namespace kelvor {

class PNGCanvasSettings;

// The value behind one tile of the numerical figure: the newest value with its unit, the largest magnitude
// (which picks the SI prefix), the recent value range for automatic scaling and the fading strip of where
// the values fell along the value axis. The value axis is the plot's x axis, so the mapping holds the axes
// exchanged: its y side describes x (the value axis, `height` its length in pixels), its x side y. Used
// on the thread of the session that owns the wave only.
class DataProcessorWaveNumerical final : public DataProcessorBase {
public:
    // Keeps both ranges as given and fills the mapping with them exchanged.
    void setLimits(const Limit& x, const Limit& y) override;
    // With the value axis following the data: the recent range joins the data range, which starts afresh
    // once the recent spread is below a twentieth of what it gathered.
    void updateDataRange() override;
    // The histogram afresh over the value axis; the strip back to zeros when an axis changed.
    void restart(uint64_t expectedCount, bool decimate) override;
    // The strip is drawn by renderHistogramStrip.
    void render(std::ostream& /*out*/) override {}
    // The value with its prefixed unit ("%+7.5f%s"), or the status text ("No Valid Value" at first).
    void writeText(std::ostream& out) override;

    void addSample(uint64_t timestamp, double v);
    // True when the held data may stay and only samples after resume follow: the time origin moved
    // forwards by fewer five-pixel steps than the width holds. Otherwise restarts for the columns.
    bool prepareAppend(uint64_t& resume, uint64_t columns, double clockBase);
    // Fades the histogram into the strip, draws it into the image's current layer (one row, a pixel per
    // strip entry) with the current value marked, and starts the next period's histogram and range.
    void renderHistogramStrip(PNGCanvasSettings& image);

    // In physical units: the raw value times the value axis's scale.
    double value = 0.0;
    // statusText's code of the newest value; 1 ("No Valid Value") before the first sample.
    int32_t statusCode = 1;
    double maxMagnitude = 0.0;
    HistogramStrip strip;
    double stripDecay = 0.2;
    // Of the values newer than rangeStart, since the strip was drawn last.
    MinMax<double> recentRange;
    uint64_t rangeStart = 0;

private:
    void configureHistogram();
    // The pixel of a raw value along the value axis; NaN lands outside every bin.
    int32_t valuePixel(double v) const;
};

}  // namespace kelvor
