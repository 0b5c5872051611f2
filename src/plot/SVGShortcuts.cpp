/*
 * Draws the list of mouse and keyboard shortcuts as SVG text and handles the command that closes
 * it. The panel's size follows from the character counts in a fixed table, and the same width
 * tells the plot how much room to keep free. The plot's choice between a panel beside its area and
 * a folded one has to be set before a render, which only reads it. Closing does not change the
 * panel itself: the command writes a session value, and whether to draw is read from the session's
 * display settings at the next render.
 */
#include "plot/SVGShortcuts.hpp"

#include "base/Exception.hpp"
#include "model/CmdParser.hpp"
#include "model/HTMLPathSubscription.hpp"
#include "model/Limit.hpp"
#include "model/SessionContext.hpp"
#include "plot/SVGData.hpp"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

namespace kelvor::impl {

namespace {

constexpr const char* kShowPath = "/local/showplotshortcuts";

// A row with an empty second text fills only the left column, and one with both empty leaves a
// blank line.
struct ShortcutRow {
    std::string_view what;
    std::string_view how;
};

// The position matters: the first row is drawn as the heading, and the last is left out of the
// column widths. New shortcuts belong between them, and the array size has to grow with them.
constexpr std::array<ShortcutRow, 10> kRows{{
    {"Shortcuts", ""},
    {"Pan", "Click + Drag"},
    {"X axis zoom in/out", "Mouse wheel"},
    {"Y axis zoom in/out", "Shift + Mouse wheel"},
    {"Zoom in rectangle", "Shift + Click + Drag"},
    {"X axis zoom in rectangle", "Shift + X + Click + Drag"},
    {"Y axis zoom in rectangle", "Shift + Y(Z) + Click + Drag"},
    {"Full scale X, auto scale Y axis", "Double click"},
    {"", ""},
    {"Shortcut help can be enabled / disabled in the Config Tab", ""},
}};

constexpr int32_t kClosedWidth = 16;
constexpr int32_t kShortcutRowHeight = 18;
// Between the plot area's border and the panel.
constexpr int32_t kPanelGap = 8;
// The folded panel's badge and its distance from the plot area, within the plot's top left margin.
constexpr int32_t kBadgeSize = 16;
constexpr int32_t kBadgeGap = 4;

struct ColumnWidths {
    std::size_t first = 1;
    std::size_t second = 1;
};

// The longest texts, in characters. For the present table this gives 31 and 27.
constexpr ColumnWidths columnWidths() {
    ColumnWidths widths;
    // The footnote spans the panel and does not widen it.
    for (std::size_t i = 0; i + 1 < kRows.size(); ++i) {
        widths.first = std::max(widths.first, kRows[i].what.size());
        widths.second = std::max(widths.second, kRows[i].how.size());
    }
    return widths;
}

// Estimates 6.5 pixels a character plus a margin of 10: (31 + 27) * 6.5 = 377, so the panel is 387
// wide.
int32_t openWidth() {
    const ColumnWidths widths = columnWidths();
    return static_cast<int32_t>(static_cast<unsigned>(static_cast<double>(widths.first + widths.second) * 6.5)) +
           10;
}

}  // namespace

// The room is the 387 pixel panel plus the gap of 8, so 395. A plot 1195 wide still keeps 800 and
// reserves it; one 1194 wide would keep 799 and reserves nothing.
int32_t SVGShortcuts::reservedWidth(bool shown, int32_t plotWidth) {
    const int32_t room = openWidth() + kPanelGap;
    return shown && plotWidth - room >= kNarrowestPlotBeside ? room : 0;
}

void SVGShortcuts::placeBeside(bool besideArea) {
    beside = besideArea;
}

SVGShortcuts::SVGShortcuts(std::string elementId, std::string format, std::string parentElementId,
                           const PageServices& pageServices, EventHandlerBase* panHandler, const Limit* x,
                           const Limit* y)
    : SVGObject(std::move(elementId), std::move(format), std::move(parentElementId), pageServices,
                panHandler),
      xLimit(x),
      yLimit(y) {
    renderOrder = kRenderOrder;
}

// Does not look at printing, which render checks on its own.
bool SVGShortcuts::shown() const {
    return page().settings.display.plotShortcuts && !isInactive();
}

void SVGShortcuts::render(ResponseChunk& chunk, ResponseChunkList& /*chunks*/) {
    SVGData data(chunk, getId(), "replace", false);
    std::ostream& out = data.stream();
    const bool show = shown() && !page().settings.display.printing;
    const int32_t w = show ? openWidth() : kClosedWidth;
    const int32_t areaEnd = xLimit->screenPosition + xLimit->screenSize;
    if (show && !beside) {
        // No room beside the area: a badge in the margin left of its top, clear of the overview strip and the
        // y title, the panel under the pointer.
        out << "<g class=\"plothotkeys folded\" transform=\"translate("
            << std::max(xLimit->screenPosition - kBadgeSize - kBadgeGap, 0) << ","
            << std::max(yLimit->screenPosition - kBadgeSize - kBadgeGap, 0) << ")\">\n"
            << "<rect class=\"badge\" x=\"0\" y=\"0\" width=\"" << kBadgeSize << "\" height=\"" << kBadgeSize
            << "\" rx=\"3\" /><text class=\"badge\" x=\"" << kBadgeSize / 2 << "\" y=\"" << kBadgeSize - 4
            << "\" text-anchor=\"middle\">?</text>\n"
            << "<g class=\"panel\" transform=\"translate(0," << kBadgeSize << ")\">";
        renderPanel(out, w);
        out << "</g>\n</g>\n";
        return;
    }
    // A hidden panel still writes its group, only empty, so that the replacement leaves nothing of
    // a panel drawn before. Shown, it starts one gap right of the area.
    out << "<g class=\"plothotkeys" << (show ? " active" : "") << "\" transform=\"translate("
        << (show ? areaEnd + kPanelGap : areaEnd - w) << "," << yLimit->screenPosition << ")\">\n";
    if (show) {
        renderPanel(out, w);
    }
    out << "</g>\n";
}

// Draws from the origin; the caller's group moves the panel to its place, so both layouts share
// this code.
void SVGShortcuts::renderPanel(std::ostream& out, int32_t w) const {
    // The second column starts after the longest first text: 31 * 6.4 is cut to 198, and the
    // margin of 5 makes it 203.
    const auto secondX = static_cast<unsigned>(static_cast<double>(columnWidths().first) * 6.4);
    out << "<rect class=\"bg\" x=\"0\" y=\"0\" width=\"" << w << "\" height=\""
        << kShortcutRowHeight * static_cast<int32_t>(kRows.size()) + 10 << "\" />";
    for (std::size_t i = 0; i < kRows.size(); ++i) {
        const int32_t y = 19 + kShortcutRowHeight * static_cast<int32_t>(i);
        const char* head = i == 0 ? "<text class=\"tlabel\" x=\"" : "<text  x=\"";
        if (!kRows[i].what.empty()) {
            out << head << 5 << "\" y=\"" << y << "\" text-anchor=\"start\">" << kRows[i].what << "</text>";
        }
        if (!kRows[i].how.empty()) {
            out << head << secondX + 5 << "\" y=\"" << y << "\" text-anchor=\"start\">" << kRows[i].how
                << "</text>";
        }
    }
    // The button sends false, which action turns into 0.
    const std::string cmd = "sendCommand('" + getId() + "','toggle',false)";
    out << "<g class=\"toggle\" transform=\"translate(" << w - 20.5 - 5 << "," << 5.5 << ")\">"
        << "<rect class=\"close-btn-bg\" x=\"0\" y=\"0\" width=\"20\" height=\"20\" onclick=\"" << cmd
        << "\" ontouchend=\"" << cmd << "\" />\n"
        << "<path d=\"M0,0 l7,7 M0,7 l7,-7\" transform=\"translate(7,7)\" />\n"
        << "</g>";
}

// Commands other than toggle are ignored, while a toggle without data throws. Only the exact text
// "true" switches the panels on; other text switches them off.
void SVGShortcuts::action(CmdParser& command) {
    if (command.format != "toggle") {
        return;
    }
    if (command.data.empty()) {
        BOOST_THROW_EXCEPTION(QOException("No data for shortcut toggling provided!"));
    }
    HTMLPathSubscription& subscription = pathSubscription();
    // Without callbacks on the path nothing is written.
    if (subscription.hasCallbacks(kShowPath)) {
        subscription.setIfChanged(kShowPath, int64_t{command.data.front() == "true" ? 1 : 0});
    }
}

}  // namespace kelvor::impl
