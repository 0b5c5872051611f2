/*
 * Follows a stream of samples down to one displayed number, a range for automatic scaling and a
 * strip showing where the values fell. prepareAppend comes first and decides whether the held
 * state stays or restart configures the histogram anew; addSample then feeds value, magnitude,
 * ranges and histogram. updateDataRange has to run before renderHistogramStrip, which ends the
 * period by dropping recentRange. Pixel positions come from the mapping's y side, although the
 * limits and data range of the value axis are the x ones.
 */
#include "wave/DataProcessorWaveNumerical.hpp"

#include "plot/PNGCanvasSettings.hpp"
#include "plot/UnitText.hpp"
#include "plot/WaveColour.hpp"
#include "wave/StatusCodes.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <vector>

namespace kelvor {

void DataProcessorWaveNumerical::setLimits(const Limit& x, const Limit& y) {
    xLimit = x;
    yLimit = y;
    mapping.fill(yLimit, xLimit);
    // Makes the next prepareAppend restart, because histogram bins counted under the old limits no
    // longer match the axis.
    changed = true;
}

void DataProcessorWaveNumerical::configureHistogram() {
    // A negative height would turn into a huge bin count in the unsigned cast, so it becomes 0.
    const int32_t bins = std::max(mapping.height, 0);
    histogram.configure(static_cast<uint64_t>(bins), mapping.height / mapping.ySpan, mapping.yShift,
                        mapping.yMapping, mapping.yScale, mapping.yPower);
}

void DataProcessorWaveNumerical::restart(uint64_t /*expectedCount*/, bool /*decimate*/) {
    configureHistogram();
    if (xChanged || yChanged) {
        strip.restart(mapping.height);
    }
    maxMagnitude = 0.0;
    changed = false;
}

int32_t DataProcessorWaveNumerical::valuePixel(double v) const {
    // Taken as it is, a value a logarithmic axis cannot show could land on the pixel of another (-1 where
    // 0.1 lies on three decades): it lies off the strip instead.
    if (!mappable(v, mapping.yMapping)) {
        return kMinPixel;
    }
    return roundToPixel(mappedValue(v, mapping.yMapping, mapping.yPower) * mapping.yPixelFactor +
                        mapping.yPixelOffset);
}

void DataProcessorWaveNumerical::addSample(uint64_t timestamp, double v) {
    const int32_t pixel = valuePixel(v);
    statusCode = 0;
    value = v * mapping.yScale;
    // With a NaN value the comparison inside std::max is false, so the old maximum survives.
    maxMagnitude = std::max(maxMagnitude, std::fabs(value));
    // One NaN in the range would stay in the data range for good and stop the automatic scaling.
    if (rangeStart < timestamp && !std::isnan(value)) {
        widenRange(recentRange, value);
    }
    // The histogram takes the raw value, not the scaled one, because it was configured with yScale
    // itself.
    histogram.add(v);
    widenRange(drawnYRange, pixel);
    if (incremental) {
        lastTimestamp = timestamp;
    }
}

bool DataProcessorWaveNumerical::prepareAppend(uint64_t& resume, uint64_t columns, double /*clockBase*/) {
    // The move is counted in steps of five pixels, rounded to the nearest, and the remainder is
    // carried over so that rounding errors do not add up. A move of 13 pixels gives a carry of
    // 2.6, hence 3 steps and -0.4 left for the next call. At a width of 100, up to 20 steps keep
    // the data and 21 restart it.
    if (incremental && !changed) {
        // A backwards move wraps round to a huge distance and restarts.
        const double carry =
            static_cast<double>(xOrigin - previousXOrigin) * mapping.xPixelFactor / 5.0 + scrollCarry;
        previousXOrigin = xOrigin;
        const double steps = std::floor(carry + 0.5);
        drawnYRange.valid = false;
        scrollCarry = carry - steps;
        if (steps >= 0.0 && steps < static_cast<double>(mapping.width / 5 + 1)) {
            resume = lastTimestamp;
            return true;
        }
    }
    restart(columns, true);
    previousXOrigin = xOrigin;
    scrollCarry = 0.0;
    // From here on addSample records lastTimestamp, which the next call hands out as the resume
    // point.
    incremental = true;
    return false;
}

void DataProcessorWaveNumerical::updateDataRange() {
    if (xLimit.autoScaling != scalingAuto || !recentRange.valid) {
        return;
    }
    // With a gathered spread of 100 and a recent one of 4, 100 exceeds 80 and the old range is
    // dropped; the two calls below then rebuild it from the recent range alone. A constant reading
    // has a recent spread of 0, so it drops any gathered range wider than zero. Moving rangeStart
    // keeps samples up to lastTimestamp out of later recent ranges.
    if (xDataRange.valid && xDataRange.max - xDataRange.min > 20.0 * (recentRange.max - recentRange.min)) {
        xDataRange.valid = false;
        maxMagnitude = 0.0;
        rangeStart = lastTimestamp;
    }
    widenRange(xDataRange, recentRange.min);
    widenRange(xDataRange, recentRange.max);
}

void DataProcessorWaveNumerical::writeText(std::ostream& out) {
    if (statusCode != 0) {
        out << statusText(statusCode);
        return;
    }
    // The prefix follows the largest magnitude rather than the current value, so it does not jump
    // when a reading passes close to zero.
    auto [prefix, factor] = xLimit.getUnitPrefix(maxMagnitude);
    if (prefix.empty()) {
        prefix = " ";
    }
    const std::string unit = formatPrefixedUnit(prefix, xLimit.getUnit(), false);
    char text[64];
    std::snprintf(text, sizeof text, "%+7.5f", factor * value);
    out << text << unit;
}

void DataProcessorWaveNumerical::renderHistogramStrip(PNGCanvasSettings& image) {
    if (colourChanged) {
        setWaveGradient(image.currentLayer(), colour);
        colourChanged = false;
    }
    if (!strip.empty()) {
        // The counts are copied out first because configureHistogram starts the histogram afresh
        // for the next period.
        std::vector<uint64_t> counts(histogram.binCount());
        for (std::size_t k = 0; k < counts.size(); ++k) {
            counts[k] = histogram.bin(k);
        }
        configureHistogram();
        std::optional<int32_t> mark;
        // addSample stored the value multiplied by yScale, so dividing recovers the raw value that
        // valuePixel expects; a zero scale cannot be undone and leaves no mark.
        if (statusCode == 0 && mapping.yScale != 0.0) {
            const int32_t pixel = valuePixel(value / mapping.yScale);
            if (pixel >= 0 && pixel < mapping.height) {
                mark = pixel;
            }
        }
        strip.draw(image, counts, static_cast<float>(stripDecay), mark);
    }
    recentRange.valid = false;
}

}  // namespace kelvor
