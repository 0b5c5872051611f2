/*
 * Draws the markers for peaks, tracked cursor values and cursor-area statistics as SVG text on the
 * output stream. Each marker takes a displayed value, divides it by a scale, maps it to the axis
 * and rounds it to a pixel, then tests it against the plot area. The two render methods read
 * results computed beforehand, such as peakFilter and cursorStatistics. The only state they change
 * is trackingLabelY, which carries the label heights from one rendering to the next.
 */
#include "plot/UnitText.hpp"
#include "wave/DataProcessorBase.hpp"
#include "wave/MarkerLabel.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <sstream>

namespace kelvor {

namespace {

// A value on an axis of the mapping; none where log10 or dB refuse it.
std::optional<double> mapOn(double v, int32_t mapping, bool power) {
    // Written as a negation so that a NaN is refused too; on a linear axis a NaN passes through.
    if (isLogarithmic(mapping) && !(v > 0.0)) {
        return std::nullopt;
    }
    return mappedValue(v, mapping, power);
}

// Far outside any plot, and far enough from the int32_t limits that pixel sums stay in range.
constexpr double kFarPixel = 1 << 28;

// A value far off the screen, or none (NaN), saturates: rounding it as it is would be undefined.
int32_t roundInt(double v) {
    // Rounds half away from zero. The clamp comes before the cast, and a NaN turns into the far
    // pixel, which the callers' tests against the plot area then drop.
    const double rounded = v >= 0.0 ? v + 0.5 : v - 0.5;
    return std::isnan(rounded) ? static_cast<int32_t>(kFarPixel)
                               : static_cast<int32_t>(std::clamp(rounded, -kFarPixel, kFarPixel));
}

std::string valueText(const Limit& limit, double value, const char* caption = "") {
    const auto [prefix, factor] = limit.getUnitPrefix(value);
    std::ostringstream text;
    text << caption << factor * value << formatPrefixedUnit(prefix, limit.unit, false);
    return text.str();
}

// The rest is appended to the start point as it is, so it must begin with a space: 10, 20 and "
// l50 0" give "M10 20 l50 0".
std::string path(const char* cls, int32_t x, int32_t y, const std::string& rest) {
    return "<path class=\"" + std::string(cls) + "\" d=\"M" + std::to_string(x) + " " + std::to_string(y) + rest +
           "\" />\n";
}

}  // namespace

void DataProcessorStatsBase::renderPeakMarkers(std::ostream& out) {
    if (!settings.peaksEnabled || peakFilter.peaks.empty()) {
        return;
    }
    const ScreenMapping& m = mapping;
    std::vector<std::pair<int32_t, int32_t>> placed;
    for (std::size_t k = 0; k < peakFilter.peaks.size(); ++k) {
        const auto [position, height] = peakFilter.peaks[k];
        // Positions are displayed values, while the pixel factors expect raw ones and already
        // contain the scale, so it is divided out first.
        const double xq = position / m.xScale;
        const double yq = height / peakFilter.yScale;
        const int32_t x = m.left + roundInt(m.xPixelFactor * mapOn(xq, m.xMapping, false).value_or(xq) + m.xPixelOffset);
        const int32_t y =
            m.bottom - roundToPixel(m.yPixelFactor * mapOn(yq, m.yMapping, m.yPower).value_or(yq) + m.yPixelOffset);
        // Crowded means less than 75 pixels beside and less than 28 above or below an earlier
        // peak. Of two equally high peaks at columns 100 and 160, the second keeps its triangle
        // and its number but loses its two value texts. The differences are taken in 64 bits so
        // that they cannot overflow.
        const bool crowded = std::any_of(placed.begin(), placed.end(), [x, y](const auto& earlier) {
            return std::abs(static_cast<int64_t>(earlier.first) - x) < 75 &&
                   std::abs(static_cast<int64_t>(earlier.second) - y) < 28;
        });
        // Recorded before the row test, so a peak above or below the plot still counts as a
        // neighbour. The numbering follows the list as well and does not close up over skipped
        // peaks.
        placed.emplace_back(x, y);
        if (y < m.top || y > m.bottom) {
            continue;
        }
        // A triangle whose tip points down and ends one pixel above the peak.
        out << "<path class=\"marker-peak\" stroke-width=\"1pt\" d=\"M " << x << ' ' << y
            << "m0 -1 l5 -8.64 l-10 0 z\" />\n";
        out << MarkerLabel("", "P" + std::to_string(k + 1), x, y - 14, "middle");
        if (!crowded) {
            out << MarkerLabel("", valueText(xLimit, position), x, y - 28, "middle");
            out << MarkerLabel("", valueText(yLimit, height), x, y - 42, "middle");
        }
    }
}

void DataProcessorStatsBase::renderStatisticsMarkers(std::ostream& out) {
    const ScreenMapping& m = mapping;
    // Both scales are divisors below, so a zero ends the drawing here.
    if ((!settings.trackingEnabled && !settings.cursorAreaMarkers) || m.xScale == 0.0 || m.yScale == 0.0) {
        return;
    }
    // Sorted for the drawing only: the next computation must still know which cursor is X1.
    const double c0 = std::min(cursorPositions[0], cursorPositions[1]);
    const double c1 = std::max(cursorPositions[0], cursorPositions[1]);
    const auto m0 = mapOn(c0 / m.xScale, m.xMapping, false);
    const auto m1 = mapOn(c1 / m.xScale, m.xMapping, false);
    // On a logarithmic axis a cursor at or below 0 has no column, and then neither the tracking
    // nor the area markers are drawn.
    if (!m0 || !m1) {
        return;
    }
    const int32_t u = m.left + roundInt(m.xPixelFactor * *m0 + m.xPixelOffset);
    const int32_t w = m.left + roundInt(m.xPixelFactor * *m1 + m.xPixelOffset);
    // Row of a displayed value, or none where the axis cannot show it. Rows count downwards, hence
    // the subtraction from the bottom.
    const auto rowOf = [&](double value) -> std::optional<int32_t> {
        const auto mapped = mapOn(value / m.yScale, m.yMapping, m.yPower);
        if (!mapped) {
            return std::nullopt;
        }
        return m.bottom - roundInt(m.yPixelFactor * *mapped + m.yPixelOffset);
    };

    if (settings.trackingEnabled) {
        // The values at the cursors, the one at the smaller x first.
        const auto& values = cursorStatistics.values;
        // Statistics hold stored values, and yScale turns them into displayed ones. A value that
        // was not found stays NaN, which track skips.
        const double left = !values.empty() ? cursorStatistics.yScale * values[0] : NAN;
        const double right = values.size() >= 2 ? cursorStatistics.yScale * values[1] : NAN;
        const auto track = [&](double value, int32_t column, std::size_t slot, double weight, int32_t dx,
                               const char* anchor) {
            // A missing value (no sample at the cursor, a NaN sample) has no row to round to.
            if (std::isnan(value)) {
                return;
            }
            const double quotient = value / m.yScale;
            const int32_t y = m.bottom - roundInt(m.yPixelFactor * mapOn(quotient, m.yMapping, m.yPower).value_or(quotient) +
                                                  m.yPixelOffset);
            // Returning before the smoothing leaves the slot's last height in place, and the label
            // moves on from there once the marker is back in the plot.
            if (column < m.left || column > m.right || y < m.top || y > m.bottom) {
                return;
            }
            // A new slot starts at the current row, so its first label does not glide in from
            // elsewhere.
            if (trackingLabelY.size() <= slot) {
                trackingLabelY.resize(slot + 1, y);
            }
            int32_t& smoothed = trackingLabelY[slot];
            // Only the label is smoothed; the square sits on the exact row. With weight 0.2, a
            // jump from row 100 to 200 moves the label to 0.2 x 200 + 0.8 x 100 = 120 in the first
            // drawing.
            smoothed = roundInt(weight * y + (1.0 - weight) * smoothed);
            out << path("marker-tracking", column, y, " m-3 -3 l6 0 l0 6 l-6 0 z");
            out << MarkerLabel("", valueText(yLimit, value), column + dx, smoothed + 5, anchor);
        };
        // Labels point away from each other: the left one ends 6 pixels before its cursor, the
        // right one starts 6 pixels after. Each has its own slot, so that their heights do not
        // mix.
        track(left, u, 0, 0.2, -6, "end");
        track(right, w, 1, 0.1, 6, "start");
    }

    // The area must overlap the plot, be at least one pixel wide and contain samples.
    if (!settings.cursorAreaMarkers || !(u < m.right) || !(w > m.left) || u == w || cursorStatistics.count == 0) {
        return;
    }
    // Lines are cut to the plot: columns -20 and 300 in a plot from 40 to 640 give a line from 40
    // with a length of 260.
    const int32_t xa = std::clamp(u, m.left, m.right);
    const int32_t xb = std::clamp(w, m.left, m.right);
    const std::string across = " l" + std::to_string(xb - xa) + " 0";
    const auto extreme = [&](double value, const char* caption, int32_t dy) {
        if (std::isnan(value)) {
            return;
        }
        const auto row = rowOf(value);
        if (!row || *row < m.top || *row > m.bottom) {
            return;
        }
        out << path("marker-minmax", xa, *row, across);
        out << MarkerLabel("", valueText(yLimit, value, caption), xa + 4, *row + dy, "start");
    };
    // The offsets put the minimum's text below its line and the maximum's above, outside the span
    // between the two.
    extreme(cursorStatistics.yScale * cursorStatistics.min, "min&#8201;=&#8201;", 13);
    extreme(cursorStatistics.yScale * cursorStatistics.max, "max&#8201;=&#8201;", -5);

    const double mean = cursorStatistics.scaledMean();
    const double sd = cursorStatistics.standardDeviation();
    const int32_t middle = roundInt((xa + xb) * 0.5);
    if (!std::isnan(sd)) {
        const auto lo = rowOf(mean - sd);
        const auto hi = rowOf(mean + sd);
        // Enough that the band overlaps the plot, since the clamps below cut off the rest. On a
        // logarithmic axis, mean - sd at or below 0 has no row, so a mean of 1 with a deviation of
        // 2 draws no band.
        if (lo && hi && *lo > m.top && *hi < m.bottom) {
            const int32_t ylo = std::clamp(*lo, m.top, m.bottom);
            const int32_t yhi = std::clamp(*hi, m.top, m.bottom);
            // Runs from the lower left corner to the right, up, back to the left and closes; yhi -
            // ylo is negative because rows count downwards.
            out << "<path class=\"marker-std\" d=\"M" << xa << ' ' << ylo << " l" << xb - xa << " 0 l0 " << yhi - ylo
                << " l" << xa - xb << " 0z\" />\n";
            // The text sits 13 pixels below the band's upper edge, so a band of 20 pixels or less
            // goes without it.
            if (ylo - yhi > 20) {
                out << MarkerLabel("", valueText(yLimit, sd, "&#963;&#8201;=&#8201;"), middle, yhi + 13, "middle");
            }
        }
    }
    // Drawn after the band, so that the mean line lies on top of it.
    if (!std::isnan(mean)) {
        const auto row = rowOf(mean);
        if (row && *row >= m.top && *row <= m.bottom) {
            out << path("marker-avg", xa, *row, across);
            out << MarkerLabel("", valueText(yLimit, mean, "&#181;&#8201;=&#8201;"), middle, *row + 13, "middle");
        }
    }
}

}  // namespace kelvor
