/*
 * Turns a wave's stored samples into lines on a raster image, bars in a histogram image and export
 * text. restart empties the pyramid for new data and settles what the change flags ask for: a
 * fresh average, a cleared image or fresh bars. renderWave then joins the samples themselves while
 * the window holds at most 32 per pixel column, and draws min-max bins from the pyramid above
 * that. Plot bounds are divided by xScale before they reach the pyramid, which works in raw x
 * units. drawRaw and writeText refill the same points buffer, so its content does not outlast
 * either call.
 */
#include "wave/DataProcessorWavePNG.hpp"

#include "plot/PNGCanvasSettings.hpp"
#include "plot/WaveColour.hpp"
#include "wave/DataProcessorWaveSVGTimestamp.hpp"
#include "wave/ExportText.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kelvor {

namespace {

// Drawing intensity of a line: fainter the more elements share the plot's width.
uint8_t lineIntensityFor(int32_t width, std::size_t elements) {
    // At a width of 800, 6400 elements give 64000 / 6400 = 10, while 1000 elements give 64 and are
    // held at 23. The lower bound of 1 keeps very dense waves from vanishing, and counting at
    // least one element avoids a division by zero.
    const int64_t share = static_cast<int64_t>(std::max(width, 0)) * 80 /
                          static_cast<int64_t>(std::max<std::size_t>(elements, 1));
    return static_cast<uint8_t>(std::clamp<int64_t>(share, 1, 23));
}

int32_t clampedColumn(double column) {
    // The negated comparison also catches NaN. Clamping comes before the cast because converting a
    // double outside the 32-bit range is undefined.
    if (!(column >= static_cast<double>(kMinPixel))) {
        return kMinPixel;
    }
    return column > kMaxPixel ? kMaxPixel : static_cast<int32_t>(roundHalfAway(column));
}

}  // namespace

template <class X, class Y>
void DataProcessorWavePNG<X, Y>::restart(uint64_t expectedCount, bool /*decimate*/) {
    bool restartHistory = false;
    // An average only makes sense over shots of equal length on the same y side. While averaging
    // is off, yChanged stays set, so the first restart with averaging on begins a new average.
    if (averager.history().size() != expectedCount || yChanged) {
        averager.restart();
        if (averager.enabled()) {
            yChanged = false;
            restartHistory = true;
        }
    }
    // The image is not at hand here, so clearing it is left to the next renderWave through
    // clearPending.
    if (xChanged) {
        xChanged = false;
        clearPending = true;
        histogramBars.restart(mapping.height);
    } else if (restartHistory) {
        histogramBars.restart(mapping.height);
    }
    changed = false;
    pyramid.clear();
    pyramid.reserve(expectedCount);
}

template <class X, class Y>
void DataProcessorWavePNG<X, Y>::setDisplayMode(int64_t averaging, double persistence, bool reset, bool clear) {
    // Clamped first so that a count beyond 32 bits saturates instead of wrapping in the cast.
    averager.setCount(static_cast<int32_t>(std::clamp<int64_t>(averaging, INT32_MIN, INT32_MAX)));
    // The request travels through the change flag that restart reads, as clear does through
    // xChanged below. Or-ing keeps a change that is already pending.
    yChanged = yChanged || reset;
    persist = persistence != 0.0;
    xChanged = xChanged || clear;
}

template <class X, class Y>
void DataProcessorWavePNG<X, Y>::updateDataRange() {
    refreshAutoRange(*this, pyramid, kValueRangeTarget);
}

template <class X, class Y>
uint64_t DataProcessorWavePNG<X, Y>::decimationLevel(double a, double b, uint64_t maxPoints) {
    // The bounds may come in either order. With a limit of 25600 points, 20000 samples need no
    // reduction and 100000 need one, which leaves about 6250.
    return reductionsToFit(pyramid.raw().countBetween(std::min(a, b), std::max(a, b)), maxPoints);
}

template <class X, class Y>
bool DataProcessorWavePNG<X, Y>::toPixel(X x, Y y, int32_t& column, int32_t& row) const {
    const double yValue = static_cast<double>(y);
    // Checked before mapping, so that the caller breaks the line at a value the axis cannot show
    // instead of drawing to a false position.
    if (!mappable(x, mapping.xMapping) || !mappable(yValue, mapping.yMapping)) {
        return false;
    }
    const double c = mappedValue(x, mapping.xMapping) * mapping.xPixelFactor + mapping.xPixelOffset;
    if (std::isnan(c) || std::isnan(yValue)) {
        return false;
    }
    column = clampedColumn(c);
    row = roundToPixel(mappedValue(yValue, mapping.yMapping, mapping.yPower) * mapping.yPixelFactor +
                       mapping.yPixelOffset);
    return true;
}

template <class X, class Y>
void DataProcessorWavePNG<X, Y>::renderWave(PNGCanvasSettings& image) {
    drawnYRange.valid = false;
    if (colourChanged) {
        setWaveGradient(image.currentLayer(), colour);
        colourChanged = false;
    }
    // The extra resize discards the old picture even when persist is set; the resize after it
    // would otherwise keep it.
    if (clearPending) {
        image.resize(mapping.width, mapping.height, false);
        clearPending = false;
    }
    image.resize(mapping.width, mapping.height, persist);
    const double from = mapping.xStart / mapping.xScale;
    const double to = mapping.xEnd / mapping.xScale;
    const uint64_t columns = static_cast<uint64_t>(std::max(mapping.width, 0));
    // For a plot 800 pixels wide the switch from single samples to bins lies at 25600 samples in
    // the window.
    if (decimationLevel(from, to, 32 * columns) == 0) {
        drawRaw(image, from, to);
    } else {
        drawBins(image, from, to);
    }
    // The buffers are reused from render to render, so memory left over from a much larger shot is
    // given back here.
    shrinkToFitIfSparse(points);
    averager.trimHistory();
    pyramid.shrinkToFit();
}

template <class X, class Y>
void DataProcessorWavePNG<X, Y>::drawRaw(PNGCanvasSettings& image, double from, double to) {
    pyramid.raw().copyPoints(from, to, points, true);
    const uint8_t intensity = lineIntensityFor(mapping.width, points.size());
    image.setLineIntensity(intensity);
    bool previousMapped = false;
    int32_t previousColumn = 0;
    int32_t previousRow = 0;
    for (const auto& point : points) {
        int32_t column = 0;
        int32_t row = 0;
        const bool mapped = toPixel(point.x, point.y, column, row);
        // A segment needs both its ends: one unmappable point leaves a gap, and a point alone
        // between two gaps draws nothing.
        if (mapped && previousMapped) {
            image.drawLine(previousColumn, previousRow, column, row, intensity);
            widenRange(drawnYRange, row);
        }
        previousMapped = mapped;
        previousColumn = column;
        previousRow = row;
    }
}

template <class X, class Y>
void DataProcessorWavePNG<X, Y>::drawBins(PNGCanvasSettings& image, double from, double to) {
    const int32_t width = std::max(mapping.width, 0);
    // Four bins share each pixel column, so bins 4 to 7 all land in column 1. The intensity
    // computed below is therefore 80 / 4 = 20 at any positive width.
    bins.assign(static_cast<std::size_t>(width) * 4, DecimationBin{});
    const bool logarithmicX = mapping.xMapping != kLinearMapping;
    pyramid.fillBins(from, to, 32 * static_cast<uint64_t>(width), logarithmicX, bins);
    const uint8_t intensity = lineIntensityFor(width, bins.size());
    image.setLineIntensity(intensity);
    const bool logarithmicY = isLogarithmic(mapping.yMapping);
    const auto rowOf = [this](double v) {
        return roundToPixel(mappedValue(v, mapping.yMapping, mapping.yPower) * mapping.yPixelFactor +
                            mapping.yPixelOffset);
    };
    bool drawn = false;
    int32_t previousColumn = 0;
    int32_t previousRow = 0;
    for (std::size_t k = 0; k < bins.size(); ++k) {
        const DecimationBin& bin = bins[k];
        const auto column = static_cast<int32_t>(k / 4);
        // On a logarithmic y axis a bin is skipped as soon as one of its extremes is not positive;
        // the negated tests include NaN. Skipped and empty bins leave the previous position alone,
        // so the next drawn bin is joined across them.
        if (bin.count == 0 || column >= width || (logarithmicY && (!(bin.min > 0.0) || !(bin.max > 0.0)))) {
            continue;
        }
        const int32_t minRow = rowOf(bin.min);
        const int32_t maxRow = rowOf(bin.max);
        // The path runs from the previous bin's minimum to this bin's maximum and then along this
        // bin's own span, which keeps the trace connected between columns.
        if (drawn) {
            image.drawLine(previousColumn, previousRow, column, maxRow, intensity);
        }
        // On a logarithmic x axis a bin with a count of 1 gets the joining line alone, without a
        // vertical stroke.
        if (!logarithmicX || bin.count > 1) {
            image.drawLine(column, minRow, column, maxRow, intensity);
        }
        drawn = true;
        previousColumn = column;
        previousRow = minRow;
        widenRange(drawnYRange, minRow);
        widenRange(drawnYRange, maxRow);
    }
}

template <class X, class Y>
void DataProcessorWavePNG<X, Y>::renderHistogram(PNGCanvasSettings& image) {
    // Returning here leaves histogramBars untouched, so the bars gathered so far are still there
    // when the histogram is switched on again.
    if (!settings.histogramEnabled) {
        image.resize(1, 1, false);
        return;
    }
    const int32_t height = std::max(mapping.height, 0);
    // Configured on each render so that the bins match the current pixel rows, and before
    // fillHistogram, which counts into whatever bins it finds.
    histogram.configure(static_cast<uint64_t>(height), static_cast<double>(height) / mapping.ySpan, mapping.yShift,
                        mapping.yMapping, mapping.yScale, mapping.yPower);
    fillHistogram(mapping.xStart / mapping.xScale, mapping.xEnd / mapping.xScale);
    std::vector<uint64_t> counts(histogram.binCount());
    for (std::size_t i = 0; i < counts.size(); ++i) {
        counts[i] = histogram.bin(i);
    }
    // The averager's weight also sets how strongly the new counts enter the bars, so the bars fade
    // in step with the averaged wave.
    histogramBars.draw(image, counts, static_cast<float>(averager.alpha()), mapping.width, height);
}

template <class X, class Y>
void DataProcessorWavePNG<X, Y>::fillHistogram(double from, double to) {
    // Counts from the raw level rather than from reduced bins, which hold only summaries of their
    // samples.
    pyramid.raw().fillHistogram(from, to, histogram);
}

template <class X, class Y>
void DataProcessorWavePNG<X, Y>::findPeaks(double from, double to, PeakFilter& filter) {
    pyramid.findPeaks(from, to, kPeakTarget, filter);
}

template <class X, class Y>
void DataProcessorWavePNG<X, Y>::computeStatistics(double from, double to, WaveStatistics& record) {
    pyramid.statistics(from, to, kStatisticsTarget, record);
    // The values at the two ends come from the raw samples, separately from the pyramid's summary,
    // and each is stored with the bound it belongs to.
    const auto [first, last] = firstLastValues(pyramid.raw(), from, to);
    record.setValue(0, from, first);
    record.setValue(1, to, last);
}

template <class X, class Y>
void DataProcessorWavePNG<X, Y>::writeText(std::ostream& out) {
    const ExportWindow window = exportWindow(mapping.xStart, mapping.xEnd, mapping.xScale);
    // The export reads raw samples whatever reduction the drawing uses, and multiplies by the
    // scales to return to physical units.
    pyramid.raw().copyPoints(window.from, window.to, points, false);
    for (const auto& point : points) {
        writeExportLine(out, settings.delimiter, point.x * mapping.xScale,
                        static_cast<double>(point.y) * mapping.yScale);
    }
}

// The member definitions live in this source file only, so a further pair of types needs an
// instantiation here and its extern declaration in the header.
template class DataProcessorWavePNG<double, float>;
template class DataProcessorWavePNG<double, double>;

}  // namespace kelvor
