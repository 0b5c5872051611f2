/*
 * Writes the SVG of a scale over an axis's whole range and of the band and drag box that lie on
 * it. The linear and logarithmic renderers derive a step from the range and the pixel spacing,
 * walk the marks under a budget, collect ticks and labels in strings, and write each kind in one
 * go before the base line. The handler renderer works from the visible window instead and places
 * it within the same range. The renderers keep no state between calls: what they draw follows from
 * the axis, its Limit and the positions given at construction.
 */
#include "plot/SVGAxisOutlineRenderers.hpp"

#include "model/Limit.hpp"
#include "plot/AxisDrawing.hpp"
#include "plot/EventHandler.hpp"
#include "plot/SVGElementWriter.hpp"

#include <algorithm>
#include <cmath>

namespace kelvor {

namespace {

using detail::AxisLine;
using detail::kDecadeTable;
using detail::writeCoordinate;

// Both endings finish the attribute that insidePlacement() leaves open and then the start tag, so
// they must come directly before the label's text.
constexpr const char* kLinearClose = "\" >";
constexpr const char* kLogClose = "\">";

void writeLabels(std::ostream& out, const char* anchor, const std::string& labels) {
    if (!labels.empty()) {
        out << "<g text-anchor=\"" << anchor << "\">" << labels << "</g>\n";
    }
}

// closing: `" >` on the linear scale, `">` on the logarithmic one.
void appendValueLabel(std::string& labels, const SVGAxisBase& axis, const AxisLine& at, double position,
                      const char* closing, const std::string& text) {
    detail::appendPosition(labels, detail::kTextAt, at, position);
    labels += detail::insidePlacement(axis, at.x(position), at.y(position));
    labels += closing;
    labels += text;
    labels += "</text>\n";
}

// Marks of the whole range: 2 per pixel of the axis.
detail::MarkBudget outlineBudget(const Limit& limit) {
    // The clamp turns a negative screen size into a budget of 0 and caps a huge one, so the output
    // stays bounded.
    return detail::MarkBudget(detail::kMarksPerPixel *
                              std::clamp(limit.screenSize, 0, Limit::kMaxScreenSize));
}

bool finitePositive(double value) {
    // NaN fails the comparison and infinity fails the second test, so a span that passes can be
    // used as a divisor.
    return value > 0.0 && std::isfinite(value);
}

}  // namespace

std::string SVGAxisOutlineRenderer::getChildId(const SVGAxisBase& axis) const {
    return axis.getId() + "outline" + axis.getAxisName();
}

// Both scales call this outside their range check, so the base line appears even when the range
// allows no marks.
void SVGAxisOutlineRenderer::writeBaseLine(std::ostream& out, const SVGAxisBase& axis) const {
    TransformResult start;
    TransformResult end;
    baseLineStart->calc(start, axis.getLimit(), axis.getCrossExtent(), 0.0);
    baseLineEnd->calc(end, axis.getLimit(), axis.getCrossExtent(), 0.0);
    out << "<path d=\"M";
    writeCoordinate(out, start.x);
    out << ',';
    writeCoordinate(out, start.y);
    out << 'L';
    writeCoordinate(out, end.x);
    out << ',';
    writeCoordinate(out, end.y);
    out << "\" />\n";
}

void SVGAxisOutlineRenderer::renderLinear(std::ostream& out, const SVGAxisBase& axis) const {
    const Limit& limit = axis.getLimit();
    const double fullMin = limit.secureMappedMin();
    const double fullSpan = limit.secureMappedLimit();
    if (limit.secureMappedRange() > 0.0 && finitePositive(fullSpan) && std::isfinite(fullMin) &&
        limit.screenSize > 0) {
        // On a linear mapping the prefix follows the end with the larger magnitude, so that all
        // labels of the scale share one factor. Other mappings show their values unscaled.
        const double factor =
            limit.mapping == mappingLinear
                ? limit.getUnitPrefix(std::fmax(std::fabs(fullMin), std::fabs(limit.secureMappedMax())))
                      .second
                : 1.0;
        // The raw step is the span divided by the number of spacings that fit. With 400 pixels, a
        // spacing of 50 and a span of 10, niceStep() receives 10 / 8 = 1.25.
        const double m =
            detail::niceStep(fullSpan / (std::min(limit.screenSize, Limit::kMaxScreenSize) / spacing));
        const int decimals = detail::decimalsBelowOne(factor * m);
        const double minorStep = m * 0.1;
        // Starting on a multiple of m makes every tenth minor step a major one. For a minimum of 3
        // and m = 5, first is 0, the minor step 0.5, and i = 10 falls on 5.
        const double first = std::floor(fullMin / m) * m;
        auto budget = outlineBudget(limit);
        // Rounding keeps a mark at the very end from being lost to a quotient slightly below a
        // whole number. A step too many does no harm, since the loop drops values outside the
        // range.
        const int64_t count = budget.clampCount(std::round((fullSpan + fullMin - first) / minorStep));
        const AxisLine label(*labelPosition, axis, fullMin);
        const AxisLine base(*tickBase, axis, fullMin);
        const AxisLine end(*tickEnd, axis, fullMin);
        std::string minor;
        std::string major;
        std::string labels;
        for (int64_t i = 0; i <= count; ++i) {
            // Computed from the index rather than by repeated addition, so rounding errors do not
            // build up along the axis.
            const double v = first + static_cast<double>(i) * minorStep;
            if (v < fullMin || v > fullMin + fullSpan) {
                continue;
            }
            if (i % 10 != 0) {
                detail::appendSegment(minor, base, end, v, false);
            } else {
                appendValueLabel(labels, axis, label, v, kLinearClose, detail::formatFixed(v * factor, decimals));
                detail::appendSegment(major, base, end, v, false);
            }
        }
        detail::writePath(out, detail::kSticksPath, major);
        detail::writePath(out, detail::kMticksPath, minor);
        writeLabels(out, anchor, labels);
    }
    writeBaseLine(out, axis);
}

void SVGAxisOutlineRenderer::renderLogarithmic(std::ostream& out, const SVGAxisBase& axis) const {
    const Limit& limit = axis.getLimit();
    const double fullMin = limit.secureMappedMin();
    const double fullMax = limit.secureMappedMax();
    const double fullSpan = limit.secureMappedLimit();
    const int32_t screenSize = std::min(limit.screenSize, Limit::kMaxScreenSize);
    if (finitePositive(fullSpan) && std::isfinite(fullMin) && screenSize > 0) {
        const bool vertical = axis.isVertical();
        const auto [lo, hi] = detail::decadeBounds(fullMin, fullMax);
        double m = detail::niceStep(fullSpan / (screenSize / spacing));
        // Steps here are in decades, and a fraction of a decade is no use as a major step. It is
        // replaced by about a fifth of the span in whole decades, at least 1: a span of 12 gives
        // floor(2.4 + 0.5) = 2.
        if (m < 1.0) {
            m = std::max(std::floor(fullSpan / 5.0 + 0.5), 1.0);
        }
        // Powers of ten serve as labels only if at least two major steps lie in the range. With m
        // = 1, the range 0.5 to 2.3 gives 2.3 - 1 = 1.3 and qualifies; 0.2 to 1.1 gives 0.1 and
        // gets plain values instead.
        const bool decadeLabels = fullMax / m - std::ceil(fullMin / m) >= 1.0;
        const double offset = limit.getLimitOffset();
        // One pixel of tolerance at each end keeps marks whose rounded coordinate falls just
        // beyond the axis.
        const double lowest = limit.screenPosition - 1.0;
        const double highest = static_cast<double>(limit.screenPosition) + screenSize + 1.0;
        const AxisLine label(*labelPosition, axis, fullMin);
        const AxisLine base(*tickBase, axis, fullMin);
        const AxisLine end(*tickEnd, axis, fullMin);
        auto budget = outlineBudget(limit);
        std::string minor;
        std::string major;
        std::string labels;
        // Begins at or before the minimum, because a decade that starts outside the range can
        // still have minor marks inside it; onAxis() drops the outer major mark. The budget ends
        // the loop when the marks run out.
        for (double u = std::floor(fullMin / m) * m; u <= fullMax && budget.take(); u += m) {
            const double scale = std::pow(10.0, u - offset);
            const int decimals = detail::decimalsBelowOne(scale * m);
            const auto onAxis = [&](double value) {
                const double p = detail::roundCoordinate(base.along(value, vertical));
                return lowest <= p && p <= highest;
            };
            if (onAxis(u)) {
                detail::appendSegment(major, base, end, u, false);
                if (decadeLabels) {
                    detail::appendPosition(labels, detail::kTextAt, label, u);
                    labels += detail::insidePlacement(axis, label.x(u), label.y(u), detail::kExponentRise);
                    labels += "\">10<tspan class=\"explabel\" dy=\"-7pt\">" + detail::formatFixed(u, 0) +
                              "</tspan></text>\n";
                } else {
                    appendValueLabel(labels, axis, label, u, kLogClose, detail::formatFixed(scale, decimals));
                }
            }
            if (m != 1.0) {
                continue;
            }
            // Entry i is the distance from the decade to its (i + 1)-fold, as the label's factor
            // shows. The loop stops one short of the table's end because it also reads entry i +
            // 1.
            for (std::size_t i = 0; i + 1 < kDecadeTable.size(); ++i) {
                const double at = u + kDecadeTable[i];
                if (!(lo <= at && u + kDecadeTable[i + 1] <= hi)) {
                    continue;
                }
                // Entry 0 is the decade itself, already drawn as a major mark.
                if (i >= 1 && onAxis(at)) {
                    detail::appendSegment(minor, base, end, at, false);
                    if (!decadeLabels) {
                        appendValueLabel(labels, axis, label, at, kLogClose,
                                         detail::formatFixed(static_cast<double>(i + 1) * scale, decimals));
                    }
                }
                if (decadeLabels) {
                    continue;
                }
                const auto sub =
                    detail::subMarks(u, i, fullMin, fullMax, screenSize / fullSpan, spacing, true);
                const int subDecimals = detail::decimalsBelowOne(sub.step * scale);
                // q is a multiple of the decade, so its position is u + log10(q) and its label q
                // times the scale. For u = 1, q = 2.5 and an offset of 0, the mark lies at 1.398
                // and reads 25.
                for (double q = sub.first; q < sub.last && budget.take(); q = detail::nextSubMark(q, sub)) {
                    detail::appendSegment(minor, base, end, u + std::log10(q), false);
                    appendValueLabel(labels, axis, label, u + std::log10(q), kLogClose,
                                     detail::formatFixed(q * scale, subDecimals));
                }
            }
        }
        detail::writePath(out, detail::kSticksPath, minor);
        detail::writePath(out, detail::kMticksPath, major);
        writeLabels(out, anchor, labels);
    }
    writeBaseLine(out, axis);
}

std::string SVGAxisOutlineHandlerRenderer::getChildId(const SVGAxisBase& axis) const {
    return axis.getId() + "gpan" + axis.getAxisName();
}

void SVGAxisOutlineHandlerRenderer::render(std::ostream& out, const SVGAxisBase& axis) const {
    const Limit& limit = axis.getLimit();
    const auto visible = detail::visibleSpan(limit);
    if (!visible) {
        return;
    }
    const double start = limit.secureMappedStart();
    const double span = *visible;
    const std::string vertical = axis.isVertical() ? "vert" : "";
    const std::string childId = getChildId(axis);
    const std::string plotId = axis.getParentId();
    const int32_t extent = axis.getCrossExtent();
    TransformResult a;
    TransformResult b;
    bandStart->calc(a, limit, extent, 0.0);
    bandEnd->calc(b, limit, extent, 0.0);
    {
        // The event attributes go straight to the stream, so they must be written after openRect()
        // and before endStartTag(), while the tag is open.
        auto band =
            SVGElementWriter::openRect(out, detail::roundCoordinate(a.x), detail::roundCoordinate(a.y),
                                       detail::roundCoordinate(b.x), detail::roundCoordinate(b.y));
        band.addAttribute("class", "eventrect svg-zoom " + vertical);
        SVGObject::writeEventAttributes(
            out, EventHandlerClick(plotId, EventHandlerBase::kOutlineClickMask, command, false));
        // Panning on the band names the drag box's group, so childId must be the id given to
        // writeGroupStart() below.
        SVGObject::writeEventAttributes(out,
                                        EventHandlerPan(plotId, EventHandlerBase::kOutlinePanMask, childId));
        band.endStartTag();
    }
    // The box is drawn only if the window touches the whole range. With a range of 0 to 10, a
    // window of 12 to 15 fails and leaves just the band. The negated form also returns when a
    // value is NaN.
    if (!(limit.secureMappedMin() <= start + span && start <= limit.secureMappedMax())) {
        return;
    }
    // The alignment is a fraction of the window: 0.5 with a start of 2 and a span of 4 gives 4.
    const double anchorValue = getAlignmentPos(limit.alignment) * span + start;
    const AxisLine edgeA(*boxEdgeA, axis, start);
    const AxisLine edgeB(*boxEdgeB, axis, start);
    detail::writeGroupStart(out, childId);
    {
        // The two edges are taken at opposite ends of the window, which gives two opposite corners
        // of the box.
        auto box = SVGElementWriter::openRect(
            out, detail::roundCoordinate(edgeA.x(start)), detail::roundCoordinate(edgeA.y(start)),
            detail::roundCoordinate(edgeB.x(start + span)), detail::roundCoordinate(edgeB.y(start + span)));
        box.addAttribute("class", "dragbox receiveevents svg-zoom " + vertical);
        SVGObject::writeEventAttributes(out, EventHandlerPan(plotId, EventHandlerBase::kPlotMask, childId));
        box.endStartTag();
    }
    // The marker runs across the box from one edge to the other at the anchor, and shares the
    // box's group so that both go by the same id.
    out << "<polyline class=\"basemarker\" points=\"";
    writeCoordinate(out, edgeA.x(anchorValue));
    out << ',';
    writeCoordinate(out, edgeA.y(anchorValue));
    out << ',';
    writeCoordinate(out, edgeB.x(anchorValue));
    out << ',';
    writeCoordinate(out, edgeB.y(anchorValue));
    out << "\"/>\n";
    detail::writeGroupEnd(out);
}

}  // namespace kelvor
