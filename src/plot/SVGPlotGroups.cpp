// The signal groups of a plot: built from the signals, selected, and scaled on the group axis.
#include "plot/SVGPlotBase.hpp"

#include "base/Logging.hpp"
#include "model/HTMLPathSubscription.hpp"
#include "model/LocalParameters.hpp"
#include "model/SessionContext.hpp"
#include "model/SignalProps.hpp"
#include "model/UIConfig.hpp"
#include "plot/HTMLSignalGrouping.hpp"
#include "plot/SignalGroupLimits.hpp"
#include "plot/SVGWaveBase.hpp"
#include "plot/WaveColour.hpp"

#include <algorithm>
#include <set>

namespace kelvor {

// The pointer refers to an element of the group list itself and must not be used after that
// element is erased. Null means that there are no groups yet or that none holds the pair.
SignalGroup* SVGPlotBase::findGroupOf(const PathSignalPair& pair) {
    if (!groups) {
        return nullptr;
    }
    const auto found = std::find_if(groups->begin(), groups->end(),
                                    [&](const SignalGroup& g) { return g.contains(pair); });
    return found != groups->end() ? &*found : nullptr;
}

SignalGroup* SVGPlotBase::findGroupNamed(const std::string& name) {
    return groups ? findGroupByName(*groups, name) : nullptr;
}

void SVGPlotBase::setSignalGrouping(std::shared_ptr<detail::HTMLSignalGrouping> control) {
    signalGrouping = std::move(control);
    groupsChanged();
}

// Does nothing until both the control and the list exist. It is called when either arrives, so
// they may come in any order.
void SVGPlotBase::groupsChanged() {
    if (signalGrouping && groups) {
        signalGrouping->setSignalGroups(groups);
    }
}

void SVGPlotBase::onChangeNeedGroupsUpdate(const std::string& /*path*/) {
    // A non-zero value is the request; updateGroupLimit writes 1 here when a signal's unit no
    // longer matches its group.
    if (needGroupsUpdate->get() != 0) {
        updateGroups();
    }
}

// Brings the groups in line with the plot's signals. Existing groups are first cleared of signals
// that are gone, then each signal is refreshed in its group or placed in another. Selection and
// notifications follow only if something changed.
void SVGPlotBase::updateGroups() {
    bool changed = false;
    if (!groups) {
        groups = std::make_shared<SignalGroupList>();
        changed = true;
    } else {
        std::set<PathSignalPair> listed;
        for (const PlotSignal& signal : signals) {
            listed.insert(signal.pair);
        }
        for (auto group = groups->begin(); group != groups->end();) {
            // The pairs are collected first, because removing them inside the loop would alter the
            // collection being walked.
            std::vector<PathSignalPair> gone;
            for (const PlotSignal& signal : group->getSignals()) {
                if (!listed.contains(signal.pair)) {
                    gone.push_back(signal.pair);
                }
            }
            for (const PathSignalPair& pair : gone) {
                group->removeSignal(pair);
                changed = true;
            }
            // A persistent group survives without signals. After an erase the iterator already
            // points to the next group, so the increment below must be skipped.
            if (group->getSignals().empty() && !group->isPersistent()) {
                group = groups->erase(group);
                changed = true;
                continue;
            }
            if (const std::string renamed = group->applyUnitChange(); !renamed.empty()) {
                std::string candidate = renamed;
                // If "Amplitude (V)" is taken, "Amplitude (V) [1]" is tried, then "[2]", until a
                // name is free.
                for (int n = 1; findGroupNamed(candidate) != nullptr; ++n) {
                    candidate = renamed + " [" + std::to_string(n) + "]";
                }
                group->setName(candidate);
                changed = true;
            }
            ++group;
        }
    }

    std::string candidate;
    const std::size_t mapLength = colourMap(0).size();
    // signals and waves belong together by index; the shorter of the two ends the loop.
    for (std::size_t i = 0; i < signals.size() && i < waves.size(); ++i) {
        PlotSignal& signal = signals[i];
        const SVGWaveBase& wave = *waves[i];
        // Colours repeat once the map is used up: with 8 entries, signal 9 gets index 1.
        signal.colorIndex = static_cast<int64_t>(i % mapLength);
        const std::string colourPath = "/local/" + getId() + signal.pair.toString() + "/htmlcolor";
        if (pathSubscription().hasCallbacks(colourPath)) {
            pathSubscription().set(colourPath, rgbToHexString(getWaveColour(i, exportFlag)));
        }
        signal.alias = wave.getExportName();
        if (SignalGroup* group = findGroupOf(signal.pair)) {
            // With an unchanged unit the group just takes the updated copy, which does not count
            // as a change. A signal whose unit differs leaves the group and is placed again below.
            if (group->getLimit().unit == wave.getLimit().unit) {
                group->replaceSignal(signal);
                continue;
            }
            group->removeSignal(signal.pair);
        }
        placeSignal(signal, wave, candidate);
        changed = true;
    }
    if (!changed) {
        return;
    }

    // Empty when no active signal was newly placed. The choice then falls to the selected signal
    // if it is active, next to the selected group, then to the first other group with active
    // signals, and finally to the first group in the list.
    if (candidate.empty()) {
        std::string fallback;
        const std::string& selected = selectedSignal->get();
        for (const SignalGroup& group : *groups) {
            if (!group.hasActiveSignals()) {
                continue;
            }
            if (group.containsSignal(selected) && group.getSignal(selected).active) {
                candidate = selected;
                break;
            }
            if (group.isSelected()) {
                candidate = group.getName();
            } else if (fallback.empty()) {
                fallback = group.getName();
            }
        }
        if (candidate.empty()) {
            candidate = !fallback.empty() || groups->empty() ? fallback : groups->front().getName();
        }
    }
    // The selection is settled before the styles are updated and the listeners told, so they see
    // the new state.
    selectGroup(candidate);
    updateWaveStyles();
    onGroupsChanged();
    groupsChanged();
}

// Finds or creates the group for a signal. An active signal overwrites candidate, so after several
// calls the last active one placed is the one to be selected.
void SVGPlotBase::placeSignal(const PlotSignal& signal, const SVGWaveBase& wave, std::string& candidate) {
    const Limit& waveLimit = wave.getLimit();
    const OptionalService<SignalProps>& props = page().rules.signalProps;
    const std::string property = props ? props->getProperty(signal.pair, "group") : std::string();
    bool persistent = !property.empty();
    const std::string unit = waveLimit.unit;
    const std::string name = (persistent ? property : waveLimit.label) + " (" + unit + ")";
    std::string finalName = name;
    SignalGroup* group = findGroupNamed(finalName);
    // A group's type is its unit, and a signal may join only where both agree. If "Amplitude (V)"
    // exists with another type, "Amplitude (V) [1]" is looked up next. A name with such a suffix
    // is no longer the one from the property, so the group is not made persistent.
    for (int n = 1; group != nullptr && group->getType() != unit; ++n) {
        finalName = name + " [" + std::to_string(n) + "]";
        persistent = false;
        group = findGroupNamed(finalName);
    }
    if (group == nullptr) {
        // The signal stays without a group and candidate is unchanged; since findGroupOf still
        // finds nothing, the next updateGroups tries again.
        if (groups->size() >= signalGroupLimits::kMaxGroupsPerPlot) {
            QO_LOG(logging::error) << "Plot " << getId() << " has no room for the group " << finalName << "; "
                                   << signal.pair.toString() << " is not drawn.";
            return;
        }
        SignalGroup added;
        added.setName(finalName);
        added.setType(unit);
        added.setPersistent(persistent);
        added.getLimit().copySettings(waveLimit);
        groups->push_back(std::move(added));
        // Taken from the list, since added has been moved from.
        group = &groups->back();
    } else if (group->getSignals().empty()) {
        // A group that was kept while empty takes the new wave's settings but gets its own screen
        // geometry and limits back. The copy is needed because copySettings writes to the same
        // object.
        const Limit kept = group->getLimit();
        group->getLimit().copySettings(waveLimit);
        group->getLimit().setScreenGeometryAndLimits(kept);
    }
    group->addSignal(signal);
    if (signal.active) {
        candidate = signal.pair.toString();
    }
}

// Accepts a group name or a signal's text; the name is tried first. An unknown text leaves the
// selection as it is.
void SVGPlotBase::selectGroup(const std::string& nameOrSignal) {
    if (!groups) {
        return;
    }
    std::string signalToSelect;
    SignalGroup* group = findGroupNamed(nameOrSignal);
    if (group == nullptr) {
        group = findGroupOf(PathSignalPair(nameOrSignal));
        if (group == nullptr) {
            return;
        }
        signalToSelect = nameOrSignal;
    }
    // A group without active signals can be selected only while no group has any.
    if (!group->hasActiveSignals() &&
        std::any_of(groups->begin(), groups->end(), [](const SignalGroup& g) { return g.hasActiveSignals(); })) {
        return;
    }
    for (SignalGroup& each : *groups) {
        each.setSelected(false);
    }
    group->setSelected(true);
    selectedGroupName = group->getName();
    // A group chosen by name stands for its first active signal, or for an empty text if it has
    // none.
    if (signalToSelect.empty()) {
        const auto& set = group->getSignals();
        const auto firstActive = std::find_if(set.begin(), set.end(), [](const PlotSignal& s) { return s.active; });
        signalToSelect = firstActive != set.end() ? firstActive->pair.toString() : std::string();
    }
    selectedSignal->setIfChanged(signalToSelect);
    updateWaves();

    // Only the selected group's drawings move while the page drags.
    for (const SignalGroup& each : *groups) {
        // The ids of all groups and waves are removed, not just those of the previous selection,
        // and only the chosen group's are added again below. The c0 and c1 endings must match
        // those added there.
        if (const std::string& eventId = each.getEventId(); !eventId.empty()) {
            panHandler.removePanId(eventId);
            panHandler.removePanId(eventId + "c0");
            panHandler.removePanId(eventId + "c1");
        }
    }
    for (const auto& wave : waves) {
        for (const std::string& panId : wave->getPanIds()) {
            panHandler.removePanId(panId);
        }
    }
    Limit& groupAxis = groupMode == 0 ? yLimit : xLimit;
    // The axis takes the group's settings first; the mapping and scaling parameters are then read
    // from it, so they show the values of the newly selected group.
    groupAxis.copySettings(group->getLimit());
    (groupMode == 0 ? mappingYParam : mappingXParam)->setIfChanged(groupAxis.mapping);
    (groupMode == 0 ? scalingYParam : scalingXParam)->setIfChanged(groupAxis.autoScaling);
    for (const auto& wave : waves) {
        if (group->contains(wave->getSignal())) {
            for (const std::string& panId : wave->getPanIds()) {
                panHandler.addPanId(panId);
            }
        }
    }
    const std::string eventId = group->getEventId(getId());
    panHandler.addPanId(eventId);
    panHandler.addPanId(eventId + "c0");
    panHandler.addPanId(eventId + "c1");
    updateWaveStyles();
    markChanged();
}

void SVGPlotBase::updateGroupLimit(const Limit& limit, const PathSignalPair& signal) {
    SignalGroup* group = findGroupOf(signal);
    if (group == nullptr) {
        return;
    }
    // The comparison needs the group's previous unit, so it must come before the copy. The group
    // is only marked here; updateGroups later renames it through applyUnitChange.
    if (group->getLimit().unit != limit.unit) {
        group->markUnitChange();
        needGroupsUpdate->set(1);
    }
    group->getLimit().copySettings(limit);
    // The plot's own axis stands for the selected group and has to follow its range; for other
    // groups the stored range is enough.
    if (group->isSelected()) {
        (groupMode == 0 ? yLimit : xLimit).copySettings(limit);
    }
}

bool SVGPlotBase::isSignalInSelectedGroup(const std::string& signalText) const {
    return groups && std::any_of(groups->begin(), groups->end(), [&](const SignalGroup& g) {
               return g.isSelected() && g.containsSignal(signalText);
           });
}

}  // namespace kelvor
