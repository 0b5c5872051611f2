/*
 * Does the arithmetic and SVG text that axis drawing shares. drawnRange turns an axis's limit into
 * the mapped window and major step, markBudget derives a cap on the marks from that window, and
 * AxisLine evaluates a transform once so that further positions follow by linear steps. The append
 * functions collect whole-pixel coordinates in a string, which writePath then puts out as one
 * path. drawnRange refuses a span that is not finite and positive before niceStep takes its
 * logarithm.
 */
#include "plot/AxisDrawing.hpp"

#include "model/Limit.hpp"
#include "plot/SVGAxis.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace kelvor::detail {

namespace {

// In decades; as a factor it is about 1.054, so some 5 % beyond the rounded bound.
constexpr double kDecadeMargin = 0.0229;

void appendCoordinate(std::string& buffer, double value) {
    // The clamp to 10000 either way makes "-10000" the longest text, so 16 characters suffice and
    // the conversion cannot run out of room.
    char text[16];
    const auto end = std::to_chars(text, text + sizeof text, roundCoordinate(value)).ptr;
    buffer.append(text, end);
}

}  // namespace

std::optional<double> visibleSpan(const Limit& limit) {
    if (!limit.hasKnownMapping()) {
        return std::nullopt;
    }
    const double span = limit.secureMappedRange();
    // Negated so that a NaN span is refused too.
    if (!(span > 0.0) || !std::isfinite(span)) {
        return std::nullopt;
    }
    return span;
}

int32_t roundCoordinate(double value) {
    // NaN has no defined conversion to an integer and would pass through the clamp.
    if (std::isnan(value)) {
        return 0;
    }
    // Halves go towards positive infinity: 2.5 becomes 3 and -2.5 becomes -2.
    return static_cast<int32_t>(std::floor(std::clamp(value, -kCoordinateLimit, kCoordinateLimit) + 0.5));
}

void writeCoordinate(std::ostream& out, double value) {
    out << roundCoordinate(value);
}

// Needs a positive step. Each candidate is the smallest of its kind not below it, and the least of
// the three wins: 30 gives 50, 200 and 100, so the step is 50.
double niceStep(double rawStep) {
    const double five = 5.0 * std::pow(10.0, std::ceil(std::log10(rawStep / 5.0)));
    const double two = 2.0 * std::pow(10.0, std::ceil(std::log10(rawStep / 2.0)));
    const double one = std::pow(10.0, std::ceil(std::log10(rawStep)));
    return std::min({five, two, one});
}

// Takes and returns log10 values. For 25 to 340 the lower end drops to 20 and the upper rises to
// 400, so about 1.398 to 2.531 becomes 1.278 to 2.625 with the margin.
std::pair<double, double> decadeBounds(double a, double b) {
    const double lowDecade = std::pow(10.0, std::floor(a));
    const double highDecade = std::pow(10.0, std::floor(b));
    return {std::log10(std::floor(std::pow(10.0, a) / lowDecade) * lowDecade) - kDecadeMargin,
            std::log10(std::ceil(std::pow(10.0, b) / highDecade) * highDecade) + kDecadeMargin};
}

std::string formatFixed(double value, int decimals) {
    // The widest double has 309 digits before the point; a sign and the point come beside them.
    std::string result(311 + static_cast<std::size_t>(std::max(decimals, 0)), '\0');
    const auto written = std::to_chars(result.data(), result.data() + result.size(), value,
                                       std::chars_format::fixed, std::max(decimals, 0));
    result.resize(static_cast<std::size_t>(written.ptr - result.data()));
    // Tested on the text because rounding can make the zero: -0.004 with 2 decimals is first
    // written "-0.00".
    if (result.front() == '-' && result.find_first_not_of("-0.") == std::string::npos) {
        result.erase(0, 1);
    }
    return result;
}

int cappedDecimals(double decimals) {
    // NaN fails this comparison and counts as no decimals.
    if (!(decimals > 0.0)) {
        return 0;
    }
    return decimals < Limit::kMaxDecimals ? static_cast<int>(decimals) : Limit::kMaxDecimals;
}

int decimalsBelowOne(double x) {
    // 0.05 has a logarithm of about -1.3 and gets 2 decimals. For 0 the logarithm is infinite and
    // the cap applies.
    return x < 1.0 ? cappedDecimals(std::ceil(std::fabs(std::log10(x)))) : 0;
}

AxisLine::AxisLine(const TransformCalcBase& transform, const SVGAxisBase& axis, double origin)
    : origin_(origin) {
    transform.calc(result_, axis.getLimit(), axis.getCrossExtent(), origin);
}

void appendSegment(std::string& buffer, const AxisLine& from, const AxisLine& to, double value, bool spaced) {
    buffer += spaced ? " M" : "M";
    appendCoordinate(buffer, from.x(value));
    buffer += ',';
    appendCoordinate(buffer, from.y(value));
    buffer += spaced ? " L" : "L";
    appendCoordinate(buffer, to.x(value));
    buffer += ',';
    appendCoordinate(buffer, to.y(value));
}

// The returned text first closes the y attribute and leaves its own value open, so the caller
// still has to write the closing quote.
std::string insidePlacement(const SVGAxisBase& axis, double x, double y, double rise) {
    // Half the width of the widest label a horizontal axis writes ("-0.0005", a 10 with its exponent).
    constexpr double kLabelHalfWidth = 22.0;
    // A vertical axis's label stands 4 px below its mark; its box reaches 12 px above its baseline and 4 px
    // below.
    constexpr double kBelowMark = 4.0;
    const double ascent = 12.0 + rise;
    constexpr double kDescent = 4.0;
    const Limit& limit = axis.getLimit();
    const double low = limit.screenPosition;
    const double high = low + limit.screenSize;
    if (axis.isVertical()) {
        const double mark = y - kBelowMark;
        // A mark in the area keeps its label inside; one just past it puts its label wholly outside, where
        // the clip hides it, instead of in part.
        const bool inArea = mark >= low - 1.0 && mark <= high + 1.0;
        // With low 0 and no rise, y 10 puts the top at -2 and yields a dy of 2. At y 2 the mark is
        // at -2, outside the area, and the dy of -6 lifts the whole label out.
        const double top = y - ascent;
        const double bottom = y + kDescent;
        const double shift = inArea ? std::max(low - top, 0.0) + std::min(high - bottom, 0.0)
                                    : (mark < low ? std::min(low - bottom, 0.0) : std::max(high - top, 0.0));
        return shift == 0.0 ? "" : "\" dy=\"" + std::to_string(static_cast<int>(std::lround(shift)));
    }
    // Just outside an end the text runs away from the area, just inside it runs inwards. The low
    // end is tested first, so it wins on an axis too short to separate the two.
    if (x > low - kLabelHalfWidth && x < low - 1.0) {
        return "\" text-anchor=\"end";
    }
    if (x >= low - 1.0 && x < low + kLabelHalfWidth) {
        return "\" text-anchor=\"start";
    }
    if (x <= high + 1.0 && x > high - kLabelHalfWidth) {
        return "\" text-anchor=\"end";
    }
    if (x > high + 1.0 && x < high + kLabelHalfWidth) {
        return "\" text-anchor=\"start";
    }
    return "";
}

void appendPosition(std::string& buffer, const char* opening, const AxisLine& at, double value) {
    buffer += opening;
    appendCoordinate(buffer, at.x(value));
    buffer += "\" y=\"";
    appendCoordinate(buffer, at.y(value));
}

// Interval i covers q from i + 1 to i + 2, so spacing / width is the wanted distance in units of
// q. With 1000 pixels per decade, spacing 80 and i 0, the width is 301 and the step 0.5.
SubMarks subMarks(double u, std::size_t i, double a, double b, double pixelsPerDecade, double spacing,
                  bool outline) {
    const double width = (kDecadeTable[i + 1] - kDecadeTable[i]) * pixelsPerDecade;
    const double step = niceStep(spacing / width);
    const double lowSteps = std::pow(10.0, a - u) / step;
    const double low = std::log10((outline ? std::floor(lowSteps) : std::ceil(lowSteps)) * step);
    const double high = std::log10(std::ceil(std::pow(10.0, b - u) / step) * step);
    // Half a step off the end keeps rounding errors from drawing the interval's upper bound, where
    // the next interval starts: q takes 1 and 1.5, not 2.
    return {std::pow(10.0, std::max(low, kDecadeTable[i])) + (outline ? step : 0.0),
            std::pow(10.0, std::min(high, kDecadeTable[i + 1])) - step / 2.0, step};
}

int64_t MarkBudget::clampCount(double count) const {
    if (!(count >= 0.0)) {
        return -1;
    }
    // take() also decrements when it refuses, so left_ can be negative. Limiting the count as a
    // double keeps a huge or infinite one within the integer's range.
    const double most = static_cast<double>(std::max<int64_t>(left_, 0));
    return static_cast<int64_t>(std::min(count, most));
}

std::optional<DrawnRange> drawnRange(const SVGAxisBase& axis, double spacing, bool panMargin,
                                     bool logarithmic) {
    const Limit& limit = axis.getLimit();
    const auto span = visibleSpan(limit);
    DrawnRange range;
    range.start = limit.secureMappedStart();
    range.screenSize = std::min(limit.screenSize, Limit::kMaxScreenSize);
    if (!span || !std::isfinite(range.start) || range.screenSize <= 0) {
        return std::nullopt;
    }
    range.span = *span;
    range.c = panMargin && !axis.exportInProgress() ? 1.0 : 0.0;
    // A start of 2 and span of 4 give -2 to 10 with the margin, 2 to 6 without.
    range.a = range.start - range.c * range.span;
    range.b = range.start + (1.0 + range.c) * range.span;
    range.step = niceStep(range.span / (range.screenSize / spacing));
    // A logarithmic axis steps by whole decades: 3 decades over 800 pixels at spacing 80 give 0.5,
    // which becomes 1.
    if (logarithmic && range.step < 1.0) {
        range.step = std::max(std::floor(range.span / 5.0 + 0.5), 1.0);
    }
    return range;
}

MarkBudget markBudget(const DrawnRange& range) {
    // The factor is 1 or 3, so a screen size of 800 allows 1600 marks, or 4800 with the pan
    // margin.
    return MarkBudget(kMarksPerPixel * range.screenSize * static_cast<int64_t>(1.0 + 2.0 * range.c));
}

// Both attribute strings are inserted as they are, so each brings its own leading space, as
// anchorAttribute's result does.
void writeGroupStart(std::ostream& out, const std::string& childId, const std::string& attributesBefore,
                     const std::string& attributesAfter) {
    out << "<g id=\"" << childId << '"' << attributesBefore << " transform=\"translate(" << 0 << "," << 0
        << ")\"" << attributesAfter << ">\n";
}

void writeGroupEnd(std::ostream& out) {
    out << "</g>\n";
}

void writePath(std::ostream& out, const char* opening, const std::string& data) {
    // Without segments no path element is written at all.
    if (!data.empty()) {
        out << opening << data << "\" />\n";
    }
}

std::string anchorAttribute(const char* anchor) {
    return std::string(" text-anchor=\"") + anchor + "\"";
}

}  // namespace kelvor::detail
