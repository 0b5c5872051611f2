/*
 * Draws the legend of a plot as an SVG group and answers clicks on its rows. render() looks up the
 * parent plot, then either replaces the whole group through writeLegend() or, after the update
 * parameter has turned true, sends only clamping classes through sendClampingUpdate(). The two
 * work together through clampingStates, which holds what the last full legend showed, and through
 * element ids built from the wave's index. That same index travels in each row's click command and
 * comes back to action(), which selects the signal's group on the plot.
 */
#include "plot/SVGAxisLabel.hpp"

#include "base/Exception.hpp"
#include "model/CmdParser.hpp"
#include "model/HTMLPathSubscription.hpp"
#include "model/LocalParameters.hpp"
#include "plot/EventHandler.hpp"
#include "plot/SVGData.hpp"
#include "plot/SVGPlotBase.hpp"
#include "plot/SVGWaveBase.hpp"
#include "ui/HTMLIdMap.hpp"
#include "ui/HTMLProperty.hpp"
#include "ui/ResponseChunk.hpp"

#include <boost/lexical_cast.hpp>

#include <cstdio>
#include <sstream>
#include <utility>

namespace kelvor::impl {

namespace {

// Assumed width of one character in pixels. It turns the free room into a name length and the
// longest name back into the frame's width, so both directions must use the same figure.
constexpr double kCharWidth = 7.8;
constexpr int32_t kRowHeight = 18;
// The swatch and margins around a row's name, and the frame below the last row.
constexpr int32_t kRowFurniture = 51;
constexpr int32_t kFrameBelow = 8;
// Lower bound for a name's length, however narrow the plot is. fittedName() subtracts 1 from its
// limit as an unsigned number, so the limit must not reach 0.
constexpr std::size_t kShortestName = 8;

// A name cut to its end, which tells signals apart ("...demods/0/sample R"), when it is longer than allowed.
std::string fittedName(const std::string& name, std::size_t allowed) {
    if (name.size() <= allowed) {
        return name;
    }
    // The ellipsis takes one of the allowed places: with 8 allowed, a name of 12 keeps its last 7,
    // starting at index 5.
    return "\xE2\x80\xA6" + name.substr(name.size() - (allowed - 1));
}

}  // namespace

SVGAxisLabel::SVGAxisLabel(std::string elementId, std::string format, std::string parentElementId,
                           const PageServices& pageServices, EventHandlerBase* panHandler)
    : SVGObject(std::move(elementId), std::move(format), std::move(parentElementId), pageServices,
                panHandler) {
    renderOrder = kRenderOrder;
}

void SVGAxisLabel::init() {
    createLocalParameter(updateParam, "/local/" + getParentId() + "/legend/update", false,
                         &SVGAxisLabel::onChangeUpdate);
}

// Adds to the current offset, so successive moves accumulate. The offset also decides how much
// room names and rows get, so a move can change which rows are shown.
void SVGAxisLabel::moveBy(int32_t dx, int32_t dy) {
    offsetX += dx;
    offsetY += dy;
    markChanged();
}

void SVGAxisLabel::onChangeUpdate(const std::string& /*path*/) {
    // Only a change to true asks for a refresh; a change back to false does nothing.
    if (updateParam->get()) {
        refreshClamping = true;
        markSelfChanged();
    }
}

int32_t SVGAxisLabel::clampingState(const std::string& waveKey) const {
    const std::string path = "/local/" + getParentId() + "/waveclamping" + waveKey;
    HTMLPathSubscription& subscription = pathSubscription();
    // The value is read only for a path that has callbacks; for other paths the state is 0, which
    // clampingClass() maps to "clamping-none".
    return subscription.hasCallbacks(path) ? static_cast<int32_t>(subscription.getInt(path)) : 0;
}

std::string SVGAxisLabel::clampingClass(int32_t state) {
    switch (state) {
    case 1:
        return "clamping-up";
    case 2:
        return "clamping-down";
    case 3:
        return "clamping-both";
    default:
        return "clamping-none";
    }
}

// The plot is looked up by id at each use instead of being kept. The result is null when the id is
// unknown or belongs to another kind of object, so callers must check it.
std::shared_ptr<SVGPlotBase> SVGAxisLabel::findPlot() const {
    return std::dynamic_pointer_cast<SVGPlotBase>(idMap()->get(getParentId()));
}

void SVGAxisLabel::render(ResponseChunk& chunk, ResponseChunkList& /*chunks*/) {
    const auto plot = findPlot();
    if (!plot) {
        return;
    }
    // The short update addresses elements of a legend already in the page, so it is used only at
    // depth 0; at any other depth the full legend is written.
    if (chunk.depth == 0 && refreshClamping) {
        sendClampingUpdate(chunk, *plot);
    } else {
        writeLegend(chunk, *plot);
    }
}

void SVGAxisLabel::writeLegend(ResponseChunk& chunk, SVGPlotBase& plot) {
    SVGData data(chunk, getId(), "replace", false);
    std::ostream& out = data.stream();
    out << "<g id=\"" << getId() << "pan\" transform=\"translate(0,0)\">\n";
    out << "<g transform=\"translate(" << offsetX << "," << offsetY << ")\">\n";
    std::map<std::string, int32_t> states;
    const auto& waves = plot.getWaves();
    const auto& signals = plot.getSignals();
    // Without a selected wave no rows are drawn, but the empty groups are still written and
    // replace the former legend.
    if (const auto selectedIndex = plot.findSelectedWave()) {
        const PathSignalPair selected = waves[*selectedIndex]->getSignal();
        // The legend stays inside the plot area: long names are cut, rows that do not fit are counted.
        const Limit& x = plot.getXLimit();
        const Limit& y = plot.getYLimit();
        // Room left of the plot's right edge after the offset and the row furniture. With the edge
        // at 700 and an offset of 180 this is 700 - 180 - 51 = 469 pixels, or 60 characters at 7.8
        // each.
        const int32_t roomX = x.screenPosition + x.screenSize - offsetX - kRowFurniture;
        const int32_t roomY = y.screenPosition + y.screenSize - offsetY - kFrameBelow;
        const std::size_t allowed = std::max(kShortestName, static_cast<std::size_t>(std::max(roomX, 0) / kCharWidth));
        // At least one row counts as fitting, even when the legend lies below the plot area, so
        // that fittingRows - 1 below cannot wrap.
        const auto fittingRows = static_cast<std::size_t>(std::max(roomY / kRowHeight, 1));
        std::size_t longest = 0;
        std::size_t activeCount = 0;
        for (std::size_t n = 0; n < waves.size() && n < signals.size(); ++n) {
            longest = std::max(longest, std::min(waves[n]->getExportName().size(), allowed));
            activeCount += signals[n].active ? 1 : 0;
        }
        // When not all rows fit, the last place goes to the "+N more" row. With 25 active signals
        // and 19 places, 18 are shown and the last row reads "+7 more".
        const std::size_t shownRows = activeCount > fittingRows ? fittingRows - 1 : activeCount;
        const auto w = static_cast<uint32_t>(static_cast<double>(longest) * kCharWidth);
        std::ostringstream rows;
        int32_t rowCount = 0;
        for (std::size_t n = 0; n < waves.size() && n < signals.size(); ++n) {
            const PlotSignal& entry = signals[n];
            if (!entry.active || static_cast<std::size_t>(rowCount) >= shownRows) {
                continue;
            }
            // The command carries the index n into the plot's signals, not the row number, because
            // inactive signals take up no row.
            const std::string cmd = "sendCommand('" + getId() + "','waveselect'," + std::to_string(n) + ")";
            rows << "<g class=\"legendrow" << (entry.pair == selected ? " active" : "")
                 << "\" transform=\"translate(8," << 22 + kRowHeight * rowCount << ")\">\n";
            rows << "<path class=\"labelBg\" onclick=\"" << cmd << "\" ontouchend=\"" << cmd << "\" d=\"M32 0 l"
                 << w + 6 << " 0 l0 -16 l-" << w + 6 << " 0z\" />";
            const std::string key = entry.pair.toString();
            const int32_t state = clampingState(key);
            states[key] = state;
            // sendClampingUpdate() builds this same id from the wave's index to change the class
            // later, so the two must stay alike.
            rows << "<g id=\"" << getId() << "a" << n << "\" class=\"" << clampingClass(state)
                 << "\" transform=\"translate(0,-9)\">\n"
                 << "<path class=\"arrow-up\" transform=\"translate(0,-6),rotate(180 3 0)\" d=\"M3,0 l-3-4 h6z\"/>"
                 << "<path stroke-linecap=\"square\" d=\"M0,0 h6\"/>"
                 << "<path class=\"arrow-down\" transform=\"translate(0,6),rotate(0)\" d=\"M3,0 l-3-4 h6z\"/>"
                 << "</g>\n";
            rows << "<path class=\"waveColor" << entry.colorIndex << "\" d=\"M13 -1 h15 v-15 h-15z\"/>";
            const std::string name = waves[n]->getExportName();
            const std::string fitted = fittedName(name, allowed);
            rows << "<text x=\"35\" y=\"-4\">" << fitted;
            if (fitted != name) {
                rows << "<title>" << name << "</title>";
            }
            rows << "</text>\n";
            rows << "</g>\n";
            ++rowCount;
        }
        if (shownRows < activeCount) {
            rows << "<g class=\"legendrow\" transform=\"translate(8," << 22 + kRowHeight * rowCount << ")\">"
                 << "<text x=\"35\" y=\"-4\">+" << activeCount - shownRows << " more</text></g>\n";
            ++rowCount;
        }
        // The frame needs the final row count for its height, yet must precede the rows in the
        // output because SVG paints later elements on top. That is why the rows are collected in a
        // buffer first.
        if (rowCount > 0) {
            out << "<rect class=\"eventrect legendrect\" ";
            writeEventAttributes(out, EventHandlerPan(getParentId(), EventHandlerBase::kPlotMask, getId() + "pan"));
            out << " width=\"" << w + kRowFurniture << "\" height=\"" << kRowHeight * rowCount + kFrameBelow
                << "\" />\n";
        }
        out << rows.str();
    }
    out << "</g>\n</g>\n";
    // Replaces the old states as a whole, so signals that no longer have a row leave no entry
    // behind.
    clampingStates = std::move(states);
}

void SVGAxisLabel::sendClampingUpdate(ResponseChunk& chunk, SVGPlotBase& plot) {
    refreshClamping = false;
    const auto& signals = plot.getSignals();
    for (std::size_t t = 0; t < plot.getWaves().size() && t < signals.size(); ++t) {
        const std::string key = signals[t].pair.toString();
        const int32_t state = clampingState(key);
        // A state equal to the one last recorded for the key is skipped; a different one is
        // recorded before it is written.
        if (const auto known = clampingStates.find(key); known != clampingStates.end()) {
            if (known->second == state) {
                continue;
            }
            known->second = state;
        }
        HTMLPropertyAttribute(getId() + "a" + std::to_string(t), "class", clampingClass(state))
            .renderIfChanged(chunk.stream);
    }
}

void SVGAxisLabel::action(CmdParser& command) {
    if (command.format != "waveselect") {
        return;
    }
    if (command.data.empty()) {
        BOOST_THROW_EXCEPTION(QOException("No data for wave selection provided!"));
    }
    // Text that is not a number makes the cast throw, so nothing is selected.
    const auto waveIndex = boost::lexical_cast<uint64_t>(command.data.front());
    const auto plot = findPlot();
    if (!plot) {
        return;
    }
    const auto& signals = plot->getSignals();
    // A sign is accepted, so "-1" reads as the largest index: only the plot's own signals count.
    if (waveIndex >= signals.size()) {
        return;
    }
    const std::string wanted = signals[waveIndex].pair.toString();
    const auto selected = plot->findSelectedWave();
    // Clicking the row that is already selected changes nothing and causes no redraw.
    if (!selected || wanted != plot->getWaves()[*selected]->getSignal().toString()) {
        // The signal's group comes with it: the y axis shows that group's range.
        plot->selectGroup(wanted);
        markChanged();
    }
}

}  // namespace kelvor::impl
