#pragma once

#include "base/ShotAverager.hpp"
#include "plot/HistogramImages.hpp"
#include "wave/DataProcessorBase.hpp"
#include "wave/DecimationPyramid.hpp"
#include "wave/WaveLimits.hpp"

#include <cstdint>
#include <ostream>
#include <vector>

namespace kelvor {

class PNGCanvasSettings;

// A processor whose wave is drawn into a layer of a raster image instead of an SVG path: lines add
// intensity, so dense data shows its density, and a value histogram goes into a second image beside the
// plot. Draws through renderWave and renderHistogram; render writes nothing.
class DataProcessorWavePNGBase : public DataProcessorStatsBase {
public:
    void render(std::ostream& /*out*/) override {}

    // 0 when the raw samples of [min(a, b), max(a, b)) number at most maxPoints, else the 16-fold
    // reductions needed.
    virtual uint64_t decimationLevel(double a, double b, uint64_t maxPoints) = 0;
    // Draws the visible window into the image's current layer.
    virtual void renderWave(PNGCanvasSettings& image) = 0;
    // The distribution of the visible values as bars a quarter of the plot wide, fading over renders.
    virtual void renderHistogram(PNGCanvasSettings& image) = 0;

    // The next renderWave clears the image first.
    bool clearPending = false;
    // The histogram bars, averaged over renders.
    HistogramPersistence histogramBars;
    // Keeps the image from one render to the next while its size stays.
    bool persist = false;
};

// The raster processor over x values of type X and stored values of type Y (float for scope shots,
// double for spectra). Raw values are stored divided by the mapping's scales.
template <class X, class Y>
class DataProcessorWavePNG : public DataProcessorWavePNGBase {
public:
    void updateDataRange() override;
    void restart(uint64_t expectedCount, bool decimate) override;
    void writeText(std::ostream& out) override;
    // Averaging count (0 or 1: off), persistence (non-zero: keep the image), restart the average, clear
    // the image.
    void setDisplayMode(int64_t averaging, double persistence, bool reset, bool clear) override;
    void findPeaks(double from, double to, PeakFilter& filter) override;
    void computeStatistics(double from, double to, WaveStatistics& record) override;
    void fillHistogram(double from, double to) override;
    uint64_t decimationLevel(double a, double b, uint64_t maxPoints) override;
    void renderWave(PNGCanvasSettings& image) override;
    void renderHistogram(PNGCanvasSettings& image) override;

    // The pixel of a raw point, column from the left and row from the bottom, both clamped to 0.8 of the
    // 32-bit range; false when a logarithmic axis cannot take the value.
    bool toPixel(X x, Y y, int32_t& column, int32_t& row) const;

    DecimationPyramid<X, Y> pyramid{kPyramidLevels};
    std::vector<SampleElement<X, Y>> points;
    ShotAverager<Y> averager;

private:
    void drawRaw(PNGCanvasSettings& image, double from, double to);
    void drawBins(PNGCanvasSettings& image, double from, double to);

    std::vector<DecimationBin> bins;
};

extern template class DataProcessorWavePNG<double, float>;
extern template class DataProcessorWavePNG<double, double>;

}  // namespace kelvor
