/*
 * Draws a plot's bar buttons as SVG and reports their parameter values to the page. The plot calls
 * renderAt() with a place, where a drawing button opens a translated group and writes a click
 * area, its icon and whatever else its kind needs. render() is the other path: it writes no
 * markup, just the value of the first registered path. Clicks are handled by page scripts, which
 * receive ids, paths and values as text in the handler attributes. Icon addresses take in the
 * theme and revision at the moment of drawing.
 */
#include "plot/SVGButton.hpp"

#include "model/HTMLPathSubscription.hpp"
#include "model/SessionContext.hpp"
#include "plot/SVGElementWriter.hpp"
#include "ui/ResponseChunk.hpp"
#include "ui/UpdateFragment.hpp"

#include <utility>

namespace kelvor::detail {

namespace {

constexpr const char* kRevisionPath = "/local/webserver/revision";
constexpr int32_t kDarkTheme = 1;

// The search resumes behind the inserted text, so a replacement that contains the searched text is
// not replaced again: "a" by "aa" turns "bab" into "baab" and stops. The searched text must not be
// empty.
std::string replaceAll(std::string text, const std::string& what, const std::string& with) {
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size())) {
        text.replace(at, what.size(), with);
    }
    return text;
}

}  // namespace

SVGButtonBase::SVGButtonBase(std::string elementId, std::string format, std::string parentElementId,
                             const PageServices& pageServices, int32_t edge)
    : HTMLObjectBase(std::move(elementId), std::move(format), std::move(parentElementId), pageServices),
      size(edge) {}

// A button without a path has no value to send, and a chunk of nonzero depth gets nothing either.
// The value goes into a newly added chunk, not into the one passed in.
void SVGButtonBase::render(ResponseChunk& chunk, ResponseChunkList& chunks) {
    if (getPaths().empty() || chunk.depth != 0) {
        return;
    }
    ResponseChunk& own = chunks.addChunk();
    writeUpdateFragment(own.stream, getId(), getTypeName(), pathSubscription().getString(getPaths().front()));
}

std::string SVGButtonBase::themeName() const {
    // Every theme number other than kDarkTheme gives the light icons.
    const bool dark = page().settings.display.screenTheme() == kDarkTheme;
    return dark ? "dark" : "light";
}

std::string SVGButtonBase::revision() const {
    // A session without the revision parameter (a bare plot) loads the icons without a query.
    HTMLPathSubscription& subscription = pathSubscription();
    return subscription.hasCallbacks(kRevisionPath) ? subscription.getString(kRevisionPath) : std::string();
}

// With the dark theme and the name "auto" this gives icons/plot/btn_plt_dark_auto_out.svg?
// followed by the revision. An empty revision leaves the question mark at the end, which is just
// an empty query.
std::string SVGButtonBase::iconAddress(const std::string& name) const {
    return "icons/plot/btn_plt_" + themeName() + "_" + name + "_out.svg?" + revision();
}

void SVGButtonBase::writeClickArea(std::ostream& out, const std::string& script) const {
    SVGElementWriter::openRect(out, 0, 0, size, size)
        .addAttribute("class", "navbtn")
        .addAttribute("onclick", script)
        .addAttribute("ontouchstart", script)
        .addAttribute("ontouchend", script)
        .endStartTag();
}

void SVGButtonBase::writeIcon(std::ostream& out, int32_t edge, const std::string& address) {
    out << "<image class=\"navbtn-image\" x=\"0\" y=\"0\" width=\"" << edge << "px\" height=\"" << edge
        << "px\" xlink:href=\"" << address << "\" />";
}

SVGPushButton::SVGPushButton(std::string elementId, std::string format, std::string parentElementId,
                             const PageServices& pageServices, int32_t edge, std::string iconName,
                             const std::string& parameterPath)
    : SVGButtonBase(std::move(elementId), std::move(format), std::move(parentElementId), pageServices, edge),
      name(std::move(iconName)) {
    // renderAt() reads getPaths().front() without a check, so the path has to be added before the
    // button is first drawn.
    addPath(parameterPath);
}

void SVGPushButton::renderAt(std::ostream& out, int32_t x, int32_t y) {
    SVGElementWriter group(out, true);
    group.addTranslate(x, y).endStartTag();
    writeClickArea(out, "navBtn.push.handle(evt, '" + getId() + "', '" + getPaths().front() + "')");
    // SVG paints in document order, so the icon has to follow the click area to lie on top of it.
    writeIcon(out, size, iconAddress(name));
}

SVGMutiStateButton::SVGMutiStateButton(std::string elementId, std::string format, std::string parentElementId,
                                       const PageServices& pageServices, int32_t edge,
                                       std::vector<int32_t> stateValues, std::string iconName,
                                       std::string axisName, const std::string& parameterPath)
    : SVGButtonBase(std::move(elementId), std::move(format), std::move(parentElementId), pageServices, edge),
      states(std::move(stateValues)),
      axis(std::move(axisName)),
      name(std::move(iconName)) {
    addPath(parameterPath);
}

void SVGMutiStateButton::renderAt(std::ostream& out, int32_t x, int32_t y) {
    const std::string& path = getPaths().front();
    // The step from one menu entry to the next, with a gap of two pixels. For a size of 30 the
    // menu runs right in steps of 32 for "y", up in steps of -32 for "x", and down otherwise.
    int32_t stepX = 0;
    int32_t stepY = size + 2;
    if (axis == "y") {
        stepX = size + 2;
        stepY = 0;
    } else if (axis == "x") {
        stepY = -(size + 2);
    }
    // The marker $sel$ stays in the template because the page gets the template too, in qo:image.
    // The axis is part of the file name for the cursor mode icons alone.
    const std::string iconTemplate = "icons/plot/btn_plt_" + themeName() + "_multi_" + name +
                                     (name == "cursormode" ? axis : std::string()) + "$sel$_out.svg?" + revision();
    // Icon files count from 1 while states count from 0, so state 0 loads the icon numbered 1.
    const auto icon = [&](int64_t state) { return replaceAll(iconTemplate, "$sel$", std::to_string(state + 1)); };

    SVGElementWriter group(out, true);
    group.addTranslate(x, y).addAttribute("class", "plotbtns").endStartTag();
    {
        SVGElementWriter toggle = SVGElementWriter::openRect(out, 0, 0, size, size);
        toggle.addAttribute("id", getId()).addAttribute("class", "dropdown_toggle navbtn");
        // With fewer than two states there is nothing to choose: the toggle gets no handlers, and
        // the arrow and menu below are left out.
        if (states.size() < 2) {
            toggle.addAttribute("readonly", "readonly");
        } else {
            const std::string script = "navBtn.multi.handle(evt)";
            toggle.addAttribute("onclick", script).addAttribute("ontouchstart", script).addAttribute("ontouchend",
                                                                                                   script);
        }
        toggle.endStartTag();
    }
    out << "<image class=\"navbtn-image\" xmlns:qo=\"" << kQoNamespace << "\" xlink:href=\""
        << icon(pathSubscription().getInt(path)) << "\" x=\"0\" y=\"0\" width=\"" << size << "px\" height=\""
        << size << "px\" qo:image=\"" << iconTemplate << "\" />";
    if (states.size() < 2) {
        return;
    }
    // Unrotated, the triangle points right, the way the "y" menu opens. The turn by -90 degrees
    // about its left edge makes it point up.
    out << "<path class=\"multi-arrow\" transform=\"translate(" << size - 6 << ",4),rotate("
        << (axis == "y" ? 0 : -90) << " 0 3)\" d=\"M3,3 l-3-3 v6 z\"/>";
    SVGElementWriter menu(out, true);
    // The group is moved by one step already, so entry 0 lies beside the toggle and not on it. It
    // is written hidden.
    menu.addAttribute("class", "dropdown-menu-cont").addTranslate(stepX, stepY).addAttribute("display", "none");
    menu.endStartTag();
    for (std::size_t i = 0; i < states.size(); ++i) {
        const double entryX = static_cast<double>(i) * stepX;
        const double entryY = static_cast<double>(i) * stepY;
        // openRect() takes two corners, not a width and height, hence the size added to the
        // entry's origin. A click passes on states[i], whereas the entry's icon goes by its
        // position i.
        SVGElementWriter::openRect(out, entryX, entryY, entryX + size, entryY + size)
            .addAttribute("class", "navbtn dropdown-menu")
            .addAttribute("onclick", "navBtn.multi.onMenuClick(evt, '" + getId() + "', '" + path + "', " +
                                         std::to_string(states[i]) + ")")
            .endStartTag();
        out << "<image class=\"navbtn-image\" xlink:href=\"" << icon(static_cast<int64_t>(i)) << "\" x=\""
            << entryX << "\" y=\"" << entryY << "\" width=\"" << size << "px\" height=\"" << size << "px\"/>";
    }
}

// No path is added here, so such a button has no value of its own to report.
SVGPushButtonJS::SVGPushButtonJS(std::string elementId, std::string format, std::string parentElementId,
                                 const PageServices& pageServices, int32_t edge, std::string buttonName)
    : SVGButtonBase(std::move(elementId), std::move(format), std::move(parentElementId), pageServices, edge),
      name(std::move(buttonName)) {}

void SVGPushButtonJS::renderAt(std::ostream& out, int32_t x, int32_t y) {
    const bool saveButton = name.starts_with("save");
    SVGElementWriter group(out, true);
    group.addAttribute("class", saveButton ? "savebtn-cont" : "").addTranslate(x, y).endStartTag();
    // The script gets the parent's id, not the button's, because the action concerns the plot as a
    // whole.
    writeClickArea(out, "navBtn.pushjs.handle(evt, '" + getParentId() + "', '" + name + "')");
    const std::string address = iconAddress(name);
    writeIcon(out, size, address);
    if (!saveButton) {
        return;
    }
    // Of the save buttons, "savefigure" alone delivers SVG; every other name that starts with
    // "save" is offered as a text file.
    const bool figure = name == "savefigure";
    const std::string mime = figure ? "image/svg+xml" : "application/txt";
    const std::string extension = figure ? "svg" : "txt";
    // This handler sits on an HTML image, where the argument is called event; the SVG handler
    // above uses evt. The single quotes matter, as the script is put into double-quoted
    // attributes.
    const std::string dragScript = "navBtn.pushjs.handle(event, '" + getParentId() + "', '" + name + "')";
    // The data-downloadurl value has three parts split by colons: type, file name and address. For
    // parent "p3" and "savefigure" the first two are image/svg+xml and
    // plot_meas_p3_qoTimestamp_.svg. The _qo markers are written out literally here, and &#38;
    // keeps the ampersands valid in XML.
    out << "<foreignObject class=\"navbtn-dragoutcont\" x=\"-1\" y=\"-1\" width=\"" << size + 1 << "\" height=\""
        << size + 1 << "\">"
        << "<img xmlns=\"http://www.w3.org/1999/xhtml\" src=\"" << address << "\" class=\"dragout\" data-downloadurl=\""
        << mime << ":plot_meas_" << getParentId() << "_qoTimestamp_." << extension
        << ":_qoBaseURL_/download?action=" << name << "&#38;id=" << getParentId()
        << "&#38;qoSessionId=_qoSessionId_\" onclick=\"" << dragScript << "\" ontouchstart=\"" << dragScript
        << "\" ontouchend=\"" << dragScript << "\" draggable=\"true\" width=\"100%\" height=\"auto\">"
        << "</img></foreignObject>";
}

}  // namespace kelvor::detail
