/*
 * Links a wave to the session's local parameters and publishes its math results as text. init
 * binds the parameters; from then on their change handlers either adjust the processor and mark
 * the wave for redrawing, or only rewrite the published texts. Which results the processor
 * computes follows from the paths that have listeners, gathered in withWaveSettings, so a changed
 * set of listeners takes effect only when the settings are passed on again. Values go out through
 * publishMathValue, which derives the unit from the key and the plot's axes. The derived class
 * supplies the processor and the reaction to a unit change.
 */
#include "wave/SVGWaveMathBase.hpp"

#include "base/FormatDouble.hpp"
#include "base/Logging.hpp"
#include "model/HTMLPathSubscription.hpp"
#include "model/LocalParameters.hpp"
#include "model/ReplaceParams.hpp"
#include "model/SessionContext.hpp"
#include "model/SignalProps.hpp"
#include "model/UnitCalculator.hpp"
#include "node/PathIndex.hpp"
#include "plot/SVGPlotBase.hpp"
#include "plot/UnitText.hpp"
#include "wave/DataProcessorBase.hpp"
#include "wave/MathProperties.hpp"
#include "wave/MathValues.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <exception>
#include <utility>
#include <vector>

namespace kelvor {

namespace {

constexpr int kMathPrecision = 9;
// The colour of a signal that no wave draws.
constexpr const char* kNoColour = "transparent";

// NaN on either side counts as a move, even from NaN to NaN, because two NaNs cannot be compared
// for equality.
bool positionChanged(double stored, double next) {
    return std::isnan(stored) || std::isnan(next) || stored != next;
}

}  // namespace

// The parameters are created here without a path; init gives them theirs. The processor belongs to
// the derived class, so getProcessor must not be called from this constructor or the destructor.
SVGWaveMathBase::SVGWaveMathBase(const std::string& waveId, SVGPlotBase& ownerPlot, PathSignalPair waveSignal)
    : SVGWaveBase(waveId, "svg", ownerPlot.getId(), ownerPlot.page(), ownerPlot.getEventHandler()),
      plot(ownerPlot),
      signal(std::move(waveSignal)),
      unitChange(std::make_shared<LocalParameterBool>(page())),
      vertCursor0(std::make_shared<LocalParameterDouble>(page())),
      vertCursor1(std::make_shared<LocalParameterDouble>(page())),
      horizCursor0(std::make_shared<LocalParameterDouble>(page())),
      horizCursor1(std::make_shared<LocalParameterDouble>(page())),
      mathUpdate(std::make_shared<LocalParameterBool>(page())),
      siUnits(std::make_shared<LocalParameterBool>(page())),
      csvDelimiter(std::make_shared<LocalParameterString>(page(), ",")),
      clamping(std::make_shared<LocalParameterInt>(page())),
      legendUpdate(std::make_shared<LocalParameterBool>(page())),
      htmlColor(std::make_shared<LocalParameterString>(page(), kNoColour)) {}

// A wave that was never initialised has no colour path and skips the reset. The table is read
// first, so a colour that is already transparent is not written again. Exceptions are caught here
// because one that leaves a destructor ends the program.
SVGWaveMathBase::~SVGWaveMathBase() {
    try {
        const std::vector<std::string>& colourPaths = htmlColor->getPaths();
        if (!colourPaths.empty() && pathSubscription().getString(colourPaths.front()) != kNoColour) {
            htmlColor->set(kNoColour);
        }
    } catch (const std::exception& error) {
        QO_LOG(logging::warning) << "Wave colour not reset: " << error.what();
    }
}

// The signal part is left blank so that the lookup concerns the node as a whole and not one of its
// signals.
std::string SVGWaveMathBase::getDisplayName() const {
    const OptionalService<SignalProps>& props = page().rules.signalProps;
    const std::string display = props ? props->getProperty(PathSignalPair(signal.path, ""), "display") : "";
    return display.empty() ? signal.path : display;
}

// Falls back in steps: tree name, display name, then the raw signal name, which is also the answer
// when there is no property service.
std::string SVGWaveMathBase::getLegendLabel() const {
    const OptionalService<SignalProps>& props = page().rules.signalProps;
    if (!props) {
        return signal.signal;
    }
    const std::string& tree = props->getProperty(signal, "treeDisplay", PropertyLookup::signalOnly);
    const std::string& display = tree.empty() ? props->getProperty(signal, "display", PropertyLookup::signalOnly) : tree;
    return display.empty() ? signal.signal : display;
}

std::string SVGWaveMathBase::getExportName() const {
    return getDisplayName() + " " + getLegendLabel();
}

void SVGWaveMathBase::init() {
    // The tab's paths take the id of the plot's parent, while the paths built from plotPath below
    // take the plot's own id.
    ReplaceParamMap placeholders("tab", plot.getParentId());
    const auto path = [&placeholders](const char* text) { return replaceParams(placeholders, text); };
    const std::string cursors = plot.getPath();
    const std::string hCursors = plot.getHCursorPath();
    addLocalParameter(unitChange, "/local/unitchange", &SVGWaveMathBase::onChangeUnitChange);
    addLocalParameter(vertCursor0, cursors + "/vert/0", &SVGWaveMathBase::onChangeVertCursor);
    addLocalParameter(vertCursor1, cursors + "/vert/1", &SVGWaveMathBase::onChangeVertCursor);
    addLocalParameter(horizCursor0, hCursors + "/horiz/0", &SVGWaveMathBase::onChangeHorizCursor);
    addLocalParameter(horizCursor1, hCursors + "/horiz/1", &SVGWaveMathBase::onChangeHorizCursor);
    const std::string mathUpdatePath = path("/local/$tab$/math/update");
    addLocalParameter(mathUpdate, mathUpdatePath, &SVGWaveMathBase::onChangeMathUpdate);
    // The panel writes true whenever its rows change, also when it was true already.
    pathSubscription().setAlwaysNotify(mathUpdatePath, true);
    addLocalParameter(siUnits, path("/local/$tab$/pmath/siunits"), &SVGWaveMathBase::onChangeSiUnits);
    addLocalParameter(csvDelimiter, "/local/csvdelimiter", &SVGWaveMathBase::onChangeCsvDelimiter);
    const std::string plotPath = "/local/" + plot.getId();
    const std::string sig = signal.toString();
    // These three are bound without a handler: the wave does not react when they change.
    addLocalParameter(clamping, plotPath + "/waveclamping" + sig);
    addLocalParameter(legendUpdate, plotPath + "/legend/update");
    addLocalParameter(htmlColor, plotPath + sig + mathPath::htmlColor);
}

void SVGWaveMathBase::onMathChanged(bool enabled) {
    if (enabled == histogramEnabled) {
        return;
    }
    // The flag must be stored before the update, because withWaveSettings combines it with the
    // listened histogram paths: the histogram stays on while either asks for it.
    histogramEnabled = enabled;
    updateMathSubscriptions();
    markChanged();
}

void SVGWaveMathBase::setDisplaySettings(const PlotDisplaySettings& settings) {
    if (getProcessor().setDisplaySettings(withWaveSettings(settings))) {
        markChanged();
    }
}

void SVGWaveMathBase::setColour(const RGBAColor& colour) {
    DataProcessorBase& processor = getProcessor();
    processor.colour = colour;
    // The colour is written straight into the processor, not through setDisplaySettings, so the
    // change has to be flagged here.
    processor.colourChanged = true;
    markChanged();
}

std::string SVGWaveMathBase::mathPrefix(int32_t selector) const {
    return "/local/" + plot.getId() + getMathSelectorPath(selector) + signal.toString();
}

// Works on its own copy of the settings and overwrites only the math switches, the peak count and
// the delimiter; the other fields pass through as given.
PlotDisplaySettings SVGWaveMathBase::withWaveSettings(PlotDisplaySettings settings) const {
    HTMLPathSubscription& table = pathSubscription();
    uint64_t peakCount = 1;
    // Calls onKey with every key of the selector whose value somebody listens to; true when there is one.
    const auto listened = [&](int32_t selector, auto&& onKey) {
        const std::string prefix = mathPrefix(selector) + "/";
        bool any = false;
        // The loop does not stop at the first listened key, since onKey must see each of them for
        // the highest peak index to be found.
        for (const MathProperty& property : getMathPropertyTable(selector)) {
            if (table.hasCallbacks(prefix + property.key + mathPath::value)) {
                any = true;
                onKey(property.key);
            }
        }
        return any;
    };
    const auto ignore = [](const std::string&) {};
    // "pos/3" and "height/3" need four peaks.
    settings.peaksEnabled = listened(MathSelector::peak, [&peakCount](const std::string& key) {
        peakCount = std::max(peakCount, 1 + extractIndexFromPathLevel(key, 1));
    });
    settings.peakCount = peakCount;
    settings.waveStatisticsEnabled = listened(MathSelector::plotArea, ignore);
    settings.histogramEnabled = listened(MathSelector::histogram, ignore) || histogramEnabled;
    settings.trackingEnabled = listened(MathSelector::tracking, ignore);
    settings.cursorAreaEnabled = listened(MathSelector::cursorArea, ignore);
    settings.cursorAreaMarkers = settings.cursorAreaEnabled;
    settings.delimiter = csvDelimiter->get();
    return settings;
}

bool SVGWaveMathBase::updateMathSubscriptions() {
    DataProcessorBase& processor = getProcessor();
    // The processor's current settings go in by value and come back with the switches recomputed,
    // so a caller needs no plot settings at hand to refresh them.
    return processor.setDisplaySettings(withWaveSettings(processor.settings));
}

void SVGWaveMathBase::updateMathValues() {
    if (const auto* stats = dynamic_cast<const DataProcessorStatsBase*>(&getProcessor())) {
        updateMathValues(*stats);
    }
}

void SVGWaveMathBase::updateMathValues(const DataProcessorStatsBase& stats) {
    const std::string prefix = "/local/" + plot.getId();
    const std::string sig = signal.toString();
    kelvor::updateMathValues(stats, [&](const std::string& selectorPath, const std::string& key, double value) {
        publishMathValue(prefix + selectorPath + sig, key, value);
    });
}

void SVGWaveMathBase::updateClamping() {
    updateClamping(getProcessor().drawnYRange);
}

void SVGWaveMathBase::updateClamping(const PixelSpan& drawn) {
    // Without a signal text there is no path of the wave's own, and without a valid span nothing
    // was drawn; the last published code then stays.
    if (signal.toString().empty() || !drawn.valid) {
        return;
    }
    // Heights above the bottom of the plot area: bit 0 for data above the area, bit 1 for data below it.
    int64_t code = drawn.max > plot.getYLimit().screenSize ? 3 : 2;
    // With a plot area 300 high, data from -5 to 320 gives 3, from 10 to 320 gives 1, from -5 to
    // 200 gives 2 and from 10 to 200 gives 0. Data that just touches an edge does not count as
    // outside.
    if (drawn.min >= 0) {
        code &= 1;
    }
    // The legend is asked to redraw only when the code differs from the stored one, not after each
    // render.
    if (clamping->setIfChanged(code)) {
        legendUpdate->set(true);
    }
}

void SVGWaveMathBase::updateCursorLocValues() {
    HTMLPathSubscription& table = pathSubscription();
    const std::string prefix = mathPrefix(MathSelector::cursorLoc);
    // The differences and the ratio from the positions themselves: the cursors publish theirs only when
    // they draw, after this.
    const double x1 = vertCursor0->get();
    const double x2 = vertCursor1->get();
    const double y1 = horizCursor0->get();
    const double y2 = horizCursor1->get();
    // Horizontal cursors at 2 and 5 give a delta of 3 and a ratio of 2.5. With the first at 0 the
    // ratio is NaN, since there is nothing to divide by.
    const std::pair<const char*, double> values[] = {
        {"vert/0", x1},      {"vert/1", x2}, {"vert/delta", x2 - x1}, {"horiz/0", y1}, {"horiz/1", y2},
        {"horiz/delta", y2 - y1}, {"horiz/ratio", y1 == 0.0 ? std::nan("") : y2 / y1}};
    for (const auto& [key, value] : values) {
        // The value path decides for the whole result: a listener on the unit or raw path alone
        // does not get a cursor result published.
        if (table.hasCallbacks(prefix + "/" + key + mathPath::value)) {
            publishMathValue(prefix, key, value);
        }
    }
}

void SVGWaveMathBase::writeIfListened(const std::string& path, const std::string& text) {
    HTMLPathSubscription& table = pathSubscription();
    if (table.hasCallbacks(path)) {
        table.setIfChanged(path, text);
    }
}

void SVGWaveMathBase::publishMathValue(const std::string& prefix, const std::string& key, double value) {
    const std::string base = prefix + "/" + key;
    // A count has no unit, so it is stored as a number at the key's own path, without the value
    // and unit suffixes of the other results.
    if (key == "count") {
        HTMLPathSubscription& table = pathSubscription();
        if (table.hasCallbacks(base)) {
            table.setIfChanged(base, value);
        }
        return;
    }
    // The key decides which unit applies, drawn from the value axis and the x axis. Both must hold
    // their current units before a result is published.
    const std::string unit = mathValueUnit(key, getLimit().unit, plot.getXLimit().unit);
    const auto [shown, prefixText] = formatReadout(value, siUnits->get(), unit);
    writeIfListened(base + mathPath::value, shown);
    writeIfListened(base + mathPath::unit, formatPrefixedUnit(prefixText, unit, false));
    // The raw pair ignores the SI setting: the number is formatted without a prefix and its unit
    // is turned from HTML into plain text.
    writeIfListened(base + mathPath::rawValue, formatValue(value, false, unit, kMathPrecision).first);
    writeIfListened(base + mathPath::rawUnit, htmlToPlainText(unit));
}

// The parameter acts as a signal, and only true counts. The wave takes its new unit first, because
// the cursor texts published next are built with the axis units.
void SVGWaveMathBase::onChangeUnitChange(const std::string& /*path*/) {
    if (!unitChange->get()) {
        return;
    }
    onSignalUnitChanged();
    updateCursorLocValues();
}

void SVGWaveMathBase::onChangeVertCursor(const std::string& /*path*/) {
    // A reference into the processor: storing a position here is what hands it to the next render.
    std::array<double, 2>& positions = getProcessor().cursorPositions;
    const std::array<double, 2> next{vertCursor0->get(), vertCursor1->get()};
    bool moved = false;
    for (std::size_t i = 0; i < positions.size(); ++i) {
        if (positionChanged(positions[i], next[i])) {
            positions[i] = next[i];
            moved = true;
        }
    }
    if (moved) {
        // The plot's automatic scaling looks at every wave that rendered in the pass.
        if (getLimit().autoScaling == scalingAuto) {
            for (const auto& wave : plot.getWaves()) {
                wave->markChanged();
            }
        } else {
            markChanged();
        }
    }
    // Published even when no position moved; texts that stay the same are not written again.
    updateCursorLocValues();
}

// The horizontal positions are not passed to the processor, so only the readouts change and no
// redraw is requested.
void SVGWaveMathBase::onChangeHorizCursor(const std::string& /*path*/) {
    updateCursorLocValues();
}

void SVGWaveMathBase::onChangeMathUpdate(const std::string& /*path*/) {
    if (!mathUpdate->get()) {
        return;
    }
    // The switches are updated before the redraw is requested, so that the next render computes
    // the newly listened results. The redraw is requested whatever the update returns, as a new
    // listener still needs its values.
    updateMathSubscriptions();
    markChanged();
    updateCursorLocValues();
    // The name does not depend on a render and can be written at once.
    writeIfListened("/local/" + plot.getId() + signal.toString() + mathPath::nodeAlias, getExportName());
}

// Formats the results of the last render again; the numbers themselves do not change, so nothing
// is recomputed or redrawn.
void SVGWaveMathBase::onChangeSiUnits(const std::string& /*path*/) {
    updateMathValues();
    updateCursorLocValues();
}

void SVGWaveMathBase::onChangeCsvDelimiter(const std::string& /*path*/) {
    DataProcessorBase& processor = getProcessor();
    PlotDisplaySettings settings = processor.settings;
    settings.delimiter = csvDelimiter->get();
    // Only the text export reads it: nothing to draw anew.
    processor.setDisplaySettings(settings);
}

}  // namespace kelvor
