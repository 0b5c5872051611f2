/*
 * Keeps the points of a wave in the order they arrived and answers every question with a scan over
 * the whole list, since x is not sorted. The decimation level is always 0, so the base class draws
 * from fillPoints and never from bins. fillPoints cuts the list into runs inside the window and
 * passes them through emit, which turns stored values into pixels and tells whether the line must
 * start anew.
 */
#include "wave/DataProcessorWaveSVGRandom.hpp"

#include "wave/ExportText.hpp"

#include <cmath>
#include <utility>

namespace kelvor {

namespace {

bool within(double x, double from, double to) {
    // A NaN x fails both comparisons, so such a point lies in no window.
    return from <= x && x <= to;
}

}  // namespace

void DataProcessorWaveSVGRandom::updateDataRange() {
    if (yLimit.autoScaling != scalingAuto) {
        return;
    }
    MinMax<double> range;
    const double from = mapping.xMin / mapping.xScale;
    const double to = mapping.xMax / mapping.xScale;
    for (const auto& point : pointList) {
        if (!within(point.x, from, to)) {
            continue;
        }
        if (!range.valid) {
            range = MinMax<double>{true, point.y, point.y};
        } else {
            if (range.min > point.y) {
                range.min = point.y;
            }
            if (point.y > range.max) {
                range.max = point.y;
            }
        }
    }
    // With no point in the x range the previous data range stays in force.
    if (range.valid) {
        yDataRange = range;
    }
}

void DataProcessorWaveSVGRandom::writeText(std::ostream& out) {
    const double from = mapping.xStart / mapping.xScale;
    const double to = mapping.xEnd / mapping.xScale;
    for (const auto& point : pointList) {
        if (within(point.x, from, to)) {
            writeExportLine(out, settings.delimiter, point.x * mapping.xScale, point.y * mapping.yScale);
        }
    }
}

void DataProcessorWaveSVGRandom::findPeaks(double from, double to, PeakFilter& filter) {
    for (const auto& point : pointList) {
        if (within(point.x, from, to)) {
            filter.insertPeak(point.x, point.y);
        }
    }
}

// First and last go by x and not by arrival: the points (3, 10), (1, 20), (2, 30) give first 20
// and last 10. Among equal x the point that came earlier is kept.
void DataProcessorWaveSVGRandom::computeStatistics(double from, double to, WaveStatistics& record) {
    if (from > to) {
        record.reversed = true;
        std::swap(from, to);
    }
    const bool xLogarithmic = isLogarithmic(mapping.xMapping);
    const bool yLogarithmic = isLogarithmic(mapping.yMapping);
    double first = NAN;
    double last = NAN;
    double firstX = NAN;
    double lastX = NAN;
    for (const auto& point : pointList) {
        if (!within(point.x, from, to)) {
            continue;
        }
        if (std::isnan(firstX) || point.x < firstX) {
            firstX = point.x;
            first = point.y;
        }
        if (std::isnan(lastX) || point.x > lastX) {
            lastX = point.x;
            last = point.y;
        }
        // Values that a logarithmic axis cannot show are left out of the statistics, yet they can
        // still be the first or last value.
        if ((point.x > 0.0 || !xLogarithmic) && (point.y > 0.0 || !yLogarithmic)) {
            record.addPoint(point.x, point.y);
        }
    }
    // Both stay NaN if the range holds no point.
    record.setValue(0, 0.0, first);
    record.setValue(1, 0.0, last);
}

void DataProcessorWaveSVGRandom::clearData(uint64_t /*expectedCount*/, bool /*decimate*/) {
    pointList.clear();
}

// The return value is the move flag for the next point: one that cannot be drawn breaks the line
// there.
bool DataProcessorWaveSVGRandom::emit(bool move, const FlaggedPoint<double, double>& point) {
    const double column = mapping.column(point.x);
    const double height = mapping.rise(point.y);
    const bool drawn = !std::isnan(point.y) && !std::isnan(column) && !std::isnan(height);
    if (drawn) {
        points.push_back(ScreenPoint{move, roundPixel(column), roundPixel(height), 0});
    }
    // Also runs for a point that was not drawn, so its status shows on the point before it.
    markStatus(point.flags, roundPixel(mapping.yPixelOffset) + mapping.height / 2);
    return !drawn;
}

// With a window from 0 to 10 and x values 12, 8, 9, 14, 20, 7, the first segment is 12, 8, 9, 14
// and the second 20, 7. A single outside point between two runs is emitted twice, as the end of
// one and the start of the next, and the line goes on through it.
void DataProcessorWaveSVGRandom::fillPoints(double from, double to) {
    points.clear();
    bool inRun = false;
    bool move = true;
    for (std::size_t j = 0; j < pointList.size(); ++j) {
        const auto& point = pointList[j];
        if (within(point.x, from, to)) {
            // The point before a run and the one after it carry the line out to the window's edges.
            if (!inRun && j > 0) {
                move = emit(move, pointList[j - 1]);
            }
            move = emit(move, point);
            inRun = true;
        } else {
            if (inRun) {
                move = emit(move, point);
            } else {
                // Two outside points in a row leave a gap, so the next run starts a new segment.
                move = true;
            }
            inRun = false;
        }
    }
}

void DataProcessorWaveSVGRandom::fillHistogram(double from, double to) {
    histogram.reset();
    for (const auto& point : pointList) {
        if (within(point.x, from, to)) {
            histogram.add(point.y);
        }
    }
}

void DataProcessorWaveSVGRandom::shrinkBuffers() {
    shrinkToFitIfSparse(pointList);
}

void DataProcessorWaveSVGRandom::addPoint(double x, double y) {
    // Without flags a NaN carries nothing to show and is dropped. The overload with flags keeps
    // it, because its status can still be marked.
    if (!std::isnan(y)) {
        pointList.push_back(FlaggedPoint<double, double>{x, y, 0});
    }
}

void DataProcessorWaveSVGRandom::addPoint(double x, double y, int32_t flags) {
    pointList.push_back(FlaggedPoint<double, double>{x, y, flags});
}

}  // namespace kelvor
