#pragma once

#include "wave/DataProcessorBase.hpp"
#include "wave/DecimationElements.hpp"
#include "wave/SvgPathText.hpp"

#include <cmath>
#include <cstdint>
#include <ostream>
#include <vector>

namespace kelvor {

// A point of a wave in pixels: column from the plot area's left edge, height above its bottom edge.
// Both are whole pixels kept as doubles: a point of a deep zoom may lie billions of pixels away, and
// only the clipped segments that reach the plot become integers.
struct ScreenPoint {
    bool move = false;
    double x = 0.0;
    double y = 0.0;
    int32_t status = 0;
};

// Half away from zero, without leaving double.
inline double roundPixel(double v) {
    return v >= 0.0 ? std::trunc(v + 0.5) : std::trunc(v - 0.5);
}

// Draws a wave as SVG: point by point while the raw samples in view are at most the pixel columns,
// otherwise as a min/max band over columns of 5 pixels; stretches with a status are drawn grey and
// labelled. Subclasses hold the data and fill `points` or `bins` on request.
class DataProcessorWaveSVGBase : public DataProcessorStatsBase {
public:
    static constexpr int32_t kBinPixels = 5;

    DataProcessorWaveSVGBase() = default;
    DataProcessorWaveSVGBase(const DataProcessorWaveSVGBase&) = default;
    explicit DataProcessorWaveSVGBase(const DataProcessorBase& prototype) : DataProcessorStatsBase(prototype) {}

    void restart(uint64_t expectedCount, bool decimate) override;
    // Keeps the data for more points to come: only the working bins are sized to the plot again.
    void resume() { sizeBins(); }
    void render(std::ostream& out) override { writeWave(out, colour); }
    // The render proper; a colour other than the processor's own marks a history entry in the background.
    void writeWave(std::ostream& out, const RGBAColor& waveColour);

    // 0 when the raw samples of the range number at most the budget, else the 16-fold reductions needed.
    virtual uint64_t decimationLevel(double from, double to, uint64_t budget) = 0;
    virtual void clearData(uint64_t expectedCount, bool decimate) = 0;
    virtual void fillBins(double from, double to) = 0;
    virtual void fillPoints(double from, double to) = 0;
    virtual void shrinkBuffers() = 0;
    virtual void addPoint(double /*x*/, double /*y*/) {}
    virtual void addPoint(double /*x*/, double /*y*/, int32_t /*flags*/) {}

    std::vector<ScreenPoint> points;
    std::vector<DecimationBin> bins;
    uint64_t signalKind = 0;

protected:
    // Sizes bins to the plot width in 5-pixel columns.
    void sizeBins();
    // The status of a flagged record goes onto the last point; an empty list gets a point first.
    void markStatus(int32_t flags, double emptyHeight);
    // Gives back the working vectors' and the pyramid's memory after a burst.
    template <class Pyramid, class Records>
    void shrinkWorkingMemory(Pyramid& pyramid, Records& records) {
        shrinkToFitIfSparse(bins);
        shrinkToFitIfSparse(records);
        pyramid.shrinkToFit();
    }

private:
    void writeLine(std::ostream& out, const RGBAColor& waveColour);
    void writeBars(std::ostream& out, const RGBAColor& waveColour);
    void writeEnvelope(std::ostream& out, const RGBAColor& waveColour);
    double barHeight(std::size_t i) const;
    // The plot area widened by one plot size on each side, in the plot's pixels.
    PixelBox clipBox() const;
    const char* labelClass(const RGBAColor& waveColour) const;

    SvgPathText waveText;
    SvgPathText greyText;
};

}  // namespace kelvor
