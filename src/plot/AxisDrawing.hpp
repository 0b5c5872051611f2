#pragma once

#include "plot/TransformCalc.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

namespace kelvor {

class Limit;
class SVGAxisBase;

namespace detail {

// Coordinates are clamped to this many pixels either way before they are written.
constexpr double kCoordinateLimit = 10000.0;
// Marks per pixel of the drawn range: bounds every loop and every fragment.
constexpr int64_t kMarksPerPixel = 2;
// log10 of 1 to 10 as the axes place the marks within a decade.
constexpr std::array<double, 10> kDecadeTable{0.0,    0.301,  0.4771, 0.6021, 0.699,
                                              0.7782, 0.8451, 0.9031, 0.9542, 1.0};

constexpr const char* kSticksPath = "<path class=\"sticks\" d=\"";
constexpr const char* kMticksPath = "<path class=\"mticks\" d=\"";

// The mapped visible span when there is one to draw: a known mapping and a finite, positive span.
std::optional<double> visibleSpan(const Limit& limit);

// Clamped and rounded half up: the whole pixel that is written.
int32_t roundCoordinate(double value);
// Clamped, rounded half up and written as a whole number.
void writeCoordinate(std::ostream& out, double value);
// The smallest 1, 2 or 5 times a power of ten that is not below the raw step.
double niceStep(double rawStep);
// The mapped range a..b widened outwards to one significant digit, then by 0.0229 decades.
std::pair<double, double> decadeBounds(double a, double b);
// The number with the decimals ("%0.<d>f", a negative count as none); a negative zero is written without
// its sign.
std::string formatFixed(double value, int decimals);
// ceil(|log10(x)|) for x below 1 (at most the decimals a double holds), else 0.
int decimalsBelowOne(double x);
// A decimal count computed in doubles, capped to 0..17.
int cappedDecimals(double decimals);

// A point that moves linearly with the value, from one evaluation of a transform. It is evaluated at an
// origin near the drawn values, so that far from 0 the extrapolation keeps its pixel precision.
class AxisLine {
public:
    AxisLine(const TransformCalcBase& transform, const SVGAxisBase& axis, double origin);
    double x(double value) const { return result_.x + result_.dx * (value - origin_); }
    double y(double value) const { return result_.y + result_.dy * (value - origin_); }
    // The coordinate along the axis: y on a vertical axis, x otherwise.
    double along(double value, bool vertical) const { return vertical ? y(value) : x(value); }

private:
    TransformResult result_;
    double origin_;
};

// "M x1,y1L x2,y2" (spaced: " M" and " L") appended to a path buffer.
void appendSegment(std::string& buffer, const AxisLine& from, const AxisLine& to, double value, bool spaced);
// The start of a text element up to its y value: the opening (ending in x="), x, `" y="` and y.
void appendPosition(std::string& buffer, const char* opening, const AxisLine& at, double value);
constexpr const char* kTextAt = "<text x=\"";
// What a label on its mark adds to its position (`" text-anchor="end`, `" dy="8`), at (x, y) the point its
// text starts from: near an end of the axis it would reach past the plot area and be cut by the axis's clip
// or the picture's edge, so it stands inside: on a horizontal axis its start or end on the mark, on a
// vertical one moved down or up; a label whose mark lies just past the end goes wholly outside, where the
// clip hides it. Empty elsewhere. rise: how far an exponent lifts the text above a plain label.
std::string insidePlacement(const SVGAxisBase& axis, double x, double y, double rise = 0.0);
// How far the exponent of a decade label (dy -7pt) lifts it above a plain label, in pixels.
constexpr double kExponentRise = 9.0;

// How many marks a drawing may still write.
class MarkBudget {
public:
    explicit MarkBudget(int64_t marks) : left_(marks) {}
    bool take() { return left_-- > 0; }
    // A loop count computed in doubles: -1 (no pass) when not a number or negative, else at most the budget.
    int64_t clampCount(double count) const;

private:
    int64_t left_;
};

// The window a scale renderer draws: the visible window, widened by one span on each side (the pan margin)
// while the plot is shown and not exported.
struct DrawnRange {
    double start = 0.0;  // mapped visible start
    double span = 0.0;   // mapped visible span
    double a = 0.0;      // drawn range
    double b = 0.0;
    double c = 0.0;     // margin factor, 0 or 1
    double step = 0.0;  // major step
    int32_t screenSize = 0;
};

// Empty when nothing is to be drawn: a span that is not finite and positive, or no screen.
std::optional<DrawnRange> drawnRange(const SVGAxisBase& axis, double spacing, bool panMargin,
                                     bool logarithmic);
// 2 marks per pixel of the drawn range (the screen size capped).
MarkBudget markBudget(const DrawnRange& range);

// The sub-decade marks inside table interval i of decade u on a logarithmic axis that shows less than a
// decade: q runs from `first` while below `last`, by `step`; a mark lies at u + log10(q).
struct SubMarks {
    double first = 0.0;
    double last = 0.0;
    double step = 0.0;
};
// Marks over the mapped range a..b. The outline scale rounds its lower end down and starts one step
// above the interval's start.
SubMarks subMarks(double u, std::size_t i, double a, double b, double pixelsPerDecade, double spacing,
                  bool outline);
// The mark after q; past the end when the step is below the spacing of doubles near q.
inline double nextSubMark(double q, const SubMarks& marks) {
    const double next = q + marks.step;
    return next > q ? next : marks.last;
}

// The group start of a renderer whose output the browser may shift.
void writeGroupStart(std::ostream& out, const std::string& childId, const std::string& attributesBefore = "",
                     const std::string& attributesAfter = "");
void writeGroupEnd(std::ostream& out);
void writePath(std::ostream& out, const char* opening, const std::string& data);
std::string anchorAttribute(const char* anchor);

}  // namespace detail
}  // namespace kelvor
