#pragma once

#include "device/DeviceCheckCountdown.hpp"
#include "dialog/DataServerAccess.hpp"
#include "dialog/DeviceTable.hpp"
#include "dialog/DialogRendering.hpp"
#include "dialog/DirMonitor.hpp"
#include "dialog/DiscoveryMessages.hpp"
#include "dialog/SettingsFiles.hpp"
#include "dialog/SettingsFolderIndex.hpp"
#include "ui/HTMLObjectBase.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace kelvor {

// The "Device and Settings" dialog: the instruments the data servers offer and the user's settings
// files. The user's choice goes to "/local/seshdialog/selected/..." and "/local/seshdialog/selectedsetting",
// which the page root reads when the session starts.
class HTMLSessionDialog : public HTMLObjectBase {
public:
    // The countdown is the page's: its device page sets it back.
    HTMLSessionDialog(std::string elementId, std::string format, std::string parentElementId,
                      const PageServices& pageServices, InstrumentServices instrument,
                      SessionWatchers watchers, std::shared_ptr<DeviceCheckCountdown> deviceCheck);
    ~HTMLSessionDialog() override;

    void init() override;
    void onChildrenConstructed() override;
    void render(ResponseChunk& chunk, ResponseChunkList& chunks) override;
    // A whole page brings the dialog's frame with empty tables: every part is sent again.
    void markChanged() override;
    void action(CmdParser& command) override;
    UploadOutcome upload(const HTTPUpload& file, const std::string& targetAction, std::ostream& reply) override;

    // Seams for tests: the data server and the computer's address listing.
    void setDataServerAccess(std::unique_ptr<DataServerAccess> access) { dataServer = std::move(access); }
    void setAddressLister(LocalAddressLister lister) { listAddresses = std::move(lister); }
    void setDiscoveredServers(std::function<std::vector<DiscoveryServerEntry>()> source) {
        discoveredServers = std::move(source);
    }

    void determineServerType();
    void updateDeviceList();
    void updateSettingsList(const std::string& path = {});
    void selectDeviceRow(const std::string& rowId);
    void selectSettingsRow(const std::string& rowId);
    void setSettingsAttribute(const std::string& rowId, const std::string& key, const std::string& value);
    void connectDevice(const std::string& rowId, bool connect);
    void handleDeviceRowChange(const std::string& rowId, const std::string& what, std::int64_t choice);
    void reconcileSelection();
    void updateStartButtons(const std::string& path = {});
    void updateMessages(const std::string& path = {});
    void checkDeviceAvailability();

    const std::string& getServerType() const { return serverType; }
    const DeviceTable& devices() const { return deviceTable; }
    const SettingsTable& settings() const { return settingsTable; }
    const std::string& getHelpLink() const { return helpLink; }
    int32_t secondsToDeviceCheck() const { return deviceCheck_->secondsLeft(); }

private:
    void onChangeShow(const std::string& path);
    void onChangeTimer(const std::string& path);
    void onChangeLocalOnly(const std::string& path);
    void onChangeHost(const std::string& path);
    void onChangeFrameField(const std::string& path);

    bool discoveryOn() const;
    std::string settingsFolder() const;
    DeviceRules rules() const;
    DeviceRenderState renderState() const;
    std::vector<DeviceRow> rowsFromNodeSource();
    std::vector<DeviceRow> rowsFromKx2Source();
    DataServerEntry connectionEntry() const;
    void refuseConnect();

    const InstrumentServices instrument_;
    const SessionWatchers watchers_;
    const std::shared_ptr<DeviceCheckCountdown> deviceCheck_;
    std::string serverType;
    std::string helpLink = "help?section=deviceAndSettingsDialog";
    DeviceTable deviceTable;
    SettingsTable settingsTable;
    // Why files of the settings folder are not in the list, one "[Warning]" line each.
    std::string settingsRefusals;
    // Shared with the other sessions that list the settings folder.
    std::shared_ptr<SettingsFolderIndex> settingsIndex;
    std::unique_ptr<DataServerAccess> dataServer;
    LocalAddressLister listAddresses;
    std::function<std::vector<DiscoveryServerEntry>()> discoveredServers;
    std::shared_ptr<DirWatcherImplHolder> settingsWatcher;

    std::shared_ptr<LocalParameterInt> show;
    std::shared_ptr<LocalParameterString> selectedDevice;
    std::shared_ptr<LocalParameterString> selectedInterface;
    std::shared_ptr<LocalParameterString> selectedHost;
    std::shared_ptr<LocalParameterInt> selectedPort;
    std::shared_ptr<LocalParameterInt> selectedApiLevel;
    std::shared_ptr<LocalParameterString> selectedSetting;
    std::shared_ptr<LocalParameterBool> twoSecondTimer;
    std::shared_ptr<LocalParameterString> message;
    std::shared_ptr<LocalParameterString> previousSessionMessage;
    std::shared_ptr<LocalParameterString> title;
    std::shared_ptr<LocalParameterBool> discoveringMessage;
    std::shared_ptr<LocalParameterBool> localOnly;
    std::shared_ptr<LocalParameterBool> autoStart;
    std::shared_ptr<LocalParameterBool> startDeviceAndUiReadOnly;
    std::shared_ptr<LocalParameterBool> startUiReadOnly;
    std::shared_ptr<LocalParameterBool> startDefaultReadOnly;
    std::shared_ptr<LocalParameterThreadSync> settingsUpdate;
    std::shared_ptr<LocalParameterInt> theme;
    std::shared_ptr<LocalParameterString> version;
    std::shared_ptr<LocalParameterString> toggleConnectionLabel;
    std::shared_ptr<LocalParameterString> currentHost;
    std::shared_ptr<LocalParameterString> currentPort;
    std::shared_ptr<LocalParameterInt> currentApiLevel;

    bool settingsHeadChanged = false;
    bool settingsBodyChanged = false;
    bool devicesHeadChanged = true;
    bool devicesBodyChanged = false;
    bool helpLinkChanged = false;
    // Read-only states of the three start buttons, as updateStartButtons last set them.
    struct StartButtonLocks {
        bool deviceAndUi = false;
        bool ui = false;
        bool defaultUi = false;
        bool operator==(const StartButtonLocks&) const = default;
    };
    StartButtonLocks startLocks;
    // The frame's own fields: its mode (which the page hides it by at 0), title, message and the start
    // buttons' read-only states; sent when they differ from what the page last got.
    struct FrameFields {
        int64_t show = 0;
        std::string title;
        std::string message;
        StartButtonLocks locks;
        bool operator==(const FrameFields&) const = default;
    };
    bool frameFieldsChanged = true;
    std::optional<FrameFields> sentFrameFields;
};

}  // namespace kelvor
