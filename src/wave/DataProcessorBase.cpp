/*
 * Keeps a wave's axes, unit factors and display settings, and runs the peak and statistics passes
 * over the visible data. The setters store the new state and raise change flags, which a derived
 * processor acts on when it next restarts or appends. updateMath reads the mapping and settings
 * they left behind and calls the derived findPeaks and computeStatistics with bounds in raw x
 * units.
 */
#include "wave/DataProcessorBase.hpp"

#include <cmath>

namespace kelvor {

namespace {

// NaN compares unequal even to itself, so the explicit tests spell out that it counts as a
// difference.
bool differs(double a, double b) {
    return std::isnan(a) || std::isnan(b) || a != b;
}

}  // namespace

void DataProcessorBase::setLimits(const Limit& x, const Limit& y) {
    xLimit = x;
    yLimit = y;
    mapping.fill(xLimit, yLimit);
    changed = true;
}

void DataProcessorBase::setUnitFactors(double xFactor, double yFactor) {
    // Compared before the factors are overwritten, since afterwards no old value is left.
    const bool different = differs(mapping.xUnitFactor, xFactor) || differs(mapping.yUnitFactor, yFactor);
    mapping.xUnitFactor = xFactor;
    mapping.yUnitFactor = yFactor;
    mapping.update();
    if (different) {
        xChanged = yChanged = changed = true;
    }
}

bool DataProcessorBase::setDisplaySettings(const DataProcessorParameters& next) {
    const bool sides = next.fftMode != settings.fftMode || next.timeAxis != settings.timeAxis ||
                       next.harmonicAxis != settings.harmonicAxis || differs(next.fullScale, settings.fullScale);
    // Switching the histogram reaches the caller through the return value only: no change flag is
    // raised and incremental stays as it was.
    const bool histogramSwitched = next.histogramEnabled != settings.histogramEnabled;
    settings = next;
    if (sides) {
        xChanged = yChanged = changed = true;
        incremental = false;
    }
    return sides || histogramSwitched;
}

void DataProcessorStatsBase::updateMath() {
    const double xScale = mapping.xScale;
    if (settings.peaksEnabled) {
        peakFilter.setPeakCountLimit(settings.peakCount);
        peakFilter.clear();
        peakFilter.xScale = xScale;
        peakFilter.yScale = mapping.yScale;
        findPeaks(mapping.xStart / xScale, mapping.xEnd / xScale, peakFilter);
    }
    if (settings.waveStatisticsEnabled) {
        areaStatistics.clear();
        areaStatistics.yScale = mapping.yScale;
        computeStatistics(mapping.xStart / xScale, mapping.xEnd / xScale, areaStatistics);
    }
    // The cursors are passed as they stand, so the first bound may lie above the second.
    if (settings.trackingEnabled || settings.cursorAreaMarkers) {
        cursorStatistics.clear();
        cursorStatistics.yScale = mapping.yScale;
        computeStatistics(cursorPositions[0] / xScale, cursorPositions[1] / xScale, cursorStatistics);
    }
}

}  // namespace kelvor
