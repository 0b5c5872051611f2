#pragma once

#include <boost/property_tree/ptree_fwd.hpp>

#include <cstdint>
#include <functional>
#include <string>

#include "session/RootParameterGroup.hpp"

namespace kelvor {

class ColumnParameters;
class DAQConnection;
class DAQNodeTree;
class Device;
class PreferenceParameters;
class RootModules;
class WebServerProperties;

// Settings files and "preferences.xml": the file name and part choices, saving and loading through the
// deviceSettings module, the load a start request asks for, the parameter part of the page layout and the
// automatic save of a session that ends.
class SettingsFileParameters : public RootParameterGroup {
public:
    // The page's whole layout, this group's part included; without them only this group's part.
    struct PageLayout {
        std::function<void(boost::property_tree::ptree&)> save;
        std::function<void(const boost::property_tree::ptree&, uint32_t version)> load;
    };

    struct Services {
        const WebServerProperties& settings;
        const Device& device;
        // A layout keeps only the recorded nodes the data server lists.
        OptionalService<DAQConnection> connection;
        const RootModules& rootModules;
        PreferenceParameters& preferences;
        const ColumnParameters& columns;
        PageLayout page;
    };

    SettingsFileParameters(const PageServices& pageServices, RootParameterTable& table, Services services);

    // The registration, in the page root's order of paths.
    void registerFileChoices();
    void registerSaveAndLoad();
    void registerPreferencesSwitch();

    void loadPreferences();
    void savePreferences();
    // The settings file of a start request: the layout always, the device part when asked.
    void startSessionLoad(const std::string& name, bool loadDevice);
    // Whether a start request's load is still running.
    bool started() const { return started_; }
    // Called once per update pass: the deviceSettings module reports its end through "finished".
    void checkModulesFinished();
    // True when the file's layout (and, when asked, preferences) were loaded; else, when `failure` is
    // given, it gets why (the file missing, refused or without UI settings).
    bool loadUISettings(const std::string& file, bool layout, bool preferences,
                        std::string* failure = nullptr);
    void loadDefaultUISettings();
    // Writes "last_session_" + the loaded settings name (once, not twice, the prefix): the device's
    // header and the values it holds now, and the page layout. Nothing when no settings file was loaded.
    void autoSaveSettings();
    // The settings file of that name in the settings folder; QOException for a name that leaves it.
    std::string settingFilePath(const std::string& name) const;
    // The parameter part of the page layout; the device serial in the recorded node list is kept as
    // "${dev}", so that a layout fits any device of the kind.
    void saveLayout(boost::property_tree::ptree& layout) const;
    // Reads every value before it sets one, so that a malformed layout leaves the page as it was.
    void loadLayout(const boost::property_tree::ptree& layout, uint32_t version);
    const std::string& pendingSettingsName() const { return pendingSettingsName_; }

private:
    void onChangeSettingsFile(const std::string& path);
    // False, with the reason in the message dialog, for a name that is not one settings file's name.
    bool acceptsSettingsName(const std::string& name);
    void onChangeSettingsSelection(const std::string& path);
    void onChangeSettingsLoadNotify(const std::string& path);
    void onChangeSettingsSaveNotify(const std::string& path);
    void onChangePreferences(const std::string& path);
    void onDeviceSettingsFinished();
    void startSettingsLoad(const std::string& name, bool device, bool ui, bool preferences);
    void completeSettingsLoad();
    void completeSettingsSave();
    // The settings tree of this session: the head, the device part when given, and the UI part.
    boost::property_tree::ptree settingsTree(const DAQNodeTree* deviceValues, bool withUI);
    void setSettingsControlsReadOnly(bool readOnly);
    // The last error of the deviceSettings module; empty when it had none.
    std::string deviceSettingsError() const;
    void runDeviceSettings(const std::string& command, const std::string& name);

    const Services services_;
    bool started_ = false;
    std::string pendingSettingsName_;
    // The deviceSettings command in flight; its end is seen when the module reports "finished".
    std::string settingsCommand_;
    bool settingsRunning_ = false;
};

}  // namespace kelvor
