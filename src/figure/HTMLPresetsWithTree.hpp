#pragma once

#include "model/CallbackRegistrator.hpp"

#include <cstddef>
#include <map>
#include <memory>
#include <string>

namespace kelvor {

class LocalParameterBool;
class LocalParameterString;

// The preset select of a figure, in its least form: choosing a preset of the figure's group (from the
// device's user-interface configuration) writes the preset's signals to the signal-select path; every change
// of that path raises the preset-changed flag and, unless a preset was being applied, sets the preset to
// "man". It follows the enable node of every unit (demodulator, boxcar, PID, arithmetic unit, impedance
// channel) that a selected signal belongs to, and raises the preset-changed flag when one of them changes,
// so that the figure shows the unit's state. Used under the session's lock only.
class HTMLPresetsWithTree : public CallbackRegistrator {
public:
    // The selection text may name any number of units; each followed one is a node subscription.
    static constexpr std::size_t kMaxFollowedUnits = 64;

    // Raises "Preset select control with id '<id>' is not found." when the page lacks the select.
    HTMLPresetsWithTree(const PageServices& pageServices, std::string groupName, std::string presetPath,
                        std::string signalSelectPath, std::string presetChangedPath,
                        const std::string& selectId);

    // Binds the three paths, fills the select and applies the group's default preset when none is chosen.
    void init();
    const std::string& getPreset() const;
    // False when the node path belongs to a unit whose enable node reads 0; true for other paths and
    // before the unit's state is known.
    bool matchSignalPath(const std::string& nodePath) const;

private:
    void onChangePreset(const std::string& path);
    void onChangeSignalSelect(const std::string& path);
    void onChangeUnitEnable(const std::string& path);
    void fillSelect();
    // Follows the enable nodes of the units of the selected signals, and only those.
    void followSelectedUnits();

    const std::string group;
    const std::string presetPath;
    const std::string signalSelectPath;
    const std::string presetChangedPath;
    const std::string selectId;
    std::shared_ptr<LocalParameterString> preset;
    std::shared_ptr<LocalParameterString> signalSelect;
    std::shared_ptr<LocalParameterBool> presetChanged;
    // The selection a preset wrote, until its change comes back.
    std::string applied;
    bool applying = false;
    // By enable node path; at most kMaxFollowedUnits.
    std::map<std::string, std::shared_ptr<LocalParameterBool>> unitEnables;
};

}  // namespace kelvor
