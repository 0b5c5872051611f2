#pragma once

#include <boost/date_time/gregorian/gregorian_types.hpp>
#include <boost/property_tree/ptree_fwd.hpp>

#include <cstdint>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "model/SubscriberBase.hpp"
#include "node/StreamingTransition.hpp"

namespace kelvor {

class DAQNodeTree;
class LocalParameterBase;
class LocalParameterInt;
class ModuleAccessorBase;
class SaveEngine;
class UnitCalculator;

// The "/local/" parameters of a page root and what their callbacks keep beside them: the session dialog's
// selection and start request, the data-server connection, the settings-file controls, the message
// dialog, the column toggles, the plot and export preferences, recording and the log switches. Each path
// has its own parameter, registered by `init` in a fixed order; the callbacks run in the update pass of
// the session's path subscription, under the session lock.
class RootLocalParameters : public SubscriberBase {
public:
    enum class ServerLinkEvent { connected, failed, disconnected };

    // What the parameters need of the page that holds them.
    struct PageHooks {
        // Runs one browser command text (a replayed UI command log line).
        std::function<void(const std::string&)> runCommand;
        // The whole page is to be rendered again.
        std::function<void()> markPageChanged;
        // Every plot of the page is to be rendered again.
        std::function<void()> refreshPlots;
        // The session's connection was connected, failed to connect (with the reason), or was dropped on
        // request.
        std::function<void(ServerLinkEvent, const std::string& reason)> serverLinkChanged;
        // The unit calculator of the next device model; none without signal properties.
        std::function<std::shared_ptr<UnitCalculator>()> newUnitCalculator;
        // A device model has been detected and has registered its unit calculator.
        std::function<void()> deviceDetected;
        // A device is connected and its configuration loaded: its page is to be built.
        std::function<void()> buildDevicePage;
        // The page's whole layout, this object's part included; without them only this object's part.
        std::function<void(boost::property_tree::ptree&)> savePageLayout;
        std::function<void(const boost::property_tree::ptree&, uint32_t version)> loadPageLayout;
    };

    // What the preferences file gives for an automatic start.
    struct AutostartRecord {
        std::string device;
        std::string interface;
        std::string host;
        uint16_t port = 0;
        int32_t apiLevel = 0;
    };

    struct UpdateReminderRecord {
        boost::gregorian::date lastDate{boost::gregorian::not_a_date_time};
        std::string lastVersion;
    };

    // The free memory of the machine in percent of its total, for the recording's memory guard.
    using MemoryLoadReader = std::function<float()>;

    RootLocalParameters(SessionContext& context, std::string rootId, PageHooks hooks);
    ~RootLocalParameters() override;

    // Registers every parameter in order, then applies the preferences file.
    void init() override;
    // The root follows the nodes it records; their data come with the session's polls.
    void handleChange(const std::string& /*path*/) override {}

    // The message dialog: an information text with an OK button; two empty texts close it.
    void showMessage(const std::string& title, const std::string& text);

    // Connecting (a data server, a device and the session dialog's start request).
    void connectServer();
    // The session's data server was not reached: the dialog shows so, and the session tries again.
    void serverUnreachable(const std::string& reason);
    bool connectDevice(const std::string& serial, const std::string& interface);
    void onChangeSessionDialogStart(const std::string& path);
    void onChangeToggleConnection(const std::string& path);
    void onChangeDataServerConnect(const std::string& path);
    // Starts a module whose thread has ended and registers it again when the container dropped it.
    void restartModule(const std::shared_ptr<ModuleAccessorBase>& accessor);

    // Session logs, message dialog, about box, replay, buffer and preferences.
    void onChangeSessionId(const std::string& path);
    void onChangeAbout(const std::string& path);
    void onChangeBatch(const std::string& path);
    void onChangeMsgDialogConfirm(const std::string& path);
    void onChangeMsgDialogCancel(const std::string& path);
    void onChangeLogEntryTransfer(const std::string& path);
    void onChangeRequestBufferSize(const std::string& path);
    void onChangeCsvDelimiterSel(const std::string& path);
    void onChangeCsvDelimiter(const std::string& path);
    void onChangeLocaleSel(const std::string& path);
    void onChangeLocale(const std::string& path);
    void onChangeLogFormat(const std::string& path);
    void onChangeFileFormat(const std::string& path);
    void onChangeStreamingDrive(const std::string& path);
    void onChangeStreaming(const std::string& path);
    void onChangeStreamingNodes(const std::string& path);
    void onChangeTheme(const std::string& path);
    void onChangePrintTheme(const std::string& path);
    void onChangeGridType(const std::string& path);
    void onChangeShowPlotShortcuts(const std::string& path);
    void onChangePreferenceValue(const std::string& path);
    void onChangeDynamicLayout(const std::string& path);
    void onChangeUpdateReminder(const std::string& path);
    void onChangeSettingsSelection(const std::string& path);

    // Settings and preferences files.
    void onChangeSettingsFile(const std::string& path);
    void onChangeSettingsLoadNotify(const std::string& path);
    void onChangeSettingsSaveNotify(const std::string& path);
    void onChangePreferences(const std::string& path);
    void onChangeDeviceSettingsFinished(const std::string& path);
    void loadPreferences();
    void savePreferences();
    void applyPreferences(const boost::property_tree::ptree& preferences);
    void writePreferences(boost::property_tree::ptree& preferences) const;
    bool loadUISettings(const std::string& file, bool layout, bool preferences);
    void loadDefaultUISettings();
    // The settings file of that name in the settings folder; QOException for a name that leaves it.
    std::string settingFilePath(const std::string& name) const;
    // Called once per update pass: the deviceSettings module reports its end through "finished".
    void checkModulesFinished();
    // The parameter part of the page layout; the device serial in the recorded node list is kept as
    // "${dev}", so that a layout fits any device of the kind.
    void saveLayout(boost::property_tree::ptree& layout) const;
    // Reads every value before it sets one, so that a malformed layout leaves the page as it was.
    void loadLayout(const boost::property_tree::ptree& layout, uint32_t version);
    void deleteLastSessionFile(const std::string& name);

    // Recording hand-over and memory guard, on the update thread under the session lock.
    uint64_t feedSaveEngine(DAQNodeTree& pollTree, std::vector<StreamingTransition>& transitions,
                            uint64_t count, DAQNodeTree& recycleTree);
    void stopRecordingOnLowMemory(uint64_t queuedChunks, float memoryLoad);
    bool streaming() const;

    // Typed views of the parameters, for the page and tests.
    bool getBool(const std::string& path) const;
    int64_t getInt(const std::string& path) const;
    double getDouble(const std::string& path) const;
    const std::string& getString(const std::string& path) const;
    bool has(const std::string& path) const { return parameters_.count(path) != 0; }
    // Sets a parameter as code does: the path is written and the callback follows in the next update.
    void set(const std::string& path, bool value);
    void set(const std::string& path, int64_t value);
    void set(const std::string& path, double value);
    void set(const std::string& path, const std::string& value);
    void setIfChanged(const std::string& path, bool value);
    void setIfChanged(const std::string& path, int64_t value);
    void setIfChanged(const std::string& path, const std::string& value);

    const AutostartRecord& autostart() const { return autostart_; }
    const UpdateReminderRecord& updateReminder() const { return reminder_; }
    void setUpdateReminder(UpdateReminderRecord record) { reminder_ = std::move(record); }
    bool started() const { return started_; }
    const std::string& pendingSettingsName() const { return pendingSettingsName_; }
    const std::shared_ptr<ModuleAccessorBase>& deviceSettingsAccessor() const { return deviceSettings_; }
    const std::shared_ptr<ModuleAccessorBase>& saveEngineAccessor() const { return saveEngineAccessor_; }
    // The day the reminder takes as today (tests move it).
    void setToday(std::function<boost::gregorian::date()> today) { today_ = std::move(today); }
    const std::string& rootId() const { return rootId_; }
    // The session completes the hooks once it has built the root.
    PageHooks& hooks() { return hooks_; }

private:
    using Callback = void (RootLocalParameters::*)(const std::string&);

    template <class Parameter, class Value>
    void add(const std::string& path, const Value& initial, Callback callback = nullptr);
    template <class Parameter>
    Parameter& parameter(const std::string& path) const;
    void registerConnectionParameters();
    void registerSettingsParameters();
    void registerColumnParameters();
    // One amplitude selection per signal output of the connected device; those of an earlier device stay.
    void addOutputSelections();
    void registerPreferenceParameters();
    void savePreferencesLater();
    std::string modulePath(const std::string& module) const;
    // The module path ("/module/mainframe/deviceSettings") with a parameter name.
    std::string moduleParameter(const std::string& module, const std::string& name) const;
    void createModuleAccessors();
    void startSettingsLoad(const std::string& name, bool loadDevice);
    void startSettingsLoad(const std::string& name, bool device, bool ui, bool preferences);
    void startSettingsSave(const std::string& name);
    void completeSettingsLoad();
    void completeSettingsSave();
    void setSettingsControlsReadOnly(bool readOnly);
    void runDeviceSettings(const std::string& command, const std::string& name);

    SessionContext& context_;
    const std::string rootId_;
    PageHooks hooks_;
    std::map<std::string, std::shared_ptr<LocalParameterBase>> parameters_;
    std::vector<std::shared_ptr<LocalParameterInt>> outputSelections_;

    std::shared_ptr<ModuleAccessorBase> deviceSettings_;
    std::shared_ptr<ModuleAccessorBase> saveEngineAccessor_;
    std::shared_ptr<SaveEngine> saveEngine_;
    std::ofstream uiCommandLog_;
    std::ofstream performanceLog_;
    AutostartRecord autostart_;
    UpdateReminderRecord reminder_;
    bool started_ = false;
    std::string pendingSettingsName_;
    bool lastStreaming_ = false;

    // The deviceSettings command in flight; its end is seen when the module reports "finished".
    std::string settingsCommand_;
    bool settingsRunning_ = false;
    std::function<boost::gregorian::date()> today_;
};

}  // namespace kelvor
