// The signals of a plot, their waves and the waves' colours.
#include "plot/SVGPlotBase.hpp"

#include "base/Exception.hpp"
#include "model/LocalParameters.hpp"
#include "model/SessionContext.hpp"
#include "model/UIConfig.hpp"
#include "plot/SVGClippedGroup.hpp"
#include "plot/SVGWaveBase.hpp"
#include "ui/HTMLIdMap.hpp"

#include <boost/throw_exception.hpp>

#include <algorithm>
#include <optional>

namespace kelvor {

namespace {

// Waves of the selected group are drawn nearly opaque, the others faint.
constexpr double kSelectedOpacity = 0.8;
constexpr double kFaintOpacity = 0.5;

}  // namespace

// Compares by signal pair only. When the sizes agree and each new pair is already held, the call
// returns without touching the list, so a different order or alias alone has no effect. Signals
// already held keep the active flag they have in the plot, whatever the caller passes.
void SVGPlotBase::setSignals(std::vector<PlotSignal> newSignals) {
    bool changed = newSignals.size() != signals.size();
    for (PlotSignal& signal : newSignals) {
        const auto current = std::find_if(signals.begin(), signals.end(),
                                          [&](const PlotSignal& s) { return s.pair == signal.pair; });
        if (current == signals.end()) {
            changed = true;
        } else {
            signal.active = current->active;
        }
    }
    if (!changed) {
        return;
    }
    // The list must be in place first, because updateWaves builds the waves from it.
    signals = std::move(newSignals);
    updateWaves();
    updateGroups();
    for (const auto& wave : waves) {
        wave->onMathChanged(histogramEnable->get());
    }
}

// Sets the flag in the plot's list and in the groups, then moves the group selection if needed:
// switching on a signal selects its group, and switching off the last active signal of the
// selected group passes the selection on.
void SVGPlotBase::setSignalActive(const std::string& signalText, bool active) {
    const PathSignalPair pair(signalText);
    // Matches only if the flag really changes, so a repeated call rebuilds no waves but still
    // brings the groups into line.
    const auto entry = std::find_if(signals.begin(), signals.end(),
                                    [&](const PlotSignal& s) { return s.pair == pair && s.active != active; });
    if (entry != signals.end()) {
        entry->active = active;
        updateWaves();
    }
    if (!groups) {
        return;
    }
    // The groups hold the flag too, so that the tree and the selection agree with the waves.
    for (SignalGroup& group : *groups) {
        if (group.contains(pair)) {
            // Changed as a copy and put back through replaceSignal, which also recomputes the
            // group's active state that the selection below relies on.
            PlotSignal changed = group.getSignal(signalText);
            changed.active = active;
            group.replaceSignal(changed);
        }
    }
    SignalGroup* group = findGroupOf(pair);
    if (group == nullptr) {
        return;
    }
    if (group->hasActiveSignals() && active && !group->isSelected()) {
        selectGroup(group->getName());
    } else if (!group->hasActiveSignals() && group->isSelected()) {
        // The first group with an active signal takes over. If there is none, the selection stays
        // where it is.
        const auto withActive = std::find_if(groups->begin(), groups->end(),
                                             [](const SignalGroup& g) { return g.hasActiveSignals(); });
        if (withActive != groups->end()) {
            selectGroup(withActive->getName());
        }
    }
    groupsChanged();
}

// Finds the lowest free number. The old waves count as taken too, since a later signal in the same
// rebuild may still claim one of them. For a plot with id p3 whose w1 is kept and w2 is old, the
// result is p3w3.
std::string SVGPlotBase::nextWaveId(const std::vector<std::shared_ptr<SVGWaveBase>>& kept,
                                    const std::vector<std::shared_ptr<SVGWaveBase>>& old) const {
    const auto taken = [](const std::vector<std::shared_ptr<SVGWaveBase>>& list, const std::string& waveId) {
        return std::any_of(list.begin(), list.end(), [&](const auto& wave) { return wave->getId() == waveId; });
    };
    const HTMLIdMap* ids = idMap();
    for (uint64_t n = 1;; ++n) {
        std::string waveId = getId() + "w" + std::to_string(n);
        if (!taken(kept, waveId) && !taken(old, waveId) && (ids == nullptr || !ids->contains(waveId))) {
            return waveId;
        }
    }
}

// Rebuilds the waves to match the signal list, reusing a wave whose signal is still there and
// creating the others. Afterwards waves[i] belongs to signals[i], which placeGroupWaves relies on.
void SVGPlotBase::updateWaves() {
    for (const auto& wave : waves) {
        // Only visible waves were added to the clip group, so this has to run before setVisible
        // below changes the flag.
        if (wave->isVisible()) {
            clipGroup->removeChild(wave);
        }
    }
    std::vector<std::shared_ptr<SVGWaveBase>> old = std::move(waves);
    std::vector<std::shared_ptr<SVGWaveBase>> rebuilt;
    rebuilt.reserve(signals.size());
    for (const PlotSignal& signal : signals) {
        const auto found = std::find_if(old.begin(), old.end(),
                                        [&](const auto& wave) { return wave->getSignal() == signal.pair; });
        std::shared_ptr<SVGWaveBase> wave;
        if (found != old.end()) {
            wave = *found;
            // Claimed waves leave the old list, so what remains after the loop are the waves whose
            // signals are gone, and just those are reported as removed.
            old.erase(found);
        } else {
            wave = createWave(nextWaveId(rebuilt, old), signal);
            wave->init();
            wave->setDisplaySettings(displaySettings);
        }
        wave->setVisible(signal.active);
        rebuilt.push_back(std::move(wave));
    }
    waves = std::move(rebuilt);
    for (const auto& gone : old) {
        onSignalRemoved(PlotSignal{gone->getSignal()});
    }
    old.clear();
    if (groups) {
        // Shared by both passes. The unselected groups go first, so that the waves of the selected
        // group are added after them and lie on top.
        std::vector<bool> placed(waves.size(), false);
        for (SignalGroup& group : *groups) {
            if (!group.isSelected()) {
                placeGroupWaves(group, false, placed);
            }
        }
        for (SignalGroup& group : *groups) {
            if (group.isSelected()) {
                placeGroupWaves(group, true, placed);
            }
        }
    }
    markChanged();
}

// Adds the group's visible waves to the clip group in signal order, but holds the selected signal
// back to the end. With signals A, B, C and B selected, the order is A, C, B.
void SVGPlotBase::placeGroupWaves(SignalGroup& group, bool selectedGroup, std::vector<bool>& placed) {
    const std::string& selected = selectedSignal->get();
    const auto place = [&](std::size_t i) {
        const auto& wave = waves[i];
        // A signal that two groups hold (an edited settings file) is drawn once.
        if (placed[i]) {
            return;
        }
        placed[i] = true;
        if (wave->isVisible()) {
            clipGroup->addChild(wave, {signals[i].pair.path});
            onSignalShown(signals[i]);
            // The last wave placed lies on top: its layer is the canvas's base layer.
            group.setCanvasName(wave->getId());
        } else {
            // A hidden wave is not drawn, so it gives up its subscription.
            wave->unsubscribe();
            onSignalHidden(signals[i]);
        }
    };
    std::optional<std::size_t> onTop;
    for (std::size_t i = 0; i < waves.size(); ++i) {
        if (!group.contains(waves[i]->getSignal())) {
            continue;
        }
        // An unselected group passes over the selected signal without marking it placed, so the
        // selected group can still draw it in its later pass.
        if (waves[i]->getSignal().toString() == selected) {
            if (selectedGroup) {
                onTop = i;
            }
            continue;
        }
        place(i);
    }
    if (onTop) {
        place(*onTop);
    }
}

const std::vector<RGBAColor>& SVGPlotBase::colourMap(int32_t theme) const {
    const SessionRules& rules = page().rules;
    if (!rules.uiConfig) {
        BOOST_THROW_EXCEPTION(QOException("Plot " + getId() + " has no colour map."));
    }
    // An unknown theme falls back to theme 0; the configuration refuses maps without colours.
    return rules.uiConfig->getThemeColors(theme);
}

RGBAColor SVGPlotBase::getWaveColour(std::size_t waveIndex, bool exporting) const {
    const SessionDisplaySettings& display = page().settings.display;
    const int32_t theme = exporting ? display.printTheme : display.screenTheme();
    const std::vector<RGBAColor>& map = colourMap(theme);
    // The index wraps round: with 8 colours, wave 9 takes colour 1. The colour is a copy, so
    // setting its alpha leaves the map unchanged.
    RGBAColor colour = map[waveIndex % map.size()];
    colour.alpha = 1.0;
    return colour;
}

// Colours go by a wave's position in the list. Because getWaveColour returns an alpha of 1, the
// factors below become the final opacities. With no group selected, no wave is faint.
void SVGPlotBase::updateWaveStyles() {
    const SignalGroup* selected = nullptr;
    if (groups) {
        const auto found = std::find_if(groups->begin(), groups->end(),
                                        [](const SignalGroup& g) { return g.isSelected(); });
        selected = found != groups->end() ? &*found : nullptr;
    }
    for (std::size_t i = 0; i < waves.size(); ++i) {
        RGBAColor colour = getWaveColour(i, exportFlag);
        const bool faint = selected != nullptr && !selected->contains(waves[i]->getSignal());
        colour.alpha *= faint ? kFaintOpacity : kSelectedOpacity;
        waves[i]->setColour(colour);
    }
}

// Orders plots by their signals' path and signal text, compared one by one in list order; active
// flags and aliases play no part. If one list is the beginning of the other, the shorter one is
// less.
bool SVGPlotBase::signalsLess(const SVGPlotBase& other) const {
    const auto text = [](const PlotSignal& s) { return s.pair.path + s.pair.signal; };
    return std::lexicographical_compare(signals.begin(), signals.end(), other.signals.begin(),
                                        other.signals.end(),
                                        [&](const PlotSignal& a, const PlotSignal& b) { return text(a) < text(b); });
}

}  // namespace kelvor
