/*
 * Keeps a wave over a double x in a pyramid and answers drawing, export, peak and statistics
 * queries from it. Samples enter through addPoint, and query bounds need no conversion to ticks as
 * a time trend's do. fillPoints and writeText share flaggedPoints as a working buffer that each
 * has the pyramid fill first, so neither may count on what the other left there.
 */
#include "wave/DataProcessorWaveSVGSequential.hpp"

#include "wave/DataProcessorWaveSVGTimestamp.hpp"
#include "wave/ExportText.hpp"
#include "wave/WaveLimits.hpp"

namespace kelvor {

void DataProcessorWaveSVGSequential::updateDataRange() {
    refreshAutoRange(*this, pyramid, kValueRangeTarget);
}

void DataProcessorWaveSVGSequential::writeText(std::ostream& out) {
    const ExportWindow window = exportWindow(mapping.xStart, mapping.xEnd, mapping.xScale);
    // No neighbours are asked for here, unlike in fillPoints, where they let the line run on to
    // the plot's edges.
    pyramid.raw().copyFlaggedPoints(window.from, window.to, flaggedPoints, false);
    for (const auto& point : flaggedPoints) {
        writeExportLine(out, settings.delimiter, point.x * mapping.xScale, point.y * mapping.yScale);
    }
}

void DataProcessorWaveSVGSequential::findPeaks(double from, double to, PeakFilter& filter) {
    pyramid.findPeaks(from, to, kPeakTarget, filter);
}

void DataProcessorWaveSVGSequential::computeStatistics(double from, double to, WaveStatistics& record) {
    pyramid.statistics(from, to, kStatisticsTarget, record);
    if (settings.fftMode) {
        pyramid.harmonicDistortion(from, to, kHarmonicTarget, record);
    }
    // Read from the raw samples, whatever level the statistics came from: a summary element holds
    // no first or last value.
    const auto [first, last] = firstLastValues(pyramid.raw(), from, to);
    record.setValue(0, 0.0, first);
    record.setValue(1, 0.0, last);
}

uint64_t DataProcessorWaveSVGSequential::decimationLevel(double from, double to, uint64_t budget) {
    return reductionsToFit(pyramid.raw().countBetween(from, to), budget);
}

void DataProcessorWaveSVGSequential::clearData(uint64_t /*expectedCount*/, bool /*decimate*/) {
    pyramid.clear();
    flaggedPoints.clear();
}

void DataProcessorWaveSVGSequential::fillBins(double from, double to) {
    // A negative width would turn into a huge unsigned target, so it counts as 0.
    pyramid.fillBins(from, to, kEnvelopeTargetPerPixel * static_cast<uint64_t>(std::max(mapping.width, 0)),
                     mapping.xMapping != kLinearMapping, bins);
}

void DataProcessorWaveSVGSequential::fillPoints(double from, double to) {
    pyramid.copyFlaggedPoints(from, to, flaggedPoints, true);
    points.clear();
    bool pendingMove = true;
    for (const auto& record : flaggedPoints) {
        const double column = mapping.column(record.x);
        const double height = mapping.rise(record.y);
        // A point that cannot be placed breaks the line: heights 1, NaN, 3 give two points, each
        // starting with a move.
        if (std::isnan(record.y) || std::isnan(column) || std::isnan(height)) {
            pendingMove = true;
        } else {
            points.push_back(ScreenPoint{pendingMove, roundPixel(column), roundPixel(height), 0});
            pendingMove = false;
        }
        markStatus(record.flags, roundPixel(mapping.yPixelOffset) + mapping.height / 2);
    }
}

void DataProcessorWaveSVGSequential::fillHistogram(double from, double to) {
    pyramid.raw().fillHistogram(from, to, histogram);
}

void DataProcessorWaveSVGSequential::shrinkBuffers() {
    shrinkWorkingMemory(pyramid, flaggedPoints);
}

void DataProcessorWaveSVGSequential::addPoint(double x, double y) {
    // Without flags a NaN is dropped and leaves no break; the overload below keeps it, and
    // fillPoints then starts a new piece after it.
    if (!std::isnan(y)) {
        pyramid.addSample(x, y);
    }
}

void DataProcessorWaveSVGSequential::addPoint(double x, double y, int32_t flags) {
    pyramid.addSample(x, y, flags);
}

}  // namespace kelvor
