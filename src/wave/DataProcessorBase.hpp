#pragma once

#include "base/ShrinkToFit.hpp"
#include "model/Limit.hpp"
#include "plot/DataProcessorParameters.hpp"
#include "wave/Histogram.hpp"
#include "wave/PeakFilter.hpp"
#include "model/UIConfig.hpp"
#include "wave/ScreenMapping.hpp"
#include "wave/WaveStatistics.hpp"

#include <array>
#include <cstdint>
#include <ostream>
#include <vector>

namespace kelvor {

class PNGCanvasSettings;

// Where a wave's points live between their arrival and their display. A converter pushes a node's data
// in, the wave hands over the plot's axes and settings, and each render writes the visible part. Bounds
// of the range operations are raw x units (the axis window divided by the mapping's xScale). A processor
// has no lock: the thread of the session that owns the wave makes every call.
class DataProcessorBase {
public:
    DataProcessorBase() = default;
    DataProcessorBase(const DataProcessorBase&) = default;
    DataProcessorBase& operator=(const DataProcessorBase&) = delete;
    virtual ~DataProcessorBase() = default;

    // Copies of the plot's x range and the wave's y range; refills the mapping.
    virtual void setLimits(const Limit& x, const Limit& y);
    // Refreshes yDataRange when the y axis follows the data.
    virtual void updateDataRange() = 0;
    virtual void restart(uint64_t expectedCount, bool decimate) = 0;
    virtual void render(std::ostream& out) = 0;
    // The visible data, one line per point.
    virtual void writeText(std::ostream& out) = 0;
    virtual void setDisplayMode(int64_t /*averaging*/, double /*persistence*/, bool /*reset*/, bool /*clear*/) {}

    // Stores the factors; a change (a NaN counts as one) raises the three change flags.
    void setUnitFactors(double xFactor, double yFactor);
    // True when the x or y side changed or the histogram was switched.
    bool setDisplaySettings(const DataProcessorParameters& next);

    Limit xLimit;
    Limit yLimit;
    MinMax<double> xDataRange;
    MinMax<double> yDataRange;
    MinMax<int32_t> drawnYRange;
    ScreenMapping mapping;
    DataProcessorParameters settings;
    bool filterCompensation = false;
    bool restartOnEmpty = false;
    bool xChanged = true;
    bool yChanged = true;
    bool changed = true;
    uint64_t lastTimestamp = 0;
    // Blue at half opacity until the plot gives the wave its colour.
    RGBAColor colour{0.0, 0.0, 1.0, 0.5};
    bool colourChanged = false;
    Histogram histogram;
    std::array<double, 2> cursorPositions{0.0, 0.0};
    // Time-stamped data: the plot's newest time (clock ticks); x is drawn relative to it.
    uint64_t xOrigin = 0;
    uint64_t previousXOrigin = 0;
    double scrollCarry = 0.0;
    bool incremental = false;
};

// A processor that also finds peaks and statistics of its visible data.
class DataProcessorStatsBase : public DataProcessorBase {
public:
    DataProcessorStatsBase() { peakFilter.peakCountLimit = 10; }
    DataProcessorStatsBase(const DataProcessorStatsBase&) = default;
    explicit DataProcessorStatsBase(const DataProcessorBase& prototype) : DataProcessorBase(prototype) {}

    virtual void findPeaks(double from, double to, PeakFilter& filter) = 0;
    virtual void computeStatistics(double from, double to, WaveStatistics& record) = 0;
    // Resets the histogram and counts the values of the range into it.
    virtual void fillHistogram(double from, double to) = 0;

    // Peaks, area statistics and cursor statistics of the visible window, by the settings' flags.
    void updateMath();
    // A triangle, number and value labels per peak; crowded peaks keep only their number.
    void renderPeakMarkers(std::ostream& out);
    // Tracking squares where the cursors meet the wave, and min, max, mean and a one-sigma band between
    // the cursors, whatever their order. Lets the tracking labels glide towards their rows.
    void renderStatisticsMarkers(std::ostream& out);
    // The distribution of the visible values beside the plot: one bar per pixel row, the fullest spanning
    // a quarter of the plot's width. Without the histogram switched on the image shrinks to one pixel.
    void renderHistogram(PNGCanvasSettings& image);

    PeakFilter peakFilter;
    WaveStatistics areaStatistics;
    WaveStatistics cursorStatistics;
    std::vector<int32_t> trackingLabelY;
};

// Takes v into the range; the first value sets both ends.
template <class T>
void widenRange(MinMax<T>& range, T v) {
    if (!range.valid) {
        range = MinMax<T>{true, v, v};
        return;
    }
    range.min = v < range.min ? v : range.min;
    range.max = range.max < v ? v : range.max;
}

// With the y axis following the data: the value range over the whole x axis (raw units) from the pyramid.
template <class Pyramid>
void refreshAutoRange(DataProcessorBase& processor, const Pyramid& pyramid, uint64_t target) {
    if (processor.yLimit.autoScaling != scalingAuto) {
        return;
    }
    const ScreenMapping& mapping = processor.mapping;
    const auto range = pyramid.valueRange(mapping.xMin / mapping.xScale, mapping.xMax / mapping.xScale, target);
    if (range.valid) {
        processor.yDataRange = MinMax<double>{true, range.min, range.max};
    }
}

}  // namespace kelvor
