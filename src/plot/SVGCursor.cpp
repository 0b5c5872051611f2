/*
 * Places, labels and draws the horizontal and vertical measuring cursors of a plot. Drags, page
 * writes and loaded settings mark a cursor as changed; renderCursor() then turns value and drag
 * into a pixel and a displayed value, publishes the position and sends either full markup or only
 * the changed label texts. Cursors come in pairs: the second holds a weak reference to the first
 * and shows the difference between them. It reads what the first computed last, so the first
 * should be rendered before it. The subclasses supply geometry, element ids and parameter folders.
 */
#include "plot/SVGCursor.hpp"

#include "base/Exception.hpp"
#include "model/Limit.hpp"
#include "model/LocalParameters.hpp"
#include "model/SessionContext.hpp"
#include "plot/AxisDrawing.hpp"
#include "plot/EventHandler.hpp"
#include "plot/SVGData.hpp"
#include "plot/SVGElementWriter.hpp"
#include "plot/UnitText.hpp"
#include "ui/DataBlock.hpp"
#include "ui/ResponseChunk.hpp"

#include <boost/property_tree/ptree.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <utility>

namespace kelvor::impl {

namespace {

constexpr int32_t kButtonSize = 31;
// Half of kButtonSize rounded down: an area that starts 15 pixels before the cursor and is 31 wide
// has the cursor on its middle pixel.
constexpr int32_t kHandleMargin = 15;
constexpr int32_t kCursorCharWidth = 8;
constexpr int32_t kLineHeight = 16;

// printf with a decimal count chosen at run time: "<head>%0.<digits>f%s".
std::string formatLine(const std::string& head, int digits, double number, const std::string& unit) {
    // The head becomes part of the format string, so it must not contain a percent sign; the unit
    // is passed as an argument and may. Three digits and the head "X1:" give "X1:%0.3f%s". Output
    // beyond 511 characters is cut off.
    const std::string format = head + "%0." + std::to_string(digits) + "f%s";
    char text[512];
    std::snprintf(text, sizeof text, format.c_str(), number, unit.c_str());
    return text;
}

}  // namespace

// The first cursor of a pair is built with a null partner. The weak reference means that the
// second does not keep the first alive.
SVGCursorBase::SVGCursorBase(std::string elementId, std::string format, std::string parentElementId,
                             const PageServices& pageServices, EventHandlerBase* panHandler, const Limit* x,
                             const Limit* y, uint64_t pairIndex, const std::shared_ptr<SVGCursorBase>& first)
    : SVGObject(std::move(elementId), std::move(format), std::move(parentElementId), pageServices,
                panHandler),
      partner(first),
      positionParam(std::make_shared<LocalParameterDouble>(pageServices, 0.0, false)),
      deltaParam(std::make_shared<LocalParameterDouble>(pageServices, 0.0, false)),
      xLimit(x),
      yLimit(y),
      cursorIndex(pairIndex) {
    renderOrder = kRenderOrder;
}

// The distances replace pending ones and do not add up. During a live drag value stays as it was,
// so each distance counts from where the drag began. Setting placed stops updateValues() from
// choosing a start position.
void SVGCursorBase::moveBy(int32_t dx, int32_t dy, bool liveDrag) {
    dragX = dx;
    dragY = dy;
    live = liveDrag;
    moved = true;
    placed = true;
    markChanged();
}

void SVGCursorBase::followPartner(int32_t dx, int32_t dy, bool liveDrag) {
    const bool alongX = valueAlongX();
    // Only the second cursor has a partner, so on the first this does nothing. A drag purely along
    // the line changes no value and needs no new text.
    if (!partner.lock() || (alongX ? dx : dy) == 0) {
        return;
    }
    // In the other modes the cursor stays where it is but is still marked as changed, because its
    // label shows the difference to the partner that moved.
    if (mode == 2) {
        // Only the value-axis part of the drag carries the second cursor along.
        dragX = alongX ? dx : 0;
        dragY = alongX ? 0 : dy;
        placed = true;
    }
    live = liveDrag;
    markChanged();
}

void SVGCursorBase::onChangePosition(const std::string& /*path*/) {
    const double written = positionParam->get();
    // renderCursor() writes value to this same parameter; the comparison keeps that write from
    // marking the cursor as changed again. A NaN on either side counts as a change.
    if (written != value || std::isnan(written) || std::isnan(value)) {
        value = written;
        placed = true;
        markChanged();
    }
}

void SVGCursorBase::moveTo(double newValue) {
    // Only the parameter is written; value follows when onChangePosition() is called for it.
    positionParam->setIfChanged(newValue);
}

void SVGCursorBase::startAt(double startValue) {
    // value is set before the parameter, so the callback sees no difference and placed stays
    // false. A start value outside the window can therefore still be replaced by updateValues().
    value = startValue;
    positionParam->set(startValue);
}

double SVGCursorBase::getPosition() const {
    return positionParam->get();
}

// Works in mapped units, which are exponents on a log axis, and converts back at the end. For a
// linear window from 0 to 10 on 500 pixels one pixel is 0.02, so the value 3 with an offset of 50
// pixels becomes 4 at pixel 200.
void SVGCursorBase::updateValues() {
    const Limit& limit = valueLimit();
    const double range = limit.secureMappedRange();
    const double start = limit.secureMappedStart();
    const double pixels = limit.screenSize;
    const int32_t offset = valueOffset();
    // A plot without a size yet gives 0 here instead of a division by zero; toPixel guards against
    // an empty range in the same way.
    const double perPixel = pixels > 0.0 ? range / pixels : 0.0;
    // Pixels from outside (a value written from the page) are clamped as every coordinate is.
    const auto toPixel = [&](double mapped) {
        return range != 0.0 ? detail::roundCoordinate((mapped - start) * pixels / range) : 0;
    };
    const auto shown = [&](int32_t p) { return std::max(std::min(p, limit.screenSize), 0); };

    double mapped = limit.mapClampMin(value) + offset * perPixel;
    int32_t p = toPixel(mapped);
    int32_t c = shown(p);
    const bool windowShown = limit.screenSize > 0 && std::isfinite(range) && range != 0.0;
    // placed is not set here, so a cursor nobody has touched is placed again whenever a new window
    // leaves it outside. Further indexes share the second start fraction.
    if (!placed && p != c && windowShown) {
        // The value 0 a cursor starts with lies outside most windows (and a log axis shows it at its floor).
        mapped = start + kStartFractions[std::min<uint64_t>(cursorIndex, 1)] * range;
        p = toPixel(mapped);
        c = shown(p);
    } else if (p != c && (offset != 0 || moved)) {
        // A drag starts from where the cursor is shown.
        mapped = offset * perPixel + (c * perPixel + start);
        p = toPixel(mapped);
        c = shown(p);
    }
    valueUndefined = std::isnan(mapped);
    screenPos = p;
    shownPos = c;
    // While live, value is left alone, since the next drag distance is applied to it again; only
    // displayValue follows the pointer. A mapped 3 on a log axis gives 1000. On a dB axis a mapped
    // 20 is stored as 10, or as 100 for power, but displayed as 20.
    switch (limit.mapping) {
    case mappingLinear:
        if (!live) {
            value = mapped;
        }
        displayValue = mapped;
        break;
    case mappingLog:
        if (!live) {
            value = std::pow(10.0, mapped);
        }
        displayValue = std::pow(10.0, mapped);
        break;
    case mappingDb:
        if (!live) {
            value = std::pow(10.0, mapped / (limit.powerCalculation ? 10.0 : 20.0));
        }
        displayValue = mapped;
        break;
    default:
        BOOST_THROW_EXCEPTION(QOException("Illegal mapping value."));
    }
}

void SVGCursorBase::registerParameters(const std::string& basePath, const char* axisFolder) {
    const std::string folder = basePath + "/" + axisFolder + "/";
    // For the folder "vert" and index 0 the path ends in /vert/0. The position has a callback, so
    // page writes move the cursor; the delta below is registered without one.
    addLocalParameter(positionParam, folder + std::to_string(cursorIndex), &SVGCursorBase::onChangePosition);
    if (partner.lock()) {
        addLocalParameter(deltaParam, folder + "delta");
        registerRatio(basePath);
    }
}

std::vector<std::string> SVGCursorBase::labelLines(char axisLetter) {
    const Limit& limit = valueLimit();
    const std::string unit = limit.getDbUnit();
    // prefix and factor are assigned again for the second line, so they are copies and not const.
    auto [prefix, factor] = limit.getUnitPrefix(displayValue);
    int digits = limit.getPrecision(displayValue);
    std::vector<std::string> lines;
    lines.push_back(formatLine(std::string(1, axisLetter) + std::to_string(cursorIndex + 1) + ":&#8201;", digits,
                               displayValue * factor, formatPrefixedUnit(prefix, unit, false)));
    const auto first = partner.lock();
    if (!first) {
        return lines;
    }
    const double difference = displayValue - first->displayValue;
    // The parameter gets the difference of the stored values, the label that of the displayed
    // ones. On an amplitude dB axis, 10 and 100 are displayed as 20 and 40: the label shows 20
    // while the parameter gets 90. During a live drag the stored values do not change.
    deltaParam->setIfChanged(value - first->value);
    publishRatio(first->value);
    // On a log axis the second cursor's own value picks the prefix and precision. If 1001 is shown
    // in thousands, a difference of 1 appears as 0.001 with that same prefix.
    const double shownBy = limit.mapping == mappingLog ? displayValue : difference;
    std::tie(prefix, factor) = limit.getUnitPrefix(shownBy);
    digits = limit.getPrecision(shownBy);
    lines.push_back(formatLine("&#916;&#8201;=&#8201;", digits, factor * difference,
                               formatPrefixedUnit(prefix, unit, false)));
    return lines;
}

void SVGCursorBase::renderCursor(ResponseChunk& chunk, char axisLetter, const char* textSuffix) {
    // Has to come first: the published position, the label lines and the markup all use what it
    // computes.
    updateValues();
    positionParam->setIfChanged(value);
    if (mode == 0) {
        // A replace with no content empties the cursor's element on the page.
        SVGData hidden(chunk, getId(), "replace", false);
        return;
    }
    const std::vector<std::string> lines = labelLines(axisLetter);
    // A different number of lines needs new text elements, so it takes the full markup path, as
    // does the first render, when shownLines is still empty.
    if (live && lines.size() == shownLines.size()) {
        // The page moves the dragged lines itself; of the text it gets only what changed, as plain text.
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (lines[i] != shownLines[i]) {
                // The id must match the one writeHandle() gives the text element, so textSuffix
                // has to agree with the text id passed in writeMarkup().
                DataBlock text(chunk, getId() + textSuffix + std::to_string(i), "text_content", false);
                chunk.stream << lines[i];
            }
        }
    } else {
        SVGData data(chunk, getId(), "replace", false);
        writeMarkup(data.stream(), lines);
    }
    live = false;
    shownLines = lines;
    // The drag is used up. If it stayed, the next render would add it once more to a value that
    // already contains it.
    dragX = 0;
    dragY = 0;
    moved = false;
}

SVGCursorBase::Geometry SVGCursorBase::placeLabel(const std::vector<std::string>& lines, int32_t handleDrag,
                                                  int32_t handleExtent) {
    handlePos += handleDrag;
    // Lets the handle's middle run from one end of the line to the other: for an extent of 500 its
    // start stays between -15 and 485. The inner maximum keeps the upper bound from falling below
    // the lower one, which std::clamp requires.
    handlePos = std::clamp(handlePos, -kHandleMargin, std::max(-kHandleMargin, handleExtent - kHandleMargin));
    std::size_t longest = 0;
    for (const auto& line : lines) {
        // An entity such as &#8201; takes seven characters in the markup but one on the screen, so
        // the plain string length would make the label too wide.
        longest = std::max(longest, decodeNumericEntities(line));
    }
    // Twelve characters on two lines give a box of 96 by 32. The label's x and y are left at 0 for
    // the caller to fill in.
    return Geometry{handlePos, 0, 0, kCursorCharWidth * static_cast<int32_t>(longest),
                    kLineHeight * static_cast<int32_t>(lines.size())};
}

// Lists the groups the page shifts during a drag. The first cursor in mode 2 adds two groups of
// its partner, those that move along the value axis, which matches what followPartner() applies to
// the second cursor.
std::pair<std::string, std::string> SVGCursorBase::dragPanId(const std::string& partnerFirst,
                                                             const std::string& partnerSecond) const {
    std::string panId = groupIds[1] + "," + groupIds[2] + "," + groupIds[0];
    if (partner.lock() || mode != 2) {
        return {panId, ""};
    }
    return {panId + "," + partnerFirst + "," + partnerSecond, " dominant"};
}

void SVGCursorBase::writeHandle(std::ostream& out, const std::string& boxId, int32_t boxX, int32_t boxY,
                                const std::string& areaId, int32_t areaX, int32_t areaY, const std::string& panId,
                                const Geometry& geometry, const std::vector<std::string>& lines,
                                const std::string& textId, const char* textIndent) const {
    // Two nested groups let the page shift the handle separately in x and y. Both start at zero
    // because the coordinates inside are already final.
    SVGElementWriter outer(out, true);
    outer.addAttribute("id", groupIds[1]).addTranslate(0, 0).endStartTag();
    SVGElementWriter inner(out, true);
    inner.addAttribute("id", groupIds[2]).addTranslate(0, 0).endStartTag();
    out << "<rect class=\"dragbox\" id=\"" << boxId << "\" x=\"" << boxX << "\" y=\"" << boxY
        << "\" width=\"20\" height=\"20\" />\n";
    out << "<rect class=\"receiveevents eventsonly livepan\" id=\"" << areaId << "\" x=\"" << areaX << "\" y=\""
        << areaY << "\" width=\"" << kButtonSize << "\" height=\"" << kButtonSize << "\"";
    // The area's tag is still open at this point, so the event attributes have to be written
    // before the closing characters.
    writeEventAttributes(out, EventHandlerPan(getParentId(), EventHandlerBase::kPlotMask, panId));
    out << " />\n";
    out << "<rect class=\"svg-innerBg label-bg\" x=\"" << geometry.labelX << "\" y=\"" << geometry.labelY
        << "\" width=\"" << geometry.labelWidth << "\" height=\"" << geometry.labelHeight << "\" />\n";
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // The text baseline lies 13 pixels below the top of its line: a label at 100 has its texts
        // at 113 and 129.
        out << textIndent << "<text class=\"label\" id=\"" << textId << i << "\" x=\"" << geometry.labelX + 3
            << "\" y=\"" << geometry.labelY + 13 + kLineHeight * static_cast<int32_t>(i)
            << "\" text-anchor=\"start\" font-size=\"10pt\">" << lines[i] << "</text>\n";
    }
}

void SVGCursorBase::writeLine(std::ostream& out, const std::string& suffix, int32_t extent, int32_t x1, int32_t y1,
                              int32_t x2, int32_t y2) const {
    const int32_t p = screenPos;
    // Up to one plot size beyond the area on the screen; a saved figure shows only what lies on it.
    const bool drawn = !valueUndefined && (exporting() ? p >= 0 && p <= extent : p >= -extent && p <= 2 * extent);
    if (!drawn) {
        return;
    }
    out << "<g id=\"" << groupIds[0] << "\" transform=\"translate(0,0)\">\n";
    out << "<polyline class=\"cursor-line" << suffix << "\" points=\"" << x1 << "," << y1 << "," << x2 << "," << y2
        << "\"/>\n";
    out << "</g>\n";
}

bool SVGCursorBase::exporting() const {
    return page().settings.display.printing;
}

void SVGCursorBase::save(boost::property_tree::ptree& tree) {
    // The separator is given explicitly, so dots in the key split it into nested nodes; load()
    // must build the path in the same way.
    tree.put(boost::property_tree::ptree::path_type(settingsKey() + std::to_string(cursorIndex), '.'),
             positionParam->get());
}

void SVGCursorBase::load(const boost::property_tree::ptree& tree, int32_t /*version*/) {
    const auto stored = tree.get_optional<double>(
        boost::property_tree::ptree::path_type(settingsKey() + std::to_string(cursorIndex), '.'));
    // Settings without this key leave the position as it is. A stored one goes through the
    // parameter, so onChangePosition() treats it like a page write and marks it as placed.
    if (stored) {
        positionParam->setIfChanged(*stored);
    }
}

namespace {

// The label's vertical place kept inside the plot area with a one-pixel margin.
int32_t keepInside(int32_t labelY, int32_t labelHeight, const Limit& y) {
    // For an area from 20 to 320 and a height of 32, a label at 10 moves to 21 and one at 300 to
    // 287. The top is checked first, so it wins when both edges are crossed.
    if (labelY < y.screenPosition) {
        return y.screenPosition + 1;
    }
    if (labelY + labelHeight > y.screenPosition + y.screenSize) {
        return y.screenPosition + y.screenSize - labelHeight - 1;
    }
    return labelY;
}

}  // namespace

SVGHCursor::SVGHCursor(std::string elementId, std::string format, std::string parentElementId,
                       const PageServices& pageServices, EventHandlerBase* panHandler, const Limit* x,
                       const Limit* y, uint64_t pairIndex, const std::shared_ptr<SVGCursorBase>& first)
    : SVGCursorBase(std::move(elementId), std::move(format), std::move(parentElementId), pageServices,
                    panHandler, x, y, pairIndex, first),
      ratioParam(std::make_shared<LocalParameterDouble>(pageServices, 0.0, false)) {
    // The line's group comes first, then the handle's x and y groups; writeLine(), writeHandle()
    // and dragPanId() rely on this order. The ids must be filled in before they are copied to the
    // first cursor below.
    groupIds = {getId() + "y", getId() + "hx", getId() + "hy"};
    addPanId(groupIds[0]);
    addPanId(groupIds[1]);
    if (auto* pairFirst = dynamic_cast<SVGHCursor*>(first.get())) {
        pairFirst->partnerGroupIds = groupIds;
    }
}

void SVGHCursor::registerPaths(const std::string& basePath) {
    registerParameters(basePath, "horiz");
}

void SVGHCursor::registerRatio(const std::string& basePath) {
    addLocalParameter(ratioParam, basePath + "/horiz/ratio");
}

void SVGHCursor::publishRatio(double partnerValue) {
    // Formed from the stored values, so 6 against 3 gives 2 on a dB axis as well. A partner at 0
    // gives NaN instead of a division by zero.
    ratioParam->setIfChanged(partnerValue == 0.0 ? std::numeric_limits<double>::quiet_NaN()
                                                 : value / partnerValue);
}

void SVGHCursor::render(ResponseChunk& chunk, ResponseChunkList& /*chunks*/) {
    renderCursor(chunk, 'Y', "ht");
}

void SVGHCursor::writeMarkup(std::ostream& out, const std::vector<std::string>& lines) {
    const int32_t x0 = xLimit->screenPosition;
    const int32_t xs = xLimit->screenSize;
    const int32_t y0 = yLimit->screenPosition;
    const int32_t ys = yLimit->screenSize;
    const int32_t p = screenPos;
    const int32_t c = shownPos;
    Geometry geometry = placeLabel(lines, dragX, xs);
    const int32_t h = geometry.handle;
    geometry.labelX = x0 + h + kButtonSize + 2;
    // A label that would cross the right edge moves to the other side of the handle. With x0 at 0,
    // a handle at 400, a width of 96 and a plot of 500, it goes from 433 to 302 and ends two
    // pixels before the handle.
    if (geometry.labelX + geometry.labelWidth > x0 + xs) {
        geometry.labelX = geometry.labelX - 4 - geometry.labelWidth - kButtonSize;
    }
    geometry.labelY = keepInside(y0 + ys - c - kHandleMargin, geometry.labelHeight, *yLimit);
    const auto [panId, suffix] = dragPanId(partnerGroupIds[2], partnerGroupIds[0]);
    // Screen y grows downwards while the cursor's pixels count up from the bottom, hence the
    // subtraction. The line uses p and may leave the plot area; the handle uses the clamped c and
    // stays within reach at the edge.
    writeLine(out, suffix, ys, x0, y0 + ys - p, x0 + xs, y0 + ys - p);
    writeHandle(out, getId() + "hbox", x0 + (kButtonSize - 20) / 2 + h, y0 + ys - 10 - c, getId() + "h", x0 + h,
                y0 + ys - kHandleMargin - c, panId, geometry, lines, getId() + "ht", "");
}

SVGVCursor::SVGVCursor(std::string elementId, std::string format, std::string parentElementId,
                       const PageServices& pageServices, EventHandlerBase* panHandler, const Limit* x,
                       const Limit* y, uint64_t pairIndex, const std::shared_ptr<SVGCursorBase>& first)
    : SVGCursorBase(std::move(elementId), std::move(format), std::move(parentElementId), pageServices,
                    panHandler, x, y, pairIndex, first) {
    groupIds = {getId() + "x", getId() + "hx", getId() + "hy"};
    addPanId(groupIds[0]);
    addPanId(groupIds[1]);
    // The cast gives null both for a missing partner and for a cursor of the other direction, so
    // nothing is copied then.
    if (auto* pairFirst = dynamic_cast<SVGVCursor*>(first.get())) {
        pairFirst->partnerGroupIds = groupIds;
    }
}

void SVGVCursor::registerPaths(const std::string& basePath) {
    registerParameters(basePath, "vert");
}

void SVGVCursor::render(ResponseChunk& chunk, ResponseChunkList& /*chunks*/) {
    renderCursor(chunk, 'X', "vt");
}

void SVGVCursor::writeMarkup(std::ostream& out, const std::vector<std::string>& lines) {
    const int32_t x0 = xLimit->screenPosition;
    const int32_t xs = xLimit->screenSize;
    const int32_t y0 = yLimit->screenPosition;
    const int32_t ys = yLimit->screenSize;
    const int32_t p = screenPos;
    const int32_t c = shownPos;
    Geometry geometry = placeLabel(lines, dragY, ys);
    const int32_t h = geometry.handle;
    geometry.labelX = x0 + c + kHandleMargin + 2;
    // Tests p rather than c, so a cursor beyond the right edge also gets its label on the left. At
    // 450 of 500 with a width of 96 the label moves from 467 to 336, ending just before the
    // handle, which starts at 435.
    if (p > xs - geometry.labelWidth - kHandleMargin - 2) {
        geometry.labelX = geometry.labelX - 4 - geometry.labelWidth - kButtonSize;
    }
    // Here the handle slides vertically, so the label follows its height and not the cursor value.
    geometry.labelY = keepInside(y0 + h, geometry.labelHeight, *yLimit);
    const auto [panId, suffix] = dragPanId(partnerGroupIds[1], partnerGroupIds[0]);
    writeLine(out, suffix, xs, x0 + p, y0, x0 + p, y0 + ys);
    writeHandle(out, getId() + "vbox", x0 + c - 10, y0 + (kButtonSize - 20) / 2 + h, getId() + "v", x0 + c - kHandleMargin,
                y0 + h, panId, geometry, lines, getId() + "vt", "      ");
}

}  // namespace kelvor::impl
