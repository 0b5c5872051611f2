/*
 * Draws the ticks, grid lines and value labels for the visible part of an axis. Each renderer asks
 * drawnRange() for the ends and the step, writes nothing if there is no range, and walks whole
 * steps from a multiple of that step while a mark budget limits the count. Segments and labels are
 * collected in strings and then written inside a group with the renderer's own id. Ticks and grid
 * lines share appendLogMarks() on a logarithmic axis, where positions are powers of ten; the
 * labels have their own walk over the same kind of steps.
 */
#include "plot/SVGAxisScaleRenderers.hpp"

#include "model/Limit.hpp"
#include "plot/AxisDrawing.hpp"

#include <cmath>

namespace kelvor {

namespace {

using detail::AxisLine;
using detail::kDecadeTable;

// These openings stop inside the d attribute, so that the collected segments can follow directly.
constexpr const char* kMainGridPath = "<path class=\"mgrid\" d=\"";
constexpr const char* kSolidMainGridPath = "<path class=\"mgrid solid\" d=\"";
constexpr const char* kZeroGridPath = "<path class=\"zerogrid\" d=\"";
constexpr const char* kSubGridPath = "<path class=\"sgrid\" d=\"";
constexpr const char* kSolidSubGridPath = "<path class=\"sgrid solid\" d=\"";

// The minor marks at 2 to 9 times the decade u, and below one visible decade the sub-marks between them,
// as logarithmic ticks and grid lines draw them (major step of one decade).
void appendDecadeMinorMarks(std::string& buffer, const AxisLine& from, const AxisLine& to, double u,
                            const detail::DrawnRange& range, std::pair<double, double> bounds, double spacing,
                            bool spaced, detail::MarkBudget& budget) {
    const auto [lo, hi] = bounds;
    // Ends one entry early because each pass also reads the next entry, the upper end of the
    // interval.
    for (std::size_t i = 0; i + 1 < kDecadeTable.size(); ++i) {
        if (!(lo <= u + kDecadeTable[i] && u + kDecadeTable[i + 1] <= hi)) {
            continue;
        }
        // Entry 0 is the decade itself, which appendLogMarks() draws. The budget is asked last, so
        // marks that fail the range test use none of it.
        if (i >= 1 && range.a <= u + kDecadeTable[i] && u + kDecadeTable[i + 1] <= range.b && budget.take()) {
            detail::appendSegment(buffer, from, to, u + kDecadeTable[i], spaced);
        }
        if (range.span < 1.0) {
            // The fifth argument is the number of pixels per decade: 400 pixels over half a decade
            // give 800, which leaves room for finer marks.
            const auto sub =
                detail::subMarks(u, i, range.a, range.b, range.screenSize / range.span, spacing, false);
            // q counts in multiples of the decade, with last excluded. For u = 2, a q of 2.5
            // stands for 250 and lies at 2 + 0.398.
            for (double q = sub.first; q < sub.last && budget.take(); q = detail::nextSubMark(q, sub)) {
                detail::appendSegment(buffer, from, to, u + std::log10(q), spaced);
            }
        }
    }
}

// A mark at every major step of a logarithmic axis (the ticks only from the drawn range's start on; the
// spaced grid at every step) and, with a step of one decade, the minor marks of each decade.
void appendLogMarks(std::string& major, std::string& minor, const AxisLine& from, const AxisLine& to,
                    const detail::DrawnRange& range, double spacing, bool grid) {
    // One budget covers major and minor marks alike; it is passed on by reference so that the
    // minor marks of one decade reduce what is left for the next.
    auto budget = detail::markBudget(range);
    const double m = range.step;
    // Starts at or before the range, since a decade beginning outside it can have minor marks
    // inside. For 1.3 to 3.2 with m = 1, first is 1 and count is 2, so u takes the values 1, 2 and
    // 3.
    const double first = std::floor(range.a / m) * m;
    const int64_t count = budget.clampCount(std::trunc((range.b - first) / m));
    const auto bounds = detail::decadeBounds(range.a, range.b);
    for (int64_t k = 0; k <= count && budget.take(); ++k) {
        const double u = first + static_cast<double>(k) * m;
        if (grid || u >= range.a) {
            detail::appendSegment(major, from, to, u, grid);
        }
        // An exact comparison: the table of minor marks describes a single decade, so larger steps
        // get none.
        if (m == 1.0) {
            appendDecadeMinorMarks(minor, from, to, u, range, bounds, spacing, grid, budget);
        }
    }
}

}  // namespace

std::string SVGAxisTicksRenderer::getChildId(const SVGAxisBase& axis) const {
    return axis.getId() + "ticks" + axis.getAxisName();
}

void SVGAxisTicksRenderer::renderLinear(std::ostream& out, const SVGAxisBase& axis) const {
    const auto range = detail::drawnRange(axis, spacing, panMargin, false);
    if (!range) {
        return;
    }
    auto budget = detail::markBudget(*range);
    const double m = range->step;
    const double first = std::floor(range->a / m) * m;
    const double minorStep = m * 0.1;
    // Counts minor steps from first, not from the start of the range. For a range of 3 to 12 with
    // m = 5, first is 0, the minor step 0.5 and count 24; the values below 3 are skipped, and i =
    // 10 and 20 become the major ticks at 5 and 10.
    const int64_t count = budget.clampCount(std::trunc((range->b - first) / minorStep));
    const AxisLine base(*tickBase, axis, range->start);
    const AxisLine minorEnd(*minorTickEnd, axis, range->start);
    const AxisLine majorEnd(*majorTickEnd, axis, range->start);
    std::string minor;
    std::string major;
    detail::writeGroupStart(out, getChildId(axis));
    for (int64_t i = 0; i <= count; ++i) {
        // Multiplying by the index avoids the error that adding the step again and again would
        // build up.
        const double v = first + static_cast<double>(i) * minorStep;
        if (v < range->a) {
            continue;
        }
        if (i % 10 == 0) {
            detail::appendSegment(major, base, majorEnd, v, false);
        } else {
            detail::appendSegment(minor, base, minorEnd, v, false);
        }
    }
    detail::writePath(out, detail::kSticksPath, minor);
    detail::writePath(out, detail::kMticksPath, major);
    detail::writeGroupEnd(out);
}

void SVGAxisTicksRenderer::renderLogarithmic(std::ostream& out, const SVGAxisBase& axis) const {
    const auto range = detail::drawnRange(axis, spacing, panMargin, true);
    if (!range) {
        return;
    }
    const AxisLine base(*tickBase, axis, range->start);
    // Major and minor ticks both end on this line, so on a logarithmic axis they have the same
    // length.
    const AxisLine end(*minorTickEnd, axis, range->start);
    std::string minor;
    std::string major;
    appendLogMarks(major, minor, base, end, *range, spacing, false);
    detail::writeGroupStart(out, getChildId(axis));
    detail::writePath(out, detail::kSticksPath, minor);
    detail::writePath(out, detail::kMticksPath, major);
    detail::writeGroupEnd(out);
}

std::string SVGAxisGridRenderer::getChildId(const SVGAxisBase& axis) const {
    return axis.getId() + "grid" + axis.getAxisName();
}

void SVGAxisGridRenderer::renderLinear(std::ostream& out, const SVGAxisBase& axis) const {
    const auto range = detail::drawnRange(axis, spacing, panMargin, false);
    if (!range) {
        return;
    }
    auto budget = detail::markBudget(*range);
    const double m = range->step;
    // Rounds up, unlike the ticks: there are no minor lines here, so nothing before the first
    // whole step is needed.
    const double first = std::ceil(range->a / m) * m;
    const int64_t count = budget.clampCount(std::trunc((range->b - first) / m));
    const AxisLine start(*lineStart, axis, range->start);
    const AxisLine end(*lineEnd, axis, range->start);
    std::string main;
    std::string zero;
    if (axis.gridVisible()) {
        for (int64_t k = 0; k <= count; ++k) {
            detail::appendSegment(main, start, end, first + static_cast<double>(k) * m, false);
        }
    }
    // The line at zero does not depend on the grid being visible, but it needs a grid step on each
    // side of zero. For -7 to 12 with m = 5, the steps run from -5 to 10, so it is drawn.
    if (first < 0.0 && first + static_cast<double>(count) * m > 0.0) {
        detail::appendSegment(zero, start, end, 0.0, false);
    }
    // With the grid hidden and no zero line there is nothing to show, so not even an empty group
    // is written.
    if (main.empty() && zero.empty()) {
        return;
    }
    detail::writeGroupStart(out, getChildId(axis));
    detail::writePath(out, axis.gridSolid() ? kSolidMainGridPath : kMainGridPath, main);
    // Written after the main grid so that it is painted over the grid line at the same place.
    detail::writePath(out, kZeroGridPath, zero);
    detail::writeGroupEnd(out);
}

void SVGAxisGridRenderer::renderLogarithmic(std::ostream& out, const SVGAxisBase& axis) const {
    const auto range = detail::drawnRange(axis, spacing, panMargin, true);
    // A hidden grid ends the work here: a logarithmic axis has no zero line to draw on its own.
    if (!range || !axis.gridVisible()) {
        return;
    }
    const AxisLine start(*lineStart, axis, range->start);
    const AxisLine end(*lineEnd, axis, range->start);
    std::string sub;
    std::string main;
    appendLogMarks(main, sub, start, end, *range, spacing, true);
    detail::writeGroupStart(out, getChildId(axis));
    // The minor lines come first so that the decade lines are painted over them.
    detail::writePath(out, axis.gridSolid() ? kSolidSubGridPath : kSubGridPath, sub);
    detail::writePath(out, axis.gridSolid() ? kSolidMainGridPath : kMainGridPath, main);
    detail::writeGroupEnd(out);
}

std::string SVGAxisLabelsRenderer::getChildId(const SVGAxisBase& axis) const {
    return axis.getId() + "label" + axis.getAxisName();
}

void SVGAxisLabelsRenderer::renderLinear(std::ostream& out, const SVGAxisBase& axis) const {
    const auto range = detail::drawnRange(axis, spacing, panMargin, false);
    if (!range) {
        return;
    }
    const Limit& limit = axis.getLimit();
    auto budget = detail::markBudget(*range);
    const double m = range->step;
    const double first = std::ceil(range->a / m) * m;
    const int64_t count = budget.clampCount(std::trunc((range->b - first) / m));
    const double offset = limit.getVisibleOffset();
    double factorA = 1.0;
    double factorB = 1.0;
    if (limit.mapping == mappingLinear) {
        // The larger magnitude of the window's two ends picks one prefix for all labels, so they
        // can be compared with each other.
        const double largest = std::fmax(std::fabs(limit.secureMappedEnd()), std::fabs(range->start));
        factorA = limit.getUnitPrefix(largest).second;
        // The offset is held in units scaled by factorA, so dividing by factorA brings it back to
        // axis units. What remains after removing it is smaller and may call for another prefix,
        // which is factorB.
        factorB = limit.getUnitPrefix(largest - std::fabs(offset) / factorA).second;
    }
    // Enough decimals to tell neighbouring labels apart: with both factors 1 and m = 0.02, log10
    // gives about -1.7 and so 2 decimals. Steps of 1 or more in the first prefix need none.
    const int decimals =
        factorA * m < 1.0 ? detail::cappedDecimals(std::ceil(std::fabs(std::log10(factorB * m)))) : 0;
    const AxisLine position(*valuePosition, axis, range->start);
    std::string labels;
    for (int64_t k = 0; k <= count; ++k) {
        const double v = first + static_cast<double>(k) * m;
        detail::appendPosition(labels, detail::kTextAt, position, v);
        labels += detail::insidePlacement(axis, position.x(v), position.y(v));
        labels += "\" >";
        // Shows the distance from the offset in the second prefix. With an offset of 5, factorA =
        // 1 and factorB = 1000, the value 5.002 is labelled 2.
        labels += detail::formatFixed((v - offset / factorA) * factorB, decimals);
        labels += "</text>\n";
    }
    detail::writeGroupStart(out, getChildId(axis), "", detail::anchorAttribute(anchor));
    out << labels;
    detail::writeGroupEnd(out);
}

void SVGAxisLabelsRenderer::renderLogarithmic(std::ostream& out, const SVGAxisBase& axis) const {
    const auto range = detail::drawnRange(axis, spacing, panMargin, true);
    if (!range) {
        return;
    }
    auto budget = detail::markBudget(*range);
    const double m = range->step;
    // The walk begins with the decade that contains the start of the range, because values inside
    // that decade may be visible though its own beginning is not. firstWhole then holds back the
    // power-of-ten label of a decade that starts too early.
    const double first = std::floor(range->a / m) * m;
    const double firstWhole = std::ceil(range->a / m) * m;
    const int64_t count = budget.clampCount(std::trunc((range->b - first) / m));
    const double offset = axis.getLimit().getVisibleOffset();
    const AxisLine decade(*decadePosition, axis, range->start);
    const AxisLine value(*valuePosition, axis, range->start);
    std::string labels;
    for (int64_t k = 0; k <= count && budget.take(); ++k) {
        const double u = first + static_cast<double>(k) * m;
        const double scale = std::pow(10.0, u - offset);
        // With at least one decade in view the labels are powers of ten at the decade positions;
        // below that, the loop further down writes plain values at the value positions. The two
        // styles never mix within one drawing.
        if (range->span >= 1.0 && u >= firstWhole) {
            detail::appendPosition(labels, "<text  x=\"", decade, u);
            labels += detail::insidePlacement(axis, decade.x(u), decade.y(u), detail::kExponentRise);
            labels += "\" >10<tspan class=\"explabel\" dy=\"-7pt\">";
            labels += detail::formatFixed(u, 0);
            labels += "</tspan></text>\n";
        }
        // Plain values need a step of exactly one decade, as q is a multiple of the decade u.
        if (m != 1.0 || range->span >= 1.0) {
            continue;
        }
        for (std::size_t i = 0; i + 1 < kDecadeTable.size(); ++i) {
            const auto sub =
                detail::subMarks(u, i, range->a, range->b, range->screenSize / range->span, spacing, false);
            // The sub-step is scaled like the labels themselves: 0.5 in a decade with scale 100 is
            // a step of 50.
            const int decimals = detail::decimalsBelowOne(sub.step * scale);
            // For a range of 2.2 to 2.6 and an offset of 0, only u = 2 is visited; a q of 3 is
            // placed at 2.477 and labelled 300. The budget is shared by all decades of the walk.
            for (double q = sub.first; q < sub.last && budget.take(); q = detail::nextSubMark(q, sub)) {
                detail::appendPosition(labels, detail::kTextAt, value, u + std::log10(q));
                labels += detail::insidePlacement(axis, value.x(u + std::log10(q)), value.y(u + std::log10(q)));
                labels += "\" >";
                labels += detail::formatFixed(q * scale, decimals);
                labels += "</text>\n";
            }
        }
    }
    detail::writeGroupStart(out, getChildId(axis), detail::anchorAttribute(anchor));
    out << labels;
    detail::writeGroupEnd(out);
}

}  // namespace kelvor
