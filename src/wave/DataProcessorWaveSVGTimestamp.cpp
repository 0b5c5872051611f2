/*
 * Holds a time trend by unsigned 64-bit time stamp and draws it relative to xOrigin. ticks turns a
 * relative bound into a stamp before a query reaches the pyramid; on the way out, the stamp minus
 * xOrigin is read as signed. prepareAppend belongs before new samples are added: it drops what is
 * stale or too old and tells the caller where to resume. fillPoints also breaks the line where the
 * step between samples suddenly grows.
 */
#include "wave/DataProcessorWaveSVGTimestamp.hpp"

#include "base/Logging.hpp"
#include "wave/ExportText.hpp"
#include "wave/TimeWindow.hpp"
#include "wave/WaveLimits.hpp"

#include <limits>
#include <optional>

namespace kelvor {

// Orders the bounds, then runs two binary searches, so the raw x must ascend. For x = 10, 20, 20,
// 30 and bounds 20 and 25, first becomes 1 and end 3, and the values at indexes 1 and 2 are
// returned.
template <class X, class Y>
std::pair<double, double> firstLastValues(const DecimatorLevel<SampleElement<X, Y>, X, Y>& raw, X a, X b) {
    constexpr double kNone = std::numeric_limits<double>::quiet_NaN();
    const X lo = a < b ? a : b;
    const X hi = a < b ? b : a;
    std::size_t first = 0;
    std::size_t end = raw.size();
    // First sample with x >= lo, and one past the last with x <= hi.
    std::size_t left = 0;
    std::size_t right = end;
    while (left < right) {
        const std::size_t mid = left + (right - left) / 2;
        (raw.at(mid).x < lo ? left = mid + 1 : right = mid);
    }
    first = left;
    right = end;
    while (left < right) {
        const std::size_t mid = left + (right - left) / 2;
        (hi < raw.at(mid).x ? right = mid : left = mid + 1);
    }
    end = left;
    if (first >= end) {
        return {kNone, kNone};
    }
    return {raw.at(first).y, raw.at(end - 1).y};
}

// The template's body is visible in this source file alone, so others can link only the
// instantiations listed here.
template std::pair<double, double> firstLastValues(const DecimatorLevel<SampleElement<uint64_t, double>, uint64_t, double>&,
                                                   uint64_t, uint64_t);
template std::pair<double, double> firstLastValues(const DecimatorLevel<SampleElement<double, double>, double, double>&,
                                                   double, double);
template std::pair<double, double> firstLastValues(const DecimatorLevel<SampleElement<double, float>, double, float>&,
                                                   double, double);

uint64_t DataProcessorWaveSVGTimestamp::ticks(double v) const {
    return offsetTicks(xOrigin, v);
}

void DataProcessorWaveSVGTimestamp::updateDataRange() {
    if (yLimit.autoScaling != scalingAuto) {
        return;
    }
    const ValueRange range = pyramid.valueRange(ticks(mapping.xMin / mapping.xScale),
                                                ticks(mapping.xMax / mapping.xScale), kValueRangeTarget);
    // A window without usable values leaves the last range in place, so the axis does not jump.
    if (range.valid) {
        yDataRange = MinMax<double>{true, range.min, range.max};
    }
}

void DataProcessorWaveSVGTimestamp::writeText(std::ostream& out) {
    // The window's end is the newest sample while the trend scrolls: the export holds it, the range is
    // closed at that end.
    const uint64_t end = ticks(mapping.xEnd / mapping.xScale);
    // The copy stops short of its upper bound, hence the one added tick; at the largest stamp the
    // addition would wrap to 0.
    pyramid.raw().copyFlaggedPoints(ticks(mapping.xStart / mapping.xScale),
                                    end == std::numeric_limits<uint64_t>::max() ? end : end + 1, flaggedPoints, false);
    for (const auto& point : flaggedPoints) {
        // The unsigned difference wraps for a sample before xOrigin and the signed cast undoes it:
        // stamp 900 with origin 1000 gives -100.
        const double seconds = static_cast<double>(static_cast<int64_t>(point.x - xOrigin)) * mapping.xScale;
        writeExportLine(out, settings.delimiter, seconds, point.y * mapping.yScale);
    }
}

void DataProcessorWaveSVGTimestamp::findPeaks(double from, double to, PeakFilter& filter) {
    // Set before the search, because the pyramid subtracts it from each peak's stamp while it
    // stores the peaks.
    filter.xOffset = static_cast<double>(xOrigin);
    pyramid.findPeaks(ticks(from), ticks(to), kPeakTarget, filter);
}

void DataProcessorWaveSVGTimestamp::computeStatistics(double from, double to, WaveStatistics& record) {
    const uint64_t a = ticks(from);
    const uint64_t b = ticks(to);
    pyramid.statistics(a, b, kStatisticsTarget, record);
    const auto [first, last] = firstLastValues(pyramid.raw(), a, b);
    record.setValue(0, 0.0, first);
    record.setValue(1, 0.0, last);
}

uint64_t DataProcessorWaveSVGTimestamp::decimationLevel(double from, double to, uint64_t budget) {
    return reductionsToFit(pyramid.raw().countBetween(ticks(from), ticks(to)), budget);
}

void DataProcessorWaveSVGTimestamp::clearData(uint64_t /*expectedCount*/, bool /*decimate*/) {
    QO_LOG(logging::debug) << "****** This should never happen. Restarting pyramid!";
    pyramid.clear();
    flaggedPoints.clear();
}

void DataProcessorWaveSVGTimestamp::fillBins(double from, double to) {
    pyramid.fillBins(ticks(from), ticks(to), kEnvelopeTargetPerPixel * static_cast<uint64_t>(std::max(mapping.width, 0)),
                     false, bins);
}

void DataProcessorWaveSVGTimestamp::fillPoints(double from, double to) {
    points.clear();
    pyramid.copyFlaggedPoints(ticks(from), ticks(to), flaggedPoints, true);
    bool pendingMove = true;
    int64_t limit = std::numeric_limits<int64_t>::max();
    // The first point has no step before it: measured from tick 0, a young device clock would make the
    // next step look like a gap and break the line between the two neighbours of a deep zoom.
    std::optional<uint64_t> previousX;
    const std::size_t n = flaggedPoints.size();
    for (std::size_t i = 0; i < n; ++i) {
        const auto& record = flaggedPoints[i];
        const double relative = static_cast<double>(static_cast<int64_t>(record.x - xOrigin));
        const double column = mapping.column(relative);
        const double height = mapping.rise(record.y);
        if (std::isnan(record.y) || std::isnan(column) || std::isnan(height)) {
            pendingMove = true;
        } else {
            const std::optional<int64_t> interval =
                previousX ? std::optional<int64_t>(static_cast<int64_t>(record.x - *previousX)) : std::nullopt;
            previousX = record.x;
            // A step at least twice the one before is a gap: after a step of 10 the limit is 20,
            // so a step of 25 starts a new piece.
            bool move = pendingMove || (interval && *interval >= limit);
            // The second point has no earlier step to compare with, so it uses the next one:
            // stamps 0, 50, 60 break after the first, as 50 is at least twice 10.
            if (i == 1 && n >= 3 && interval) {
                move = *interval >= 2 * static_cast<int64_t>(flaggedPoints[2].x - flaggedPoints[1].x);
            }
            if (interval) {
                // Doubling a step above half the range would overflow the signed type, so the
                // limit goes to the maximum instead.
                limit = *interval > std::numeric_limits<int64_t>::max() / 2 ? std::numeric_limits<int64_t>::max()
                                                                             : 2 * *interval;
            }
            points.push_back(ScreenPoint{move, roundPixel(column), roundPixel(height), 0});
            pendingMove = false;
        }
        markStatus(record.flags, roundPixel(mapping.yPixelOffset) + mapping.height);
    }
}

void DataProcessorWaveSVGTimestamp::fillHistogram(double from, double to) {
    pyramid.raw().fillHistogram(ticks(from), ticks(to), histogram);
}

void DataProcessorWaveSVGTimestamp::shrinkBuffers() {
    shrinkWorkingMemory(pyramid, flaggedPoints);
    // clear would keep the capacity, and addSamples only ever grows run; the swap with a temporary
    // frees it.
    std::vector<SampleElement<uint64_t, double>>().swap(run);
}

void DataProcessorWaveSVGTimestamp::addSample(uint64_t timestamp, double value) {
    if (!std::isnan(value)) {
        pyramid.addSample(timestamp, value);
    }
}

void DataProcessorWaveSVGTimestamp::addSample(uint64_t timestamp, double value, int32_t flags) {
    pyramid.addSample(timestamp, value, flags);
}

bool DataProcessorWaveSVGTimestamp::prepareAppend(uint64_t& resume, uint64_t /*expectedCount*/, double clockBase) {
    // Samples newer than the plot's time come from before a device clock reset: they would hold the
    // resume point in the future and keep every new sample out.
    if (!pyramid.empty() && pyramid.raw().lastX() > xOrigin) {
        clearData(0, false);
    }
    if (const auto start = windowStart(xOrigin, settings.historyLength, clockBase)) {
        pyramid.eraseBefore(*start);
    }
    sizeBins();
    // Read after the trimming. An empty pyramid leaves the caller's resume point as it was.
    if (!pyramid.empty()) {
        resume = pyramid.raw().lastX();
    }
    return true;
}

}  // namespace kelvor
