#pragma once

#include "model/CallbackRegistrator.hpp"

#include <memory>
#include <string>

namespace kelvor {

class LocalParameterBool;
class LocalParameterString;

// The preset select of a figure, in its least form: choosing a preset of the figure's group (from the
// device's user-interface configuration) writes the preset's signals to the signal-select path; every change
// of that path raises the preset-changed flag and, unless a preset was being applied, sets the preset to
// "man". Used under the session's lock only.
class HTMLPresetsWithTree : public CallbackRegistrator {
public:
    // Raises "Preset select control with id '<id>' is not found." when the page lacks the select.
    HTMLPresetsWithTree(const PageServices& pageServices, std::string groupName, std::string presetPath,
                        std::string signalSelectPath, std::string presetChangedPath,
                        const std::string& selectId);

    // Binds the three paths, fills the select and applies the group's default preset when none is chosen.
    void init();
    const std::string& getPreset() const;

private:
    void onChangePreset(const std::string& path);
    void onChangeSignalSelect(const std::string& path);
    void fillSelect();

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
};

}  // namespace kelvor
