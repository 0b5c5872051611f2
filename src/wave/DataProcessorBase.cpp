#include "wave/DataProcessorBase.hpp"

#include "base/Logging.hpp"
#include "wave/DecimationElements.hpp"
#include "wave/DecimatorLevel.hpp"

#include <cmath>

namespace kelvor {

namespace {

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
    if (settings.trackingEnabled || settings.cursorAreaMarkers) {
        cursorStatistics.clear();
        cursorStatistics.yScale = mapping.yScale;
        computeStatistics(cursorPositions[0] / xScale, cursorPositions[1] / xScale, cursorStatistics);
    }
}

template <class T>
void shrinkToFitIfSparse(std::vector<T>& v) {
    if (v.capacity() > 4096 && v.capacity() > 2 * v.size()) {
        QO_LOG(logging::debug) << "Shrinking vector from " << v.capacity() << " to " << v.size() << ".";
        v.shrink_to_fit();
    }
}

template void shrinkToFitIfSparse(std::vector<DecimationBin>&);
template void shrinkToFitIfSparse(std::vector<FlaggedPoint<uint64_t, double>>&);
template void shrinkToFitIfSparse(std::vector<FlaggedPoint<double, double>>&);
template void shrinkToFitIfSparse(std::vector<SampleElement<double, float>>&);
template void shrinkToFitIfSparse(std::vector<SampleElement<double, double>>&);

}  // namespace kelvor
