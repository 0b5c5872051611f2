/*
 * Shows a list of signals as tiles in columns, one plot per signal, which the user selects, sorts,
 * renames, zooms and closes through page parameters. The signals arrive as comma-separated text in
 * signalselect; onChangePresetChanged parses it and updatePlots keeps, parks, revives or creates
 * tiles to match. entrySignals and entryPlots run in parallel, as do parkedSignals and
 * parkedPlots. The selection holds indices into entryPlots, so whatever changes the tiles or their
 * order has to clear it. init creates the parameters that the handlers use without a check, so it
 * comes first.
 */
#include "figure/HTMLFigureNumerical.hpp"

#include "base/Exception.hpp"
#include "base/Logging.hpp"
#include "figure/HTMLPresetsWithTree.hpp"
#include "figure/NumericalLimits.hpp"
#include "figure/SVGPlotNumerical.hpp"
#include "model/Device.hpp"
#include "model/LocalParameters.hpp"
#include "model/ReplaceParams.hpp"
#include "model/SessionContext.hpp"
#include "model/UIConfig.hpp"
#include "plot/AxisRendererTable.hpp"
#include "plot/SVGWaveBase.hpp"
#include "ui/DataBlock.hpp"
#include "ui/HTMLElementClasses.hpp"
#include "ui/HTMLIdMap.hpp"
#include "ui/ResponseChunk.hpp"

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/join.hpp>
#include <boost/algorithm/string/replace.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/property_tree/ptree.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <mutex>
#include <numeric>
#include <optional>

namespace kelvor::impl {
namespace {

constexpr const char* kPresetGroup = "numerical";
// Takes the place of the device serial in saved signal paths, so that settings saved with one
// device can be loaded with another.
constexpr const char* kDevicePlaceholder = "${dev}";
// The narrowest x window that numstart and numstop leave when one crosses the other.
constexpr double kMinWindow = 1e-6;

// The pieces of a comma-separated text, empty ones dropped.
std::vector<std::string> nonEmptyPieces(const std::string& text) {
    std::vector<std::string> pieces;
    // Compression merges neighbouring commas but leaves an empty piece at either end: "a,,b,"
    // gives "a", "b" and "", and the erase below drops the last.
    boost::split(pieces, text, boost::is_any_of(","), boost::token_compress_on);
    pieces.erase(std::remove(pieces.begin(), pieces.end(), std::string()), pieces.end());
    return pieces;
}

// A tile index from the page; none unless it is a number below the tile count.
std::optional<std::size_t> tileIndex(const std::string& text, std::size_t tiles) {
    std::size_t at = 0;
    // The number has to take up the whole text. With four tiles "3" passes, while "4", "3x", "-1",
    // an empty text and a number too large for the type are refused.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), at);
    if (error != std::errc() || end != text.data() + text.size() || at >= tiles) {
        return std::nullopt;
    }
    return at;
}

// Tiles sort by the path with the signal name appended, byte by byte.
std::string sortKey(const PathSignalPair& signal) {
    // Byte order is not number order: "/demods/10/" sorts before "/demods/2/".
    return signal.path + signal.signal;
}

// The name all the plots share, else "-".
std::string sharedName(const std::vector<SVGPlotNumerical*>& plots) {
    // The list must not be empty, because its first plot sets the name to compare with; the
    // callers return early when nothing is selected.
    const std::string name = plots.front()->getName();
    const bool shared = std::all_of(plots.begin(), plots.end(), [&](auto* plot) { return plot->getName() == name; });
    return shared ? name : "-";
}

// The unit of the value axis all the plots share, none when they differ.
std::optional<std::string> sharedUnit(const std::vector<SVGPlotNumerical*>& plots) {
    const auto unitOf = [](const SVGPlotNumerical* plot) -> std::string {
        const auto& waves = plot->getWaves();
        // A plot without waves counts as having an empty unit. Plots that share the empty unit
        // still give a value, unlike plots whose units differ.
        return waves.empty() ? std::string() : waves.front()->getLimit().getUnit();
    };
    const std::string unit = unitOf(plots.front());
    const bool shared = std::all_of(plots.begin(), plots.end(), [&](auto* plot) { return unitOf(plot) == unit; });
    return shared ? std::optional(unit) : std::nullopt;
}

// A name the tiles can show and the settings keep: not too long, no control characters.
bool isTileName(const std::string& name) {
    return name.size() <= numericalLimits::kMaxTileNameLength &&
           std::none_of(name.begin(), name.end(), [](char c) {
               // Where char is signed, the bytes of a UTF-8 letter beyond ASCII are negative and
               // would pass for control characters without this conversion.
               const auto byte = static_cast<unsigned char>(c);
               return byte < 0x20 || byte == 0x7f;
           });
}

// The smallest stop above the start; not finite when there is none.
double stopAbove(double start) {
    // A start of 1000 gives 1000.000001. At 1e12 neighbouring doubles lie about 0.0001 apart, so
    // adding 1e-6 changes nothing and the next double is taken instead. The largest double gives
    // infinity and NaN gives NaN, both of which applyWindowBound refuses.
    const double stop = start + kMinWindow;
    return stop > start ? stop : std::nextafter(start, std::numeric_limits<double>::infinity());
}

double startBelow(double stop) {
    // The mirror image of stopAbove: a stop of 1000 gives 999.999999, and the lowest double gives
    // minus infinity.
    const double start = stop - kMinWindow;
    return start < stop ? start : std::nextafter(stop, -std::numeric_limits<double>::infinity());
}

void registerSubtree(HTMLObjectBase& element) {
    element.registerId();
    for (const auto& child : element.getChildren()) {
        registerSubtree(*child);
    }
}

}  // namespace

HTMLFigureNumerical::HTMLFigureNumerical(std::string elementId, std::string format,
                                         std::string parentElementId, const PageServices& pageServices,
                                         InstrumentServices instrument)
    : HTMLFigureBase("Numerical", std::move(elementId), std::move(format), std::move(parentElementId),
                     pageServices, instrument) {}

HTMLFigureNumerical::~HTMLFigureNumerical() = default;

std::string HTMLFigureNumerical::path(const char* text) const {
    // For a figure with the id "f1" the text "/local/$tab$/preset" becomes "/local/f1/preset".
    return replaceParams(ReplaceParamMap("tab", getId()), text);
}

void HTMLFigureNumerical::init() {
    HTMLFigureBase::init();
    // preset and signalselect have no callback here: a new choice reaches the tiles through
    // presetchanged, whose handler reads signalselect.
    createLocalParameter(preset, path("/local/$tab$/preset"), std::string());
    createLocalParameter(signalSelect, path("/local/$tab$/signalselect"), std::string());
    createLocalParameter(presetChanged, path("/local/$tab$/presetchanged"), false,
                         &HTMLFigureNumerical::onChangePresetChanged);
    // -1 stands for no mode, or for modes that differ among the selected tiles; in numclose it
    // stands for no tile.
    createLocalParameter(selXScaling, path("/local/$tab$/selxscaling"), int64_t{-1},
                         &HTMLFigureNumerical::onChangeSelXScaling);
    createLocalParameter(selXMapping, path("/local/$tab$/selxmapping"), int64_t{-1},
                         &HTMLFigureNumerical::onChangeSelXMapping);
    createLocalParameter(numSelect, path("/local/$tab$/numselect"), std::string(),
                         &HTMLFigureNumerical::onChangeNumSelect);
    createLocalParameter(numClose, path("/local/$tab$/numclose"), int64_t{-1}, &HTMLFigureNumerical::onChangeNumClose);
    createLocalParameter(numSort, path("/local/$tab$/numsort"), std::string(), &HTMLFigureNumerical::onChangeNumSort);
    createLocalParameter(numStart, path("/local/$tab$/numstart"), 1000.0, &HTMLFigureNumerical::onChangeNumStart);
    createLocalParameter(numStop, path("/local/$tab$/numstop"), 1000000.0, &HTMLFigureNumerical::onChangeNumStop);
    createLocalParameter(numUnit, path("/local/$tab$/numunit"), std::string());
    createLocalParameter(changeName, path("/local/$tab$/changename"), std::string(),
                         &HTMLFigureNumerical::onChangeName);
    createLocalParameter(zoomToLimits, path("/local/$tab$/zoomtolimits"), false,
                         &HTMLFigureNumerical::onChangeZoomToLimits);
    // A push button: every press runs the callback, also with the value unchanged.
    page().paths.setAlwaysNotify(path("/local/$tab$/zoomtolimits"), true);
}

void HTMLFigureNumerical::onChildrenConstructed() {
    try {
        presets = std::make_shared<HTMLPresetsWithTree>(
            page(), instrument_.device, kPresetGroup, path("/local/$tab$/preset"), path("/local/$tab$/signalselect"),
            path("/local/$tab$/presetchanged"), getId() + "preset");
        presets->init();
    } catch (const QOException& error) {
        QO_LOG(logging::warning) << "Caught exception in HTMLFigureNumerical " << getExceptionMessage(error);
        // The figure works on without presets: onChangeNumClose then updates the tiles itself, and
        // itemClass marks none as ghosted.
        presets.reset();
    }
    if (instrument_.device.getDeviceType().starts_with("RQIA")) {
        preset->setIfChanged("IA_en_");
    }
}

void HTMLFigureNumerical::onChangePresetChanged(const std::string& /*path*/) {
    if (presets && page().rules.uiConfig && page().rules.uiConfig->hasPresetGroup(kPresetGroup)) {
        const std::vector<Preset>& list = page().rules.uiConfig->getPresetGroup(kPresetGroup).presets;
        const auto chosen = std::find_if(list.begin(), list.end(),
                                         [&](const Preset& each) { return each.value == presets->getPreset(); });
        // A preset the group does not list leaves columns and spacing as they are; the signals
        // below are taken over all the same.
        if (chosen != list.end()) {
            // A preset without columns would leave the tile width divided by 0: the columns stay.
            if (chosen->columns >= 1) {
                columns = chosen->columns;
            } else {
                QO_LOG(logging::warning) << "Preset '" << chosen->value << "' has no columns; keeping " << columns << ".";
            }
            // A negative spacing would widen the tiles beyond their columns in onResize, so it
            // counts as 0.
            cellSpacing = std::max(chosen->cellspacing, 0);
        }
    }
    std::vector<PathSignalPair> list;
    for (const std::string& text : nonEmptyPieces(signalSelect->get())) {
        list.emplace_back(text);
    }
    updatePlots(std::move(list));
}

// Finds an id that neither the page nor a parked tile uses. For the figure "f1" and a counter of 1
// the candidates are "f1p1", "f1p2" and so on. The counter is left one past the id returned, so a
// caller that needs several ids does not test the used ones again.
std::string HTMLFigureNumerical::nextFreeId(int64_t& counter) const {
    HTMLIdMap* ids = idMap();
    for (;; ++counter) {
        char text[32];
        std::snprintf(text, sizeof text, "p%lld", static_cast<long long>(counter));
        const std::string candidate = getId() + text;
        // Parked tiles have left the id map but keep their ids for their return, so they are
        // searched separately.
        const bool parked = std::any_of(parkedPlots.begin(), parkedPlots.end(),
                                        [&](const auto& tile) { return tile->getId() == candidate; });
        if ((ids == nullptr || !ids->contains(candidate)) && !parked) {
            ++counter;
            return candidate;
        }
    }
}

// Puts a tile on the page for its signal. A fresh tile comes from createPlot and a revived one
// from the parked list; the revived one has lost its subscriptions and ids in park and gets both
// back here.
void HTMLFigureNumerical::attach(const std::shared_ptr<SVGPlotNumerical>& tile, const PathSignalPair& signal,
                                 bool fresh) {
    if (!fresh) {
        tile->subscribe();
    }
    tile->setSignals({PlotSignal(signal)});
    // A fresh tile starts with automatic scaling, while a revived one keeps the scaling it was
    // parked with.
    if (fresh && tile->getXLimit().autoScaling != scalingAuto) {
        tile->setScalingX(scalingAuto);
    }
    // The base then takes the tile attached last for its main plot; the zoom of this figure goes
    // by the selection instead.
    setPlot(tile);
    // A revived plot still has its node path; its parts left the id map when it was parked.
    addChild(tile, fresh ? std::vector<std::string>{signal.path} : std::vector<std::string>{});
    if (!fresh) {
        for (const auto& part : tile->getChildren()) {
            registerSubtree(*part);
        }
    }
}

std::shared_ptr<SVGPlotNumerical> HTMLFigureNumerical::createPlot(const std::string& plotId,
                                                                 const PathSignalPair& signal) {
    auto tile = std::make_shared<SVGPlotNumerical>(plotId, "svg", getId(), this, page(), instrument_);
    // The tile is initialised before attach gives it a signal and makes it a child.
    tile->init();
    attach(tile, signal, true);
    return tile;
}

// Takes a tile off the page but keeps the plot object, so that a signal chosen again gets its old
// tile back with the name and axis settings the object holds. The caller removes the tile from
// entrySignals and entryPlots.
void HTMLFigureNumerical::park(const PathSignalPair& signal, const std::shared_ptr<SVGPlotNumerical>& tile) {
    tile->unregisterIds();
    tile->unsubscribe();
    removeChild(tile);
    parkedSignals.push_back(signal);
    parkedPlots.push_back(tile);
    // The tile parked longest ago goes first. One removal is enough, since each call adds one
    // tile.
    if (parkedPlots.size() > numericalLimits::kMaxParkedPlots) {
        parkedSignals.erase(parkedSignals.begin());
        parkedPlots.erase(parkedPlots.begin());
    }
}

// Makes the tiles match the list in three steps: tiles whose signal is still listed stay and the
// others are parked; the signals left over get a parked tile or a new one; then the new tiles are
// sorted in among those that stayed. Until the final loop refills entrySignals and entryPlots, the
// result is gathered in keptSignals and keptPlots, which share their indices.
void HTMLFigureNumerical::updatePlots(std::vector<PathSignalPair> list) {
    if (list.size() > numericalLimits::kMaxTiles) {
        QO_LOG(logging::warning) << "Numerical figure " << getId() << " shows only the first "
                                 << numericalLimits::kMaxTiles << " of " << list.size() << " signals.";
        list.resize(numericalLimits::kMaxTiles);
    }
    std::vector<PathSignalPair> keptSignals;
    std::vector<std::shared_ptr<SVGPlotNumerical>> keptPlots;
    for (std::size_t i = 0; i < entrySignals.size(); ++i) {
        const auto listed = std::find(list.begin(), list.end(), entrySignals[i]);
        if (listed != list.end()) {
            // Each tile uses up one entry, so a signal listed twice can hold two tiles, and what
            // remains in the list afterwards still needs a tile.
            list.erase(listed);
            keptSignals.push_back(entrySignals[i]);
            keptPlots.push_back(entryPlots[i]);
        } else {
            park(entrySignals[i], entryPlots[i]);
        }
    }
    std::vector<std::size_t> added;
    int64_t counter = 1;
    for (const PathSignalPair& signal : list) {
        const auto parked = std::find(parkedSignals.begin(), parkedSignals.end(), signal);
        std::shared_ptr<SVGPlotNumerical> tile;
        if (parked != parkedSignals.end()) {
            // The position is taken before the erase, which invalidates the iterator, and serves
            // both lists. The copied pointer keeps the tile alive once it has left the parked
            // list.
            const auto at = parked - parkedSignals.begin();
            tile = parkedPlots[static_cast<std::size_t>(at)];
            parkedSignals.erase(parked);
            parkedPlots.erase(parkedPlots.begin() + at);
            attach(tile, signal, false);
        } else {
            tile = createPlot(nextFreeId(counter), signal);
        }
        // The size before the push is the index the new tile gets.
        added.push_back(keptSignals.size());
        keptSignals.push_back(signal);
        keptPlots.push_back(tile);
    }
    // The tiles that stay keep their order, which the user may have dragged or a load may have set; each new
    // one goes before the first tile that sorts after it. A list never reordered stays sorted.
    std::stable_sort(added.begin(), added.end(), [&](std::size_t a, std::size_t b) {
        return sortKey(keptSignals[a]) < sortKey(keptSignals[b]);
    });
    // The tiles that stay were pushed first, so their indices run from 0. Take B and D at 0 and 1
    // and the new C and A at 2 and 3: added is sorted to 3, 2; A goes before B, giving 3, 0, 1,
    // then C before D, giving 3, 0, 2, 1, which reads A, B, C, D.
    std::vector<std::size_t> order(keptSignals.size() - added.size());
    std::iota(order.begin(), order.end(), 0);
    for (const std::size_t newTile : added) {
        const auto after = std::find_if(order.begin(), order.end(), [&](std::size_t at) {
            return sortKey(keptSignals[newTile]) < sortKey(keptSignals[at]);
        });
        // The comparison is strict, so a new tile goes after tiles with the same key, and at the
        // end when none sorts after it.
        order.insert(after, newTile);
    }
    // The same tiles (a unit's enable changed, or the preset's columns) keep the user's selection.
    const bool sameTiles = added.empty() && keptSignals.size() == entrySignals.size();
    entrySignals.clear();
    entryPlots.clear();
    for (std::size_t i : order) {
        entrySignals.push_back(keptSignals[i]);
        entryPlots.push_back(keptPlots[i]);
    }
    // With no tile added or parked the selected indices still name the same tiles; otherwise they
    // could point at others or past the end.
    if (!sameTiles) {
        selection.clear();
        resetSelectionControls();
    }
    // The same tiles are drawn again too, since the columns, the spacing or the ghosted marks may
    // have changed.
    markChanged();
}

// Puts the controls into the state for no selection. Callers clear the selection first, so a
// handler set off by these writes finds no tile to change; -1 and "-" are also the values those
// handlers settle on.
void HTMLFigureNumerical::resetSelectionControls() {
    selXScaling->setIfChanged(-1);
    selXScaling->setReadOnlyUI(true);
    selXMapping->setIfChanged(-1);
    selXMapping->setReadOnlyUI(true);
    changeName->setIfChanged("-");
    changeName->setReadOnlyUI(true);
    zoomToLimits->setHiddenUI(true);
    // Without a tile the window belongs to nothing: its numbers would have no unit.
    numStart->setHiddenUI(true);
    numStop->setHiddenUI(true);
    numUnit->setIfChanged(std::string());
}

void HTMLFigureNumerical::onChangeNumSelect(const std::string& /*path*/) {
    selection.clear();
    if (entryPlots.empty()) {
        return;
    }
    std::size_t refused = 0;
    // With three tiles the text "0,2,2,7" selects tiles 0 and 2 and counts one refusal, for the 7.
    for (const std::string& text : nonEmptyPieces(numSelect->get())) {
        const auto at = tileIndex(text, entryPlots.size());
        if (!at) {
            ++refused;
        } else if (std::find(selection.begin(), selection.end(), *at) == selection.end()) {
            // A tile listed twice would be zoomed twice by one wheel step.
            selection.push_back(*at);
        }
    }
    if (refused > 0) {
        QO_LOG(logging::warning) << "Numerical figure " << getId() << " refused " << refused
                                 << " selected indices that name none of its " << entryPlots.size() << " tiles.";
    }
    if (selection.empty()) {
        resetSelectionControls();
        return;
    }
    selXScaling->setReadOnlyUI(false);
    selXMapping->setReadOnlyUI(false);
    changeName->setReadOnlyUI(false);
    zoomToLimits->setHiddenUI(false);
    showSelection(selectedPlots());
}

// The pointers are borrowed from entryPlots and hold until the tiles change, so they are fetched
// anew for each action. Their order is that of the selection, whose first tile is the one the
// others are compared with.
std::vector<SVGPlotNumerical*> HTMLFigureNumerical::selectedPlots() const {
    std::vector<SVGPlotNumerical*> plots;
    for (const uint64_t at : selection) {
        if (at < entryPlots.size()) {
            plots.push_back(entryPlots[static_cast<std::size_t>(at)].get());
        }
    }
    return plots;
}

// Shows what the selected tiles have in common; the list must not be empty. Values that differ
// show as -1, as "-" for the name, or as a hidden window.
void HTMLFigureNumerical::showSelection(const std::vector<SVGPlotNumerical*>& plots) {
    int64_t mapping = plots.front()->getXLimit().mapping;
    int64_t scaling = plots.front()->getXLimit().autoScaling;
    for (SVGPlotNumerical* tile : plots) {
        // Once two tiles differ the value is -1 and stays so, since later tiles are compared with
        // -1: the modes 0, 1, 0 end as -1 and not as 0.
        mapping = tile->getXLimit().mapping == mapping ? mapping : -1;
        scaling = tile->getXLimit().autoScaling == scaling ? scaling : -1;
    }
    selXMapping->setIfChanged(mapping);
    if (scaling == scalingManual) {
        // Its callback shows the window the tiles share, also when the mode stays.
        selXScaling->set(scalingManual);
    } else {
        selXScaling->setIfChanged(scaling);
    }
    changeName->setIfChanged(sharedName(plots));
    // Tiles of different units share no window that a number with its unit could show.
    const std::optional<std::string> unit = sharedUnit(plots);
    numUnit->setIfChanged(unit.value_or(std::string()));
    // This asks whether there is a common unit, not whether its text is empty: tiles that share
    // the empty unit still show their window.
    numStart->setHiddenUI(!unit);
    numStop->setHiddenUI(!unit);
}

// The bounds are judged separately. Windows of 0 to 5 and 0 to 8 show the common start 0, while
// the stop control keeps the number it had.
void HTMLFigureNumerical::showSharedWindow(const std::vector<SVGPlotNumerical*>& plots) {
    const double start = plots.front()->getXLimit().pStart;
    const double stop = plots.front()->getXLimit().pEnd;
    if (std::all_of(plots.begin(), plots.end(), [&](auto* tile) { return tile->getXLimit().pStart == start; })) {
        showWindowBound(WindowBound::start, start);
    }
    if (std::all_of(plots.begin(), plots.end(), [&](auto* tile) { return tile->getXLimit().pEnd == stop; })) {
        showWindowBound(WindowBound::stop, stop);
    }
}

void HTMLFigureNumerical::showWindowBound(WindowBound bound, double value) {
    LocalParameterDouble& control = bound == WindowBound::start ? *numStart : *numStop;
    // A write that changes the control is remembered, so that applyWindowBound can tell it from a
    // number the user typed. Without a change nothing is remembered, because a mark left standing
    // could swallow a later entry of the same value.
    if (control.setIfChanged(value)) {
        ownWrite(bound) = value;
    }
}

std::optional<double>& HTMLFigureNumerical::ownWrite(WindowBound bound) {
    return bound == WindowBound::start ? ownStart : ownStop;
}

// Gives the selected tiles a mode may be applied to. With no selection, or a mode outside 0 to 2,
// the result is empty and the control goes to -1. If that write calls the handler again, it finds
// -1 already in place and ends.
std::vector<SVGPlotNumerical*> HTMLFigureNumerical::tilesForMode(LocalParameterInt& control) {
    const int64_t mode = control.get();
    std::vector<SVGPlotNumerical*> tiles = selectedPlots();
    // Mappings and scaling modes both count 0 to 2.
    if (mode < 0 || mode > 2) {
        tiles.clear();
    }
    if (tiles.empty()) {
        control.setIfChanged(-1);
    }
    return tiles;
}

void HTMLFigureNumerical::onChangeSelXMapping(const std::string& /*path*/) {
    for (SVGPlotNumerical* tile : tilesForMode(*selXMapping)) {
        // tilesForMode has limited the value to 0 to 2, so the narrower type holds it.
        tile->setMappingX(static_cast<int32_t>(selXMapping->get()));
    }
}

void HTMLFigureNumerical::onChangeSelXScaling(const std::string& /*path*/) {
    // The mode is read before tilesForMode, which may set the control to -1.
    const int64_t scaling = selXScaling->get();
    const std::vector<SVGPlotNumerical*> tiles = tilesForMode(*selXScaling);
    for (SVGPlotNumerical* tile : tiles) {
        // Tiles already in this mode are left alone, so showing a selection does not set their
        // scaling again.
        if (tile->getXLimit().autoScaling != scaling) {
            tile->setScalingX(static_cast<int32_t>(scaling));
        }
    }
    if (!tiles.empty() && scaling == scalingManual) {
        showSharedWindow(tiles);
    }
}

void HTMLFigureNumerical::onChangeNumStart(const std::string& /*path*/) {
    applyWindowBound(WindowBound::start);
}

void HTMLFigureNumerical::onChangeNumStop(const std::string& /*path*/) {
    applyWindowBound(WindowBound::stop);
}

// Applies a typed start or stop to the selected tiles. It ignores the figure's own writes and
// modes other than manual, refuses values that leave no finite window, and moves the opposite
// bound when the two cross. The member pointers let one body serve both bounds.
void HTMLFigureNumerical::applyWindowBound(WindowBound bound) {
    const bool start = bound == WindowBound::start;
    const WindowBound otherBound = start ? WindowBound::stop : WindowBound::start;
    LocalParameterDouble& control = start ? *numStart : *numStop;
    LocalParameterDouble& other = start ? *numStop : *numStart;
    double Limit::*const field = start ? &Limit::pStart : &Limit::pEnd;
    double Limit::*const otherField = start ? &Limit::pEnd : &Limit::pStart;

    const double value = control.get();
    // The mark is used up by this call whether or not it matches, so it cannot hide a later entry.
    const bool own = ownWrite(bound) && *ownWrite(bound) == value;
    ownWrite(bound).reset();
    const std::vector<SVGPlotNumerical*> tiles = selectedPlots();
    if (own || tiles.empty() || selXScaling->get() != scalingManual) {
        return;
    }
    // This is where the opposite bound would go if the two crossed. It is computed first, because
    // a value with no finite neighbour has to be refused before anything is changed.
    const double moved = start ? stopAbove(value) : startBelow(value);
    if (!std::isfinite(value) || !std::isfinite(moved)) {
        QO_LOG(logging::warning) << "Numerical figure " << getId() << " refused the " << (start ? "start" : "stop")
                                 << " value " << value << ".";
        // The control goes back to the bound of the first selected tile, and the write is marked
        // as the figure's own.
        showWindowBound(bound, tiles.front()->getXLimit().*field);
        return;
    }
    // With a window of 1000 to 5000, a typed start of 6000 crosses the stop, which then moves to
    // 6000.000001. Equal bounds count as crossed too, since they would leave an empty window.
    const bool crossed = start ? value >= other.get() : other.get() >= value;
    if (crossed) {
        QO_LOG(logging::warning) << (start ? "Start value larger or equal stop value. Will adjust stop value."
                                           : "Stop value smaller or equal start value. Will adjust start value.");
        other.set(moved);
        // The handler of the opposite bound has to recognise this value, or it would apply it to
        // the tiles a second time.
        ownWrite(otherBound) = moved;
    }
    for (SVGPlotNumerical* tile : tiles) {
        Limit& x = tile->getXLimit();
        // After a crossing each selected tile is written, even one that already has the typed
        // value, because its opposite bound has to move as well.
        if (x.*field != value || crossed) {
            x.*field = value;
            if (crossed) {
                x.*otherField = moved;
            }
            // The change is announced after both fields are set, so a listener does not meet the
            // new start with the old stop.
            x.fireChanged();
        }
    }
}

void HTMLFigureNumerical::onChangeZoomToLimits(const std::string& /*path*/) {
    const std::vector<SVGPlotNumerical*> plots = selectedPlots();
    // The parameter notifies on each write, so a write of false arrives here too and is ignored.
    if (!zoomToLimits->get() || plots.empty()) {
        return;
    }
    for (SVGPlotNumerical* tile : plots) {
        tile->zoomToLimits();
    }
    // A plain set, as in showSelection: its callback shows the new window even when the mode was
    // manual before.
    selXScaling->set(scalingManual);
}

// Zooms the selected tiles instead of the base's main plot; without a selection nothing is zoomed.
void HTMLFigureNumerical::zoomPlot(double steps, double position) {
    const std::vector<SVGPlotNumerical*> plots = selectedPlots();
    if (plots.empty()) {
        return;
    }
    for (SVGPlotNumerical* tile : plots) {
        tile->zoomX(steps, position);
    }
    showSharedWindow(plots);
    // The new window is already shown, so the mode needs writing just when it differs.
    selXScaling->setIfChanged(scalingManual);
}

void HTMLFigureNumerical::onPlotDoubleClick() {
    // The handler of this parameter does the work for the selected tiles; with none selected it
    // puts the control back to -1.
    selXScaling->setIfChanged(scalingAuto);
}

void HTMLFigureNumerical::onChangeName(const std::string& /*path*/) {
    const std::string& name = changeName->get();
    const std::vector<SVGPlotNumerical*> plots = selectedPlots();
    // "-" is shown for names that differ, so it is not taken as a name: applying it would rename
    // the tiles when several of them are selected.
    if (plots.empty() || name == "-") {
        changeName->setIfChanged("-");
        return;
    }
    if (!isTileName(name)) {
        QO_LOG(logging::warning) << "Numerical figure " << getId() << " refused a tile name of " << name.size()
                                 << " bytes: at most " << numericalLimits::kMaxTileNameLength
                                 << ", without control characters.";
        // The field returns to the name the tiles share, or to "-".
        changeName->setIfChanged(sharedName(plots));
        return;
    }
    for (SVGPlotNumerical* tile : plots) {
        if (tile->getName() != name) {
            tile->setName(name);
        }
    }
}

void HTMLFigureNumerical::onChangeNumSort(const std::string& /*path*/) {
    std::vector<std::size_t> order;
    // For the tiles A, B, C the text "2,0,1" gives C, A, B. Pieces that name no tile are dropped,
    // which leaves too few indices: "0,1,9" keeps two for three tiles and is refused below.
    for (const std::string& text : nonEmptyPieces(numSort->get())) {
        if (const auto at = tileIndex(text, entryPlots.size())) {
            order.push_back(*at);
        }
    }
    // Sorting a copy brings equal indices together for the duplicate test and leaves the wanted
    // order untouched.
    std::vector<std::size_t> sorted = order;
    std::sort(sorted.begin(), sorted.end());
    // Only a whole new order of the tiles: anything else would lose or double a tile.
    if (sorted.size() != entryPlots.size() || std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end()) {
        QO_LOG(logging::warning) << "Numerical figure " << getId() << " refused the order '" << numSort->get() << "'.";
        return;
    }
    std::vector<PathSignalPair> signals;
    std::vector<std::shared_ptr<SVGPlotNumerical>> plots;
    for (std::size_t i : order) {
        signals.push_back(entrySignals[i]);
        plots.push_back(entryPlots[i]);
    }
    entrySignals = std::move(signals);
    entryPlots = std::move(plots);
    // The selected indices name places in the old order.
    selection.clear();
    resetSelectionControls();
    markChanged();
}

void HTMLFigureNumerical::onChangeNumClose(const std::string& /*path*/) {
    const int64_t at = numClose->get();
    // -1 is the idle value, so the reset further down ends here if it calls this handler again.
    if (at < 0 || static_cast<uint64_t>(at) >= entrySignals.size()) {
        return;
    }
    const std::string closed = entrySignals[static_cast<std::size_t>(at)].toString();
    std::vector<std::string> texts = nonEmptyPieces(signalSelect->get());
    // Both sides are compared in the form toString gives, so an entry written differently still
    // matches if it parses to the same signal. One entry is removed, which leaves a second tile of
    // the same signal in the list.
    const auto found = std::find_if(texts.begin(), texts.end(),
                                    [&](const std::string& text) { return PathSignalPair(text).toString() == closed; });
    if (found != texts.end()) {
        texts.erase(found);
    }
    // The same tile index may be closed again: the page's next write must reach this handler.
    numClose->setIfChanged(-1);
    signalSelect->set(boost::algorithm::join(texts, ","));
    // signalselect has no callback in this class, so without presets the shortened list has to be
    // applied here.
    if (!presets) {
        std::vector<PathSignalPair> list;
        for (const std::string& text : texts) {
            list.emplace_back(text);
        }
        updatePlots(std::move(list));
    }
}

void HTMLFigureNumerical::onResize(int32_t /*oldWidth*/, int32_t /*oldHeight*/) {
    markSelfChanged();
    // For a width of 1000, two columns and a spacing of 10, each tile gets (1000 - 10 - 306 - 2 -
    // right margin) / 2, rounded down. onChangePresetChanged takes over no column count below 1,
    // which protects the division.
    const int32_t tileWidth = (width - cellSpacing * (columns - 1) - figureControlPanelWidth -
                               axisTable::plotMarginRight - 2) /
                              columns;
    for (const auto& child : children) {
        // Children that are not tiles keep their size.
        if (auto tile = std::dynamic_pointer_cast<SVGPlotNumerical>(child)) {
            tile->resize(tileWidth, tile->getMinHeight());
        }
    }
}

std::string HTMLFigureNumerical::itemClass(std::size_t at) const {
    const bool selected = std::find(selection.begin(), selection.end(), at) != selection.end();
    std::string text = selected ? "numplot sel " : "numplot ";
    // A tile whose path the presets do not match stays in the list and is marked. The class text
    // above ends in a space so that this word can follow.
    if (presets && !presets->matchSignalPath(entrySignals[at].path)) {
        text += "ghosted";
    }
    return text;
}

void HTMLFigureNumerical::render(ResponseChunk& /*chunk*/, ResponseChunkList& chunks) {
    ResponseChunk& own = chunks.addChunk();
    DataBlock block(own, getId(), "replace", true);
    std::ostream& out = own.stream;
    out << "<div class=\"pabsolute\" style=\"width:" << width - figureControlPanelWidth << "px;\" id=\"" << getId()
        << "\">";
    out << "<ul data-qopath=\"/local/" << getId() << "/numsort\" class=\"num-plotlist\" id=\"" << getId()
        << "ul\">";
    for (std::size_t i = 0; i < entryPlots.size(); ++i) {
        // The item carries the tile's index in entryPlots. A new order or number of tiles makes
        // the indices on the page stale, which is why updatePlots and onChangeNumSort mark the
        // figure as changed.
        out << "<li class=\"" << itemClass(i) << "\" data-qopath=\"/local/" << getId()
            << "/numselect\" data-linked=\"" << i << "\" id=\"" << getId() << "li" << i << "\">";
        // The list replaces the page's tiles: each plot is drawn whole.
        entryPlots[i]->markChanged();
        entryPlots[i]->renderIfChanged(own, chunks);
        out << "</li>\n";
    }
    out << "</ul>\n";
    for (const auto& child : children) {
        // The tiles were drawn inside their list items; the remaining children follow after the
        // list.
        if (!std::dynamic_pointer_cast<SVGPlotNumerical>(child)) {
            child->renderIfChanged(own, chunks);
        }
    }
    out << "</div>\n";
}

void HTMLFigureNumerical::save(boost::property_tree::ptree& tree) {
    HTMLFigureBase::save(tree);
    std::vector<std::string> texts;
    for (const PathSignalPair& signal : entrySignals) {
        texts.push_back(signal.toString());
    }
    std::string joined = boost::algorithm::join(texts, ",");
    // With the serial "dev1001" the path "/dev1001/demods/0/sample" is saved as
    // "/${dev}/demods/0/sample". An empty serial leaves nothing to look for.
    if (const std::string serial = deviceSerial(); !serial.empty()) {
        boost::algorithm::replace_all(joined, serial, kDevicePlaceholder);
    }
    tree.put("signalSelect", joined);
    tree.put("numPreset", preset->get());
    auto& plots = tree.put_child("numplots", {});
    // The numbers follow the order shown, so a load that reads the entries in turn restores an
    // order the user dragged.
    for (std::size_t n = 0; n < entryPlots.size(); ++n) {
        entryPlots[n]->save(plots.put_child("numplot" + std::to_string(n), {}));
    }
}

// Settings with "numplots" rebuild the tiles with their own settings, and the signal text is then
// derived from them. Settings without it restore just the text and leave the present tiles alone
// here.
void HTMLFigureNumerical::load(const boost::property_tree::ptree& tree, int32_t version) {
    HTMLFigureBase::load(tree, version);
    std::string selectionText;
    if (const auto saved = tree.get_child_optional("numplots")) {
        // Tiles shown before the load stay for their signals' return, as deselected ones do.
        for (std::size_t i = 0; i < entryPlots.size(); ++i) {
            park(entrySignals[i], entryPlots[i]);
        }
        entrySignals.clear();
        entryPlots.clear();
        std::vector<std::string> texts;
        int64_t counter = 0;
        for (const auto& [name, settings] : *saved) {
            if (entryPlots.size() >= numericalLimits::kMaxTiles) {
                QO_LOG(logging::warning) << "Numerical figure " << getId() << " loads only its first "
                                         << numericalLimits::kMaxTiles << " tiles.";
                break;
            }
            // The tiles parked above keep their ids, and nextFreeId steps over them.
            auto tile = std::make_shared<SVGPlotNumerical>(nextFreeId(counter), "svg", getId(), this, page(),
                                                           instrument_);
            tile->load(settings, version);
            // Settings without a signal give no tile: it is taken out of the id map and its
            // subscriptions are dropped before the pointer goes.
            if (tile->getSignals().empty()) {
                tile->unregisterIds();
                tile->unsubscribe();
                continue;
            }
            const PathSignalPair signal = tile->getSignals().front().pair;
            tile->init();
            // One signal is kept per tile, the first. Unlike in attach, the scaling is not reset
            // to automatic, so the loaded one stays.
            tile->setSignals({PlotSignal(signal)});
            setPlot(tile);
            addChild(tile, {signal.path});
            entrySignals.push_back(signal);
            entryPlots.push_back(tile);
            texts.push_back(signal.toString());
        }
        // The text names the signals of the loaded tiles, so a later updatePlots with it finds
        // them listed and keeps them.
        selectionText = boost::algorithm::join(texts, ",");
        // The selected indices named the tiles before the load.
        selection.clear();
        resetSelectionControls();
        markChanged();
    } else {
        selectionText = tree.get("signalSelect", signalSelect->get());
        // The placeholder becomes the serial of the device connected now, which may differ from
        // the one the settings were saved with.
        boost::algorithm::replace_all(selectionText, kDevicePlaceholder, deviceSerial());
    }
    preset->set(tree.get("numPreset", preset->get()));
    signalSelect->setIfChanged(selectionText);
}

void registerNumericalFigureClass() {
    static std::once_flag once;
    // Repeated calls, also from several threads, register the creator once.
    std::call_once(once, [] {
        detail::registerElementCreator(
            "HTMLFigureNumerical", [](const detail::ElementArguments& a) -> std::shared_ptr<HTMLObjectBase> {
                return std::make_shared<HTMLFigureNumerical>(a.id, a.format, a.parentId, a.session.page,
                                                             a.session.instrument);
            });
    });
}

}  // namespace kelvor::impl
