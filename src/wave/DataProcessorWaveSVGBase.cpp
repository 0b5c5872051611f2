/*
 * Draws a wave as SVG text from points or bins that a subclass fills. writeWave asks for the
 * decimation level of the visible range and then takes one of three ways: a min/max band from the
 * bins, bars for a spectrum, or a line. The bins must match the plot width before they are filled,
 * which sizeBins ensures. Each way widens drawnYRange by what it draws, and the buffers are shrunk
 * only after the text is written.
 */
#include "wave/DataProcessorWaveSVGBase.hpp"

#include "plot/WaveColour.hpp"
#include "wave/StatusCodes.hpp"
#include "wave/SvgPathText.hpp"

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string>

namespace kelvor {

namespace {

// If hi is below lo the result is lo, a case std::clamp does not allow.
int32_t clampInt(int32_t v, int32_t lo, int32_t hi) {
    return std::max(lo, std::min(hi, v));
}

}  // namespace

void DataProcessorWaveSVGBase::sizeBins() {
    // A width of 503 gives 503 / 5 + 1 = 101 bins, the last one for the remaining 3 pixels. A
    // negative width counts as 0 and leaves one bin. Bins that already have the right number keep
    // their contents.
    const std::size_t wanted = static_cast<std::size_t>(std::max(mapping.width, 0) / kBinPixels + 1);
    if (bins.size() != wanted) {
        bins.assign(wanted, DecimationBin{});
    }
}

void DataProcessorWaveSVGBase::restart(uint64_t expectedCount, bool decimate) {
    clearData(expectedCount, decimate);
    sizeBins();
}

void DataProcessorWaveSVGBase::markStatus(int32_t flags, double emptyHeight) {
    const int32_t code = statusCodeFromFlags(static_cast<uint32_t>(flags), signalKind);
    if (code == 0) {
        return;
    }
    if (points.empty()) {
        points.push_back(ScreenPoint{false, roundPixel(mapping.xPixelOffset), emptyHeight, 0});
    }
    // Replaces a status the point already has, so the latest flagged record wins.
    points.back().status = code;
}

// With left 50, right 450 and width 400 the box runs from -350 to 850 across.
PixelBox DataProcessorWaveSVGBase::clipBox() const {
    const double w = mapping.width;
    const double h = mapping.height;
    return PixelBox{mapping.left - w, mapping.top - h, mapping.right + w, mapping.bottom + h};
}

const char* DataProcessorWaveSVGBase::labelClass(const RGBAColor& waveColour) const {
    return rgbToHexString(waveColour) == rgbToHexString(colour) && waveColour.alpha == colour.alpha
               ? "num-error"
               : "num-error-blur";
}

void DataProcessorWaveSVGBase::writeWave(std::ostream& out, const RGBAColor& waveColour) {
    drawnYRange.valid = false;
    // The mapping holds scaled x values while the subclass is asked in unscaled ones, hence the
    // division.
    const double from = mapping.xStart / mapping.xScale;
    const double to = mapping.xEnd / mapping.xScale;
    if (decimationLevel(from, to, static_cast<uint64_t>(std::max(mapping.width, 0))) != 0) {
        // The band follows the plot's width even when the plot was resized since the last restart.
        sizeBins();
        fillBins(from, to);
        writeEnvelope(out, waveColour);
    } else {
        fillPoints(from, to);
        if (settings.fftMode) {
            writeBars(out, waveColour);
        } else {
            writeLine(out, waveColour);
        }
    }
    shrinkBuffers();
}

// Splits the points over two paths, one in the wave's colour and one grey for stretches with a
// status. Both counters run down by the pixel distance between neighbouring points: tail keeps the
// grey going for 5 pixels after a status, labelGap keeps labels 100 pixels apart. With a status at
// column 100 and clean points at 103 and 106, tail falls to 2 and then to 0, so the grey ends at
// 106.
void DataProcessorWaveSVGBase::writeLine(std::ostream& out, const RGBAColor& waveColour) {
    waveText.clear();
    greyText.clear();
    const PixelBox box = clipBox();
    ClippedPath wave(waveText, box);
    ClippedPath grey(greyText, box);
    struct Label {
        ScreenPoint point;
        bool backwards;
    };
    std::vector<Label> labels;
    double labelGap = 0.0;
    double tail = 0.0;
    bool inStatus = false;
    const std::size_t n = points.size();
    const auto absolute = [this](const ScreenPoint& p) {
        return PixelPoint{mapping.left + p.x, mapping.bottom - p.y};
    };
    for (std::size_t i = 0; i < n; ++i) {
        const ScreenPoint& p = points[i];
        if (i > 0 && (labelGap > 0.0 || tail > 0.0)) {
            // The distance is absolute because x may also run backwards.
            const double d = std::abs(p.x - points[i - 1].x);
            labelGap = labelGap <= d ? 0.0 : labelGap - d;
            tail = tail <= d ? 0.0 : tail - d;
        }
        bool switchNow = false;
        if (p.status == 0) {
            // Only points without a status count towards the drawn range.
            widenRange(drawnYRange, roundToPixel(p.y));
            if (inStatus && tail == 0.0) {
                inStatus = false;
                switchNow = true;
            }
        } else {
            if (tail == 0.0) {
                tail = 5.0;
            }
            if (labelGap == 0.0) {
                // On a line running to the left the label is anchored at its end, so its text lies
                // left of the point.
                const bool backwards = (i + 1 < n && points[i + 1].x < p.x) || (n > 1 && i > 0 && p.x < points[i - 1].x);
                labels.push_back(Label{p, backwards});
                labelGap = 100.0;
            }
            if (!inStatus) {
                inStatus = true;
                switchNow = true;
            }
        }
        const PixelPoint at = absolute(p);
        ClippedPath& own = inStatus ? grey : wave;
        ClippedPath& other = inStatus ? wave : grey;
        if (p.move || switchNow) {
            own.moveTo(at);
        } else {
            own.lineTo(at);
        }
        // The path being left is drawn up to the switching point, where the other one begins, so
        // the two meet without a gap. A point that starts a new segment has no line to finish.
        if (switchNow && !p.move) {
            other.lineTo(at);
        }
    }

    const std::string hex = rgbToHexString(waveColour);
    out << "<path class=\"wave\" style=\"stroke: " << hex << "; stroke-opacity: " << waveColour.alpha
        << "; stroke-width: 1pt;\" fill=\"none\" d=\"" << waveText.str() << "\" />";
    if (!greyText.empty()) {
        out << "<path class=\"wave\" style=\"stroke: #808080; stroke-opacity: 0.5; stroke-width: 1pt;\" fill=\"none\" d=\""
            << greyText.str() << "\" />";
    }
    const char* cls = labelClass(waveColour);
    for (const Label& label : labels) {
        const PixelPoint at = absolute(label.point);
        // Testing the box first also keeps coordinates billions of pixels away from being rounded
        // to an integer.
        if (!insideBox(at, box)) {
            continue;
        }
        out << "<text x=\"" << std::lround(at.x) << "\" y=\"" << std::lround(at.y) << "\" class=\"" << cls
            << "\" text-anchor=\"" << (label.backwards ? "end" : "start") << "\" style=\"fill:" << hex << "\">"
            << statusText(label.point.status) << "</text>\n";
    }
    // The last point gets a blue diamond that reaches 4 pixels each way.
    if (!points.empty()) {
        const PixelPoint at = absolute(points.back());
        if (insideBox(at, box)) {
            out << "<path stroke=\"#0000ff\" stroke-width=\"1pt\" fill=\"none\" d=\"M " << std::lround(at.x) << ' '
                << std::lround(at.y) << " m 0 -4 l 4 4 l -4 4 l -4 -4 z\" />\n";
        }
    }
}

// Length of a bar from its top down to its base. On a linear axis the base is the pixel row of
// value zero. Otherwise it lies below the plot: with bottom 300 and a point 120 high the bar is
// 420 long and ends at row 600.
double DataProcessorWaveSVGBase::barHeight(std::size_t i) const {
    if (mapping.yMapping == kLinearMapping) {
        return points[i].y - roundToPixel(mapping.yPixelOffset);
    }
    return points[i].y + mapping.bottom;
}

void DataProcessorWaveSVGBase::writeBars(std::ostream& out, const RGBAColor& waveColour) {
    // The bar width comes from the distance of the first two points, so one point alone cannot be
    // drawn.
    if (points.size() < 2) {
        return;
    }
    // Bars are drawn only where they can show: columns and heights are kept within the clip box.
    const PixelBox box = clipBox();
    const auto column = [&](double x) { return std::clamp(mapping.left + x, box.left, box.right); };
    const auto height = [&](double h) { return std::clamp(h, -2.0 * mapping.height, 3.0 * mapping.height); };
    // Bars take half the spacing: points at columns 100 and 120 give a width of 10, bars from 95
    // to 105 and from 115 to 125, and a move of 20 - 10 = 10 between them.
    const int64_t w = static_cast<int64_t>(column(points[1].x) - column(points[0].x)) / 2;
    const std::string hex = rgbToHexString(waveColour);
    out << "<path class=\"wave\" style=\"stroke:" << hex << "; stroke-opacity:" << waveColour.alpha
        << "; stroke-width:1pt; fill:" << hex << ";\" d=\"M " << static_cast<int64_t>(column(points[0].x)) << ' '
        << static_cast<int64_t>(mapping.bottom - height(points[0].y)) << " m " << -(w / 2) << ' '
        << static_cast<int64_t>(height(barHeight(0)));
    std::string text;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const int64_t g = static_cast<int64_t>(height(barHeight(i)));
        widenRange(drawnYRange, roundToPixel(points[i].y));
        text += " v ";
        appendInteger(text, -g);
        text += " h ";
        appendInteger(text, w);
        text += " v ";
        appendInteger(text, g);
        if (i + 1 < points.size()) {
            text += " m ";
            appendInteger(text, static_cast<int64_t>(column(points[i + 1].x) - column(points[i].x)) - w);
            text += " 0";
        }
    }
    out << text << " z\" />";
}

// Writes one polygon for each run of filled bins: the upper edge from left to right while the loop
// advances, then the lower edge back from right to left. With bins 0 to 2 and 4 filled, the empty
// bin 3 closes the first polygon and opens the second.
void DataProcessorWaveSVGBase::writeEnvelope(std::ostream& out, const RGBAColor& waveColour) {
    const bool logarithmic = isLogarithmic(mapping.yMapping);
    const double floorValue = yLimit.powerCalculation ? 1e-30 : 1e-15;
    std::vector<int32_t> low(bins.size(), 0);
    std::vector<int32_t> high(bins.size(), 0);
    for (std::size_t i = 0; i < bins.size(); ++i) {
        DecimationBin& bin = bins[i];
        if (bin.count == 0) {
            continue;
        }
        if (std::isnan(bin.min) || std::isnan(bin.max)) {
            // A bin with a NaN limit is treated as empty from here on and splits the band.
            bin.count = 0;
            continue;
        }
        if (!logarithmic) {
            low[i] = roundToPixel(bin.min * mapping.yPixelFactor + mapping.yPixelOffset);
            high[i] = roundToPixel(bin.max * mapping.yPixelFactor + mapping.yPixelOffset);
            widenRange(drawnYRange, low[i]);
            // On a logarithmic axis a bin whose maximum is not positive keeps 0 for both edges and
            // shows as a thin strip at the bottom.
            widenRange(drawnYRange, high[i]);
        } else if (bin.max > 0.0) {
            high[i] = roundToPixel(mapping.rise(bin.max));
            if (bin.min > 0.0) {
                low[i] = roundToPixel(mapping.rise(bin.min));
                widenRange(drawnYRange, low[i]);
                widenRange(drawnYRange, high[i]);
            } else {
                // A minimum of zero or less has no logarithm, so the band reaches down to a tiny
                // floor value. That artificial edge is left out of the drawn range.
                low[i] = roundToPixel(mapping.rise(floorValue));
            }
        }
    }

    const std::string hex = rgbToHexString(waveColour);
    std::ostringstream opacityText;
    opacityText << waveColour.alpha;
    const std::string head = "<polygon class=\"wave\" stroke=\"none\" fill-opacity=\"" + opacityText.str() +
                             "\" fill=\"" + hex + "\" fill-rule=\"evenodd\" points=\"";
    std::string text = head;
    const auto lowerEdge = [&](std::size_t first, std::size_t end) {
        for (std::size_t j = end; j-- > first;) {
            if (bins[j].count != 0) {
                text += ',';
                appendInteger(text, mapping.left + kBinPixels * static_cast<int64_t>(j));
                text += ',';
                // One pixel down here and one up for the upper edge keep a flat wave visible: low
                // and high both 50 give edges at 49 and 51.
                appendInteger(text, mapping.bottom - clampInt(low[j] - 1, 0, mapping.height));
            }
        }
    };
    struct Label {
        std::size_t bin;
        int32_t height;
        bool pending;
    };
    std::vector<Label> labels;
    int32_t ref = mapping.bottom - mapping.height / 2;
    bool empty = true;
    std::size_t runStart = 0;
    std::size_t nextLabel = 0;
    bool lastPending = false;
    // Walks back from the newest label and stops at the first one that already has its height.
    const auto settlePending = [&labels](std::size_t end, int32_t height) {
        for (std::size_t j = end; j-- > 0 && labels[j].pending;) {
            labels[j].height = height;
            labels[j].pending = false;
        }
    };
    const std::size_t n = bins.size();
    for (std::size_t i = 0; i < n; ++i) {
        if (bins[i].count != 0) {
            ref = clampInt(high[i] + 1, 0, mapping.height);
            if (!empty) {
                text += ',';
            }
            empty = false;
            appendInteger(text, mapping.left + kBinPixels * static_cast<int64_t>(i));
            text += ',';
            appendInteger(text, mapping.bottom - ref);
        } else {
            if (!empty) {
                lowerEdge(runStart, i);
                // After the last bin no new polygon is opened, as the one at hand is closed behind
                // the loop.
                if (i + 1 != n) {
                    text += "\" />";
                    text += head;
                }
                empty = true;
            }
            runStart = i + 1;
        }
        if (i >= nextLabel && statusCodeFromFlags(static_cast<uint32_t>(bins[i].flags), signalKind) != 0) {
            // A label over an empty bin has no band to sit on. It is marked pending and takes the
            // height of the next label over a filled bin, or of the last band if none follows.
            labels.push_back(Label{i, ref + 10, empty});
            // 20 bins of 5 pixels keep labels at least 100 pixels apart, as in writeLine.
            nextLabel = i + 20;
            if (lastPending && !empty) {
                // The label just added is excluded, since it has its own height and is not
                // pending; counting it would stop the walk at once.
                settlePending(labels.size() - 1, ref + 10);
            }
            lastPending = empty;
        }
    }
    lowerEdge(runStart, n);
    if (lastPending) {
        settlePending(labels.size(), ref + 10);
    }
    text += "\" />";
    out << text;
    const char* cls = labelClass(waveColour);
    for (const Label& label : labels) {
        const int32_t code = statusCodeFromFlags(static_cast<uint32_t>(bins[label.bin].flags), signalKind);
        out << "<text x=\"" << mapping.left + kBinPixels * static_cast<int64_t>(label.bin) << "\" y=\""
            << mapping.bottom - label.height << "\" class=\"" << cls << "\" text-anchor=\"start\" style=\"fill:" << hex
            << "\">" << statusText(code) << "</text>\n";
    }
}

}  // namespace kelvor
