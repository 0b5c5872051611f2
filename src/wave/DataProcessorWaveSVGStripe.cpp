/*
 * Draws a tracked baseline as SVG polylines. fillTrackingStripe picks the samples of the visible
 * window, restarts the stripe and adds them one by one; addPoint turns each into pixel rows, and
 * render writes the band, the trace and the level line in that order, so that the later ones lie
 * on top. The level has to be NaN for the whole list or for none of it, since render looks at the
 * first point alone to decide.
 */
#include "wave/DataProcessorWaveSVGStripe.hpp"

#include "wave/SvgPathText.hpp"
#include "wave/TickWindow.hpp"
#include "wave/TimeWindow.hpp"

#include <cmath>
#include <string>

namespace kelvor {

namespace {

void appendPoint(std::string& text, int64_t x, int64_t y) {
    // The comma goes before each point but the first: (3,4) and (5,6) give 3,4,5,6.
    if (!text.empty()) {
        text += ',';
    }
    appendInteger(text, x);
    text += ',';
    appendInteger(text, y);
}

}  // namespace

void DataProcessorWaveSVGStripe::restart(uint64_t expectedCount, bool /*decimate*/) {
    if (points.empty()) {
        return;
    }
    points.clear();
    points.reserve(expectedCount);
}

void DataProcessorWaveSVGStripe::addPoint(double x, double value, double level, double low, double high) {
    if (!mappable(x, mapping.xMapping) || !mappable(value, mapping.yMapping)) {
        return;
    }
    const double xm = mappedValue(x, mapping.xMapping);
    const double vm = mappedValue(value, mapping.yMapping, mapping.yPower);
    const auto row = [this](double mapped) {
        return roundToPixel(mapping.yPixelFactor * mapped + mapping.yPixelOffset);
    };
    StripePoint point;
    // A column far outside a deep zoom is held within 0.8 of the 32-bit range like the rows: the line to it
    // then leaves the plot at a slope that differs by less than a pixel.
    point.x = roundToPixel(mapping.xPixelFactor * xm + mapping.xPixelOffset);
    point.y = row(vm);
    if (!std::isnan(level)) {
        point.levelY = row(value + level);
        point.lowY = row(value + low);
        point.highY = row(value + high);
    }
    points.push_back(point);
}

void DataProcessorWaveSVGStripe::render(std::ostream& out) {
    if (points.empty()) {
        return;
    }
    const int64_t x0 = mapping.left;
    const int64_t y0 = mapping.bottom;
    std::string text;
    if (points.front().lowY != StripePoint::kNoLevel) {
        // SVG rows grow downward, hence y0 minus the height. The extra pixel widens the band on
        // both sides: with y0 = 100, lowY = 20 and highY = 30 its edges lie at rows 81 and 69.
        for (const StripePoint& p : points) {
            appendPoint(text, x0 + p.x, y0 - p.lowY + 1);
        }
        // Backwards along the upper edge, so that both edges form one outline; a second forward
        // pass would cut across the band.
        for (auto p = points.rbegin(); p != points.rend(); ++p) {
            appendPoint(text, x0 + p->x, y0 - p->highY - 1);
        }
        out << "<polyline class=\"stripe-band\" points=\"" << text << "\" />";
        text.clear();
    }
    for (const StripePoint& p : points) {
        appendPoint(text, x0 + p.x, y0 - p.y);
    }
    out << "<polyline class=\"stripe-trace\" opacity=\"0.5\" stroke-width=\"1\" fill=\"none\" "
           "stroke-dasharray=\"5,5\" "
           "points=\""
        << text << "\" />";
    if (points.front().levelY != StripePoint::kNoLevel) {
        text.clear();
        for (const StripePoint& p : points) {
            appendPoint(text, x0 + p.x, y0 - p.levelY);
        }
        out << "<polyline class=\"stripe-trace\" opacity=\"0.25\" stroke-width=\"2\" fill=\"none\" points=\""
            << text << "\" />";
    }
}

void fillTrackingStripe(DataProcessorWaveSVGStripe& stripe, const std::vector<CoreDouble>& samples,
                        double tick, double level, double low, double high) {
    if (samples.empty()) {
        stripe.restart(0, false);
        return;
    }
    stripe.setUnitFactors(tick, 1.0);
    const uint64_t origin = stripe.xOrigin;
    // The window is in physical units: a start of -0.5 with a tick of 0.001 lies 500 ticks before
    // the origin.
    const uint64_t lo = offsetTicks(origin, stripe.mapping.xStart / tick);
    const uint64_t hi = offsetTicks(origin, stripe.mapping.xEnd / tick);
    const TickWindow window = TickWindow::of(samples, lo, hi);
    // One sample or no time span makes no line: the restart drops the old points, and render then
    // writes nothing.
    if (window.count() <= 1 || window.span == 0) {
        stripe.restart(1, false);
        return;
    }
    stripe.restart(window.count(), false);
    for (std::size_t i = window.first; i < window.last; ++i) {
        const CoreDouble& sample = samples[i];
        // Signed: a sample before the trigger time lies left of it.
        const double x = static_cast<double>(static_cast<int64_t>(sample.timestamp - origin));
        stripe.addPoint(x, sample.value, level, low, high);
    }
}

}  // namespace kelvor
