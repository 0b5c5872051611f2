/*
 * Keeps the list of swept signals and the x axis of the grid node, and passes both to the three
 * plots. signalSelect is a comma-separated list of entries without display suffix; adding and
 * deleting edit that text, and onChangeSignalSelect derives the signals of each plot from it.
 * Changes of rms or reference run through the same method, because they alter the suffix or the
 * reference of every plotted signal. A node picked in the tree loses its device part to become the
 * grid node, and updateGridUnit takes unit, mapping and, if asked, start and stop from the limits
 * of the tree node.
 */
#include "figure/HTMLFigureSweep.hpp"

#include "base/Exception.hpp"
#include "base/Logging.hpp"
#include "figure/FigureText.hpp"
#include "figure/HTMLHistoryList.hpp"
#include "figure/SVGPlotSweep.hpp"
#include "figure/SweeperApplications.hpp"
#include "figure/SweeperFigureLimits.hpp"
#include "model/Device.hpp"
#include "model/DynamicUnit.hpp"
#include "model/FeatureEnum.hpp"
#include "model/LocalParameters.hpp"
#include "model/ReplaceParams.hpp"
#include "model/SignalProps.hpp"
#include "model/UnitCalculator.hpp"
#include "plot/SVGCursor.hpp"
#include "ui/HTMLIdMap.hpp"
#include "ui/HTMLObjectSelect.hpp"

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/join.hpp>
#include <boost/algorithm/string/replace.hpp>
#include <boost/algorithm/string/split.hpp>

#include <charconv>
#include <regex>
#include <set>

namespace kelvor::impl {
namespace {

// The set is sorted and free of duplicates, so the text does not depend on the order in which
// signals were added.
std::string joinEntries(const std::set<std::string>& entries) {
    return boost::algorithm::join(entries, ",");
}

std::set<std::string> entriesOf(const std::string& list) {
    std::set<std::string> entries;
    splitToSet(list, ",", entries);
    return entries;
}

// A channel number as the page writes it; none for a text that is no number.
std::optional<std::size_t> parseChannel(const std::string& text) {
    std::size_t channel = 0;
    // from_chars takes no leading plus sign, so one is skipped here: "+3" gives 3.
    const char* first = text.data() + (text.starts_with('+') ? 1 : 0);
    const auto [end, error] = std::from_chars(first, text.data() + text.size(), channel);
    // The whole text has to be the number. "3a", "-1", an empty text and a value too large for
    // size_t all give none.
    if (error != std::errc() || end != text.data() + text.size() || first == end) {
        return std::nullopt;
    }
    return channel;
}

}  // namespace

// The suffix is worked out anew at each call from three settings, so a change of one of them
// reaches the plots only when their signals are rebuilt.
std::string HTMLFigureSweep::getSignalSuffix() const {
    return sweeperSignalSuffix(rms->get(), spectralDensity->get(), enableRef->get());
}

void HTMLFigureSweep::onChangeSignalSelect(const std::string& /*path*/) {
    // Selection and wave count are read first, since setSignals below replaces what they describe.
    const std::string selected = selectedSignal ? selectedSignal->get() : std::string();
    const std::size_t waveCount = plots[0]->getWaves().size();
    const std::string suffix = getSignalSuffix();
    std::set<std::string> entries = entriesOf(signalSelect->get());
    if (entries.size() > sweeperFigureLimits::kMaxSignals) {
        QO_LOG(logging::warning) << "The sweeper shows " << sweeperFigureLimits::kMaxSignals << " of "
                                 << entries.size() << " selected signals.";
        // The set is sorted, so the entries that stay are the first in text order, not the first
        // chosen. signalSelect itself keeps the full list.
        entries.erase(std::next(entries.begin(), sweeperFigureLimits::kMaxSignals), entries.end());
    }
    // One list for each plot, in the order of plots: the signal itself, its amplitude and its
    // phase.
    std::array<std::vector<PlotSignal>, kPlotCount> lists;
    std::string toSelect;
    for (const std::string& entry : entries) {
        const PathSignalPair pair(entry);
        const DualSignalNames dual = dualSignalNames(pair.signal);
        lists[0].emplace_back(PathSignalPair(pair.path, pair.signal + suffix));
        lists[1].emplace_back(PathSignalPair(pair.path, dual.amplitude + suffix));
        lists[2].emplace_back(PathSignalPair(pair.path, dual.phase + suffix));
        // The selected name may carry a suffix, hence the comparison of beginnings. If one entry
        // is the beginning of another, both can match; the longer one comes later in the sorted
        // set and wins.
        if (!selected.empty() && selected.starts_with(entry)) {
            toSelect = entry;
        }
    }
    // An id of 0 stands for no reference, also while an item is chosen but enableRef is off.
    const uint64_t reference = enableRef->get() ? referenceId : 0;
    for (std::size_t k = 0; k < kPlotCount; ++k) {
        plots[k]->setSignals(std::move(lists[k]));
        plots[k]->setReference(reference);
    }
    // The selection is put back only if the number of waves equals the number of entries, as when
    // only the suffix changed.
    if (waveCount == entries.size()) {
        selectSignal(toSelect);
    }
    // Without a signal there is nothing to sweep: a running sweep is stopped and the run buttons
    // are locked.
    const bool none = entries.empty();
    if (none && isRunning()) {
        stop();
    }
    setRunButtonsReadOnly(none);
    // A running sweep has to be restarted, because the selected nodes are subscribed in start.
    if (isRunning()) {
        stop();
        start();
    }
}

// Expects an entry without suffix and adds the current one itself, in the same way as the lists
// were built, so that the names match. An empty entry leaves the selection alone.
void HTMLFigureSweep::selectSignal(const std::string& entry) {
    if (entry.empty()) {
        return;
    }
    const PathSignalPair pair(entry);
    const std::string suffix = getSignalSuffix();
    const DualSignalNames dual = dualSignalNames(pair.signal);
    plots[0]->selectGroup(PathSignalPair(pair.path, pair.signal + suffix).toString());
    plots[1]->selectGroup(PathSignalPair(pair.path, dual.amplitude + suffix).toString());
    plots[2]->selectGroup(PathSignalPair(pair.path, dual.phase + suffix).toString());
}

void HTMLFigureSweep::onChangeSignalAdd(const std::string& /*path*/) {
    // The choices as the page made them, also in the batch of the click.
    const std::string signal = signalToAdd->current();
    const std::string channel = channelToAdd->current();
    if (signal.empty() || channel.empty() || !signalAdd->get()) {
        return;
    }
    if (!parseChannel(channel)) {
        QO_LOG(logging::warning) << "Sweeper channel '" << channel << "' is no number.";
        return;
    }
    std::string added = modulePath + path(signal.c_str());
    // With channel 2, "demods/_channel_/sample.X" becomes "demods/2/sample.X".
    boost::algorithm::replace_first(added, "_channel_", channel);
    std::set<std::string> entries = entriesOf(signalSelect->get());
    // A full list is refused before the insertion. A signal already in the list makes insert
    // report false, so the parameter is not written and nothing is rebuilt.
    if (entries.size() < sweeperFigureLimits::kMaxSignals && entries.insert(added).second) {
        signalSelect->set(joinEntries(entries));
    }
}

void HTMLFigureSweep::onChangeSignalDelete(const std::string& /*path*/) {
    if (signalDelete->get().empty()) {
        return;
    }
    const PathSignalPair pair(signalDelete->get());
    // The name to delete may carry the display suffix while the list does not, so it is stripped
    // before the search. An unknown name leaves the list untouched.
    const std::string entry = PathSignalPair(pair.path, stripSweeperSignalSuffix(pair.signal)).toString();
    std::set<std::string> entries = entriesOf(signalSelect->get());
    if (entries.erase(entry) != 0) {
        signalSelect->set(joinEntries(entries));
    }
}

void HTMLFigureSweep::onChangeSignalActive(const std::string& /*path*/) {
    std::vector<std::string> parts;
    boost::split(parts, signalActive->get(), boost::is_any_of(","));
    // The text has the form "signal,true". A text without a comma is ignored, and any second part
    // other than "true" switches the signal off.
    if (parts.size() < 2) {
        return;
    }
    const bool active = parts[1] == "true";
    const PathSignalPair pair(parts[0]);
    const DualSignalNames dual = dualSignalNames(pair.signal);
    // The single plot knows the signal by the name received; the dual plots need the derived
    // amplitude and phase names.
    plots[0]->setSignalActive(parts[0], active);
    plots[1]->setSignalActive(PathSignalPair(pair.path, dual.amplitude).toString(), active);
    plots[2]->setSignalActive(PathSignalPair(pair.path, dual.phase).toString(), active);
}

// Refills the channel selector to suit the signal type just picked. The selector is looked up by
// id: a failed lookup is logged, and an element of another type gives null from the cast; both
// leave without a change.
void HTMLFigureSweep::onChangeSignalToAdd(const std::string& /*path*/) {
    std::shared_ptr<HTMLObjectSelect> select;
    try {
        select = std::dynamic_pointer_cast<HTMLObjectSelect>(idMap()->get(getId() + "channelselect"));
    } catch (const QOException& error) {
        QO_LOG(logging::warning) << "Caught exception in HTMLFigureSweep " << getExceptionMessage(error);
        return;
    }
    if (!select) {
        return;
    }
    const std::string feature = getPathLevelAfter(path(signalToAdd->get().c_str()), deviceSerial());
    // Without a feature in the path the options stay as they are, and the selector is only marked
    // as changed.
    if (!feature.empty()) {
        const std::optional<std::size_t> channel = parseChannel(channelToAdd->get());
        const std::optional<Feature_enum> kind = findFeatureEnum(feature);
        if (!channel || !kind) {
            QO_LOG(logging::warning) << "Sweeper signal '" << signalToAdd->get() << "' or channel '"
                                     << channelToAdd->get() << "' not known.";
            return;
        }
        select->setOptions(instrument_.device.createSelectOptions(*kind, *channel), true);
    }
    select->markChanged();
}

void HTMLFigureSweep::onChangeRms(const std::string& path) {
    for (const auto& sweepPlot : plots) {
        Limit y = sweepPlot->getYLimit();
        // Only rms value 2 turns on the power calculation. The axis is copied, changed in this one
        // field and its settings written back, so the others keep their values.
        y.powerCalculation = rms->get() == 2;
        sweepPlot->getYLimit().copySettings(y);
    }
    onChangeSignalSelect(path);
}

void HTMLFigureSweep::onChangeEnableRef(const std::string& path) {
    onChangeSignalSelect(path);
}

void HTMLFigureSweep::onChangeSetAsReference(const std::string& path) {
    const auto item = historyList ? historyList->getSelectedItem() : nullptr;
    // No history or no selected item gives id 0 and an empty name. The id is kept even while
    // enableRef is off and reaches the plots once that is on.
    referenceId = item ? item->id : 0;
    refName->set(item ? item->name : std::string());
    onChangeSignalSelect(path);
}

void HTMLFigureSweep::onChangeTreeGridNode(const std::string& /*path*/) {
    static const std::regex devicePart("/dev[0-9]+/");
    // "/dev12/oscs/0/freq" becomes "oscs/0/freq". Only the first match is removed, and the
    // expression is static so that it is compiled just once.
    const std::string node = std::regex_replace(treeGridNode->get(), devicePart, "", std::regex_constants::format_first_only);
    // A path with nothing behind the device part leaves the grid node as it was.
    if (!node.empty()) {
        gridNode->setIfChanged(node);
    }
}

void HTMLFigureSweep::onChangeUnit(const std::string& /*path*/) {
    if (unitChange->get()) {
        // Only the unit is refreshed here; start and stop keep their values.
        updateGridUnit(false);
    }
}

void HTMLFigureSweep::updateGridUnit(bool setRange) {
    if (!page().rules.signalProps) {
        return;
    }
    const PathSignalPair pair(treeGridNode->get());
    Limit axis = page().rules.signalProps->getLimit(pair);
    static const std::regex pidSetpoint("/dev[0-9]+/pids/[0-9]+/setpoint");
    // For a PID setpoint the unit comes from the device's unit calculator instead of the general
    // signal limits, with a scale of 1. Without a calculator the general limits stay in force.
    if (std::regex_match(pair.toString(), pidSetpoint)) {
        if (const auto& units = instrument_.device.getUnitCalculator()) {
            axis.unit = units->getSignalUnit(pair).toHtml();
            axis.unitScale = 1.0;
        }
    }
    const Limit& x = plots[0]->getXLimit();
    // Plot 0 can stand for the three, as they receive the same axis below. With label and unit
    // unchanged the method ends, so another call for the same node does not reset a start and stop
    // entered by the user.
    if (x.label == axis.label && x.unit == axis.unit) {
        return;
    }
    gridUnit->setIfChanged(axis.unit);
    // Any mapping other than linear switches the sweep's own mapping flag on.
    xMapping->setIfChanged(axis.mapping != mappingLinear);
    if (setRange) {
        startValue->setIfChanged(axis.pMin);
        stopValue->setIfChanged(axis.pMax);
    }
    for (const auto& sweepPlot : plots) {
        sweepPlot->setXLimit(axis);
    }
}

// The hidden plots take the new range too, so a switch of the view finds it in place.
void HTMLFigureSweep::onChangeStartStop(const std::string& /*path*/) {
    for (const auto& sweepPlot : plots) {
        sweepPlot->getXLimit().setMinMax(startValue->get(), stopValue->get());
    }
}

void HTMLFigureSweep::onChangeMappingX(const std::string& /*path*/) {
    // mappingX changes the plots alone; the sweep parameter xMapping is left as it is.
    const int64_t mapping = mappingX->get();
    for (const auto& sweepPlot : plots) {
        sweepPlot->setMappingX(static_cast<int32_t>(mapping));
    }
}

void HTMLFigureSweep::onChangeCursorModeX(const std::string& /*path*/) {
    for (const auto& sweepPlot : plots) {
        for (int pair = 0; pair < 2; ++pair) {
            sweepPlot->getVCursor(pair).setMode(static_cast<int32_t>(cursorModeX->get()));
            sweepPlot->getVCursor(pair).markChanged();
        }
    }
}

}  // namespace kelvor::impl
