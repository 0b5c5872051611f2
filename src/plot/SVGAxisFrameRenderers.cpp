/*
 * Draws the parts of an axis around its scale: the title with unit and offset, the fading strips
 * at both ends of the labels, and the clip region. Positions and sizes come from transform objects
 * held by each renderer, evaluated against the axis's limit and cross extent, so the same code
 * serves horizontal and vertical axes. The file-local helpers only write markup.
 */
#include "plot/SVGAxisFrameRenderers.hpp"

#include "model/Limit.hpp"
#include "plot/AxisDrawing.hpp"
#include "plot/SVGElementWriter.hpp"
#include "plot/UnitText.hpp"

#include <cmath>
#include <tuple>

namespace kelvor {

namespace {

using detail::writeCoordinate;

void writeFade(std::ostream& out, const TransformResult& at, const TransformResult& size,
               const char* opacity) {
    out << "<rect class=\"svg-fade\" x=\"";
    writeCoordinate(out, at.x);
    out << "\" y=\"";
    writeCoordinate(out, at.y);
    out << "\" width=\"";
    writeCoordinate(out, size.x);
    out << "\" height=\"";
    writeCoordinate(out, size.y);
    out << "\" fill-opacity=\"" << opacity << "\" />\n";
}

// A text end-anchored at a point and rotated about it; opening ends in x=", closing starts with ")".
void writeRotatedText(std::ostream& out, const char* opening, const TransformResult& at, const char* rotation,
                      const char* closing, const std::string& text) {
    out << opening;
    writeCoordinate(out, at.x);
    out << "\" y=\"";
    writeCoordinate(out, at.y);
    out << "\" transform=\"rotate(" << rotation << ",";
    writeCoordinate(out, at.x);
    out << ",";
    writeCoordinate(out, at.y);
    out << closing << text << "</text>\n";
}

}  // namespace

std::string SVGAxisMainLabelRenderer::getChildId(const SVGAxisBase& axis) const {
    return axis.getId() + "mainlabel" + axis.getAxisName();
}

// Works out prefix and offset text first, then composes the title for the layout. Without a
// visible span nothing is drawn. Decibel axes take neither branch below and so keep an empty
// prefix and no offset.
void SVGAxisMainLabelRenderer::render(std::ostream& out, const SVGAxisBase& axis) const {
    const Limit& limit = axis.getLimit();
    const auto visible = detail::visibleSpan(limit);
    if (!visible) {
        return;
    }
    const double span = *visible;
    std::string prefix;
    double factor = 1.0;
    const double offset = limit.getVisibleOffset();
    const char* rotation = axis.isVertical() ? "-90" : "0";
    const std::string unitText = limit.getDbUnit();
    std::string offsetText;
    TransformResult title;
    TransformResult offsetAt;
    titlePosition->calc(title, limit, axis.getCrossExtent(), 0.0);
    offsetPosition->calc(offsetAt, limit, axis.getCrossExtent(), 0.0);

    if (limit.mapping == mappingLog) {
        // On a logarithmic axis the offset is an exponent, shown as a power of ten, and only while
        // less than one decade is visible.
        if (span < 1.0) {
            offsetText = "&#215;10<tspan class=\"explabel\" dy=\"-7pt\">" + detail::formatFixed(offset, 0) +
                         "</tspan>";
        }
    } else if (limit.mapping == mappingLinear) {
        const double largest =
            std::fmax(std::fabs(limit.secureMappedEnd()), std::fabs(limit.secureMappedStart()));
        // The prefix is first chosen for the largest absolute end value, because the offset is
        // written in that unit.
        std::tie(prefix, factor) = limit.getUnitPrefix(largest);
        if (offset != 0.0) {
            // The narrower the span, the more decimals: a scaled span of 0.004 has a logarithm of
            // about -2.4, rounded up to -2, which asks for 2 decimals before the cap.
            const int decimals = detail::cappedDecimals(std::fabs(std::ceil(std::log10(span * factor))));
            offsetText = (offset > 0.0 ? "&#43;" : "&#8722;") +
                         detail::formatFixed(std::fabs(offset), decimals) +
                         formatPrefixedUnit(prefix, unitText, false);
        }
        // Chooses the prefix again for what remains once the offset is taken out, and must come
        // after the offset text, which uses the first prefix. Dividing by factor brings the offset
        // back to unprefixed units: with a largest value of 5000, a factor of 0.001 and an offset
        // of 4, 1000 remains.
        std::tie(prefix, factor) = limit.getUnitPrefix(largest - std::fabs(offset) / factor);
    }

    const std::string joinedUnit = formatPrefixedUnit(prefix, unitText, true);
    const std::string boldOffset = " <tspan class=\"bold\" dy=\"0\">" + offsetText + "</tspan>";
    std::string titleText;
    if (layout == AxisTitleLayout::unitOnly) {
        titleText = joinedUnit + boldOffset;
    } else {
        // The parentheses, written as character references, are left out when there is neither
        // prefix nor unit.
        titleText = limit.label +
                    (prefix.empty() && unitText.empty() ? " " + joinedUnit : " &#40;" + joinedUnit + "&#41;");
        if (!offsetText.empty() && layout == AxisTitleLayout::offsetInTitle) {
            // With offsetInTitle the offset joins the title; with any other layout that reaches
            // this point it becomes a text of its own at offsetPosition.
            titleText += boldOffset;
        } else if (!offsetText.empty()) {
            writeRotatedText(out, "<text class=\"bold\" x=\"", offsetAt, rotation, ")\" text-anchor=\"end\">",
                             offsetText);
        }
    }
    writeRotatedText(out, "<text x=\"", title, rotation, ")\" text-anchor=\"end\" >", titleText);
}

std::string SVGAxisLabelsFadeRenderer::getChildId(const SVGAxisBase& axis) const {
    return axis.getId() + "fade" + axis.getAxisName();
}

// Each end gets two overlapping rectangles, one two steps deep and one a single step deep. Where
// they overlap, the opacities combine to 1 - 0.5 * 0.3 = 0.85, so the cover weakens in steps
// towards the middle.
void SVGAxisLabelsFadeRenderer::render(std::ostream& out, const SVGAxisBase& axis) const {
    const Limit& limit = axis.getLimit();
    const int32_t extent = axis.getCrossExtent();
    TransformResult start;
    TransformResult nearEnd;
    TransformResult farEnd;
    TransformResult oneStep;
    TransformResult twoSteps;
    bandStart->calc(start, limit, extent, 0.0);
    bandEnd->calc(nearEnd, limit, extent, -fadeWidth);
    // Starts two steps before the end of the band, matching the double-depth rectangle, as nearEnd
    // starts one step before it for the single one.
    bandEnd->calc(farEnd, limit, extent, -2.0 * fadeWidth);
    fadeSize->calc(oneStep, limit, extent, fadeWidth);
    fadeSize->calc(twoSteps, limit, extent, 2.0 * fadeWidth);
    writeFade(out, start, twoSteps, "0.5");
    writeFade(out, start, oneStep, "0.7");
    writeFade(out, farEnd, twoSteps, "0.5");
    writeFade(out, nearEnd, oneStep, "0.7");
}

std::string SVGAxisClipRegionRenderer::getChildId(const SVGAxisBase& axis) const {
    return axis.getId() + "clip";
}

void SVGAxisClipRegionRenderer::render(std::ostream& out, const SVGAxisBase& axis) const {
    TransformResult a;
    TransformResult b;
    cornerA->calc(a, axis.getLimit(), axis.getCrossExtent(), 0.0);
    cornerB->calc(b, axis.getLimit(), axis.getCrossExtent(), 0.0);
    // SVGAxisBase passes this same id to its clipped group, so a change to the suffix has to be
    // made in both places.
    out << "<clipPath id=\"" << getChildId(axis) << "\">\n";
    SVGElementWriter::openRect(out, detail::roundCoordinate(a.x), detail::roundCoordinate(a.y),
                               detail::roundCoordinate(b.x), detail::roundCoordinate(b.y))
        .endStartTag();
    out << "</clipPath>\n";
}

}  // namespace kelvor
