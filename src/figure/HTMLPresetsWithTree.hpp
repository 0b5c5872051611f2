#pragma once

#include "model/CallbackRegistrator.hpp"
#include "model/HTMLObjectSelectOption.hpp"
#include "model/UIConfig.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kelvor {

class Device;
class LocalParameterBool;
class LocalParameterString;

// A preset of the select: shows and stores the preset's value and label.
class SignalPresetOption : public HTMLObjectSelectOption {
public:
    explicit SignalPresetOption(Preset chosen)
        : HTMLObjectSelectOption(chosen.value, chosen.label, false, false), preset_(std::move(chosen)) {}

    const Preset& preset() const { return preset_; }

private:
    Preset preset_;
};

// The preset select of a figure: choosing a preset of the figure's group (from the device's user-interface
// configuration) writes the preset's signals, filtered by its rule ("all", "enabled-demods",
// "enabled-imps"), comma-joined to the signal-select path; every change of that path raises the
// preset-changed flag and, unless the control wrote it itself, sets the preset to "man". It follows the
// enable node of every demodulator, PID, boxcar, arithmetic unit and impedance unit: a filtered preset is
// applied again when its units change, and a unit of a selected signal switched on or off raises the
// preset-changed flag. Used on the session's thread only; no field needs a lock.
class HTMLPresetsWithTree : public CallbackRegistrator {
public:
    // Raises "Preset select control with id '<id>' is not found." when the page lacks the select.
    HTMLPresetsWithTree(const PageServices& pageServices, const Device& device, std::string groupName,
                        std::string presetPath, std::string signalSelectPath, std::string presetChangedPath,
                        const std::string& selectId);

    // Binds the paths and enable nodes and fills the select, marking the current or the default preset.
    void init();
    const std::string& getPreset() const;
    // Whether the unit behind a signal's node path is known and enabled; false for paths of no such unit.
    bool matchSignalPath(const std::string& nodePath) const;

    void onChangePreset(const std::string& path);

private:
    void onChangeSignalSelect(const std::string& path);
    void onChangeDemodEnable(const std::string& path);
    void onChangeImpEnable(const std::string& path);
    void onChangeOtherUnitEnable(const std::string& path);
    void bindEnables(std::vector<std::shared_ptr<LocalParameterBool>>& enables, std::size_t count,
                     const char* unitKind, void (HTMLPresetsWithTree::*callback)(const std::string&));
    void fillSelect();
    bool includes(const std::string& signalPath) const;
    void setDemodEnabled(std::size_t demod, bool enabled);
    bool isDemodEnabled(std::size_t demod) const;
    // Raises the preset-changed flag when a selected signal belongs to the unit.
    void notifyUnitEnableChange(const std::string& unitKind, uint64_t index);

    const Device& device_;
    const std::string group;
    const std::string presetPath;
    const std::string signalSelectPath;
    const std::string presetChangedPath;
    const std::string selectId;
    std::shared_ptr<LocalParameterString> preset;
    std::shared_ptr<LocalParameterString> signalSelect;
    std::shared_ptr<LocalParameterBool> presetChanged;
    std::vector<std::shared_ptr<LocalParameterBool>> demodEnables, pidEnables, boxcarEnables, auCartEnables,
        auPolarEnables, impEnables;
    // A demodulator never seen counts as enabled.
    std::vector<bool> demodEnabled;
    // The selection the last applied preset wrote. A notice that carries it is the control's own write
    // (its echo, or a pass that tells the path again); a flag set at each write would stay set when the
    // write changes nothing and no echo comes, and then swallow the user's next choice.
    std::string appliedSelection;
    std::string filter = "all";
    std::shared_ptr<SignalPresetOption> currentPreset;
};

}  // namespace kelvor
