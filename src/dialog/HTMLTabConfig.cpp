/*
 * Sets up the Config tab in stages. The constructor makes the parameters that others build on,
 * init binds them to paths and starts the folder watchers, and onChildrenConstructed finds the
 * select boxes and fills them. Folder changes arrive through settingsUpdate and mediaUpdate, whose
 * handlers belong to the tab. The session-wide paths under "/local" are shared with other
 * elements, while the two update paths carry the tab's id. A creator registered under the class
 * name lets templates build the tab.
 */
#include "dialog/HTMLTabConfig.hpp"

#include "base/Logging.hpp"
#include "base/WebServerProperties.hpp"
#include "model/Device.hpp"
#include "ui/HTMLElementClasses.hpp"
#include "ui/HTMLIdMap.hpp"
#include "ui/HTMLObjectSelect.hpp"

#include <filesystem>
#include <mutex>

namespace kelvor::detail {
namespace {

constexpr const char* kFigureName = "Config";

}  // namespace

// The rule is copied into configRule, so the tab doesn't depend on the caller's object living on.
// The settings file name starts as "settings" until init binds it to the session's path.
HTMLTabConfig::HTMLTabConfig(std::string elementId, std::string format, std::string parentElementId,
                             const PageServices& pageServices, InstrumentServices instrument,
                             SessionWatchers watchers, const ConfigRule& rule)
    : HTMLFigureBase(kFigureName, std::move(elementId), std::move(format), std::move(parentElementId),
                     pageServices, instrument),
      watchers_(watchers),
      configRule(rule),
      settingsIndex(SettingsFolderIndex::forFolder(pageServices.settings.server.settingPath)),
      settingsFile(std::make_shared<LocalParameterString>(pageServices, kDefaultSettings)),
      settingsUpdate(std::make_shared<LocalParameterThreadSync>(pageServices)),
      mediaUpdate(std::make_shared<LocalParameterThreadSync>(pageServices)) {}

HTMLTabConfig::~HTMLTabConfig() = default;

void HTMLTabConfig::init() {
    HTMLFigureBase::init();
    const std::string tabPath = "/local/" + getId();
    // Has to be bound before settingsFileList is made, which takes its start value from
    // settingsFile->current(). If the session holds "lab1", the list starts at "lab1" and not at
    // "settings".
    addLocalParameter(settingsFile, "/local/settingsfile", &HTMLTabConfig::onChangeSettingsFile);
    // The list starts at the name the session holds: a tab that comes with a layout loaded later (after
    // the user typed or cleared a name elsewhere) must not write its default over it.
    settingsFileList = std::make_shared<LocalParameterString>(page(), settingsFile->current());
    addLocalParameter(settingsFileList, "/local/settingsfilelist", &HTMLTabConfig::onChangeSettingsFileList);
    createLocalParameter(loadedSettingsFileName, "/local/loadedsettingsfname", std::string(),
                         &HTMLTabConfig::onChangeLoadedSettingsFileName);
    // Both update parameters are bound before watchFolder hands them to a watcher, so a folder
    // change finds its handler in place.
    addLocalParameter(settingsUpdate, tabPath + "/settingsupdate", &HTMLTabConfig::onSettingsUpdate);
    addLocalParameter(mediaUpdate, tabPath + "/mediaupdate", &HTMLTabConfig::onMediaUpdate);
    createLocalParameter(streamingDriveSel, "/local/streamingdrivesel", int64_t{0},
                         &HTMLTabConfig::onChangeStreamingDriveSel);
    createLocalParameter(streamingDrive, "/local/streamingdrive", std::string());
    initRecordingChoice();
    createLocalParameter(publicKeyLoad, "/local/publickey/load", false,
                         &HTMLTabConfig::onChangePublicKeyRequest);
    createLocalParameter(publicKeyDelete, "/local/publickey/delete", false,
                         &HTMLTabConfig::onChangePublicKeyRequest);
    createLocalParameter(publicKeyMessage, "/local/publickey/message", std::string());
    // The tab only keeps the value; the instrument takes it from the page.
    createLocalParameter(timeZone, "/local/timezone", parseTimeZone("CET"));
    // On other families powerAlert and supplyVoltage5V stay null, so code that uses them has to
    // allow for that. The voltage path starts with the serial: "1234" gives
    // "/1234/stats/physical/5v0".
    if (instrument_.device.isFamily(device_family::kx2)) {
        createLocalParameter(powerAlert, "/local/system/poweralert", false);
        createLocalParameter(supplyVoltage5V, "/" + instrument_.device.getSerial() + "/stats/physical/5v0",
                             0.0, &HTMLTabConfig::onChangeSupplyVoltage);
    }
    const WebServerProperties& server = page().settings.server;
    watchFolder(server.settingPath, settingsUpdate);
    // The overload with an error code returns false for a missing or unreadable media folder,
    // where the other one could throw and stop init.
    std::error_code error;
    if (instrument_.device.isFamily(device_family::rq) &&
        std::filesystem::is_directory(server.mediaPath, error)) {
        watchFolder(server.mediaPath, mediaUpdate);
    }
}

void HTMLTabConfig::watchFolder(const std::string& folder,
                                const std::shared_ptr<LocalParameterThreadSync>& update) {
    // Without a directory monitor no folder is watched. Otherwise the handle is kept in
    // dirWatchers, which holds it for the life of the tab.
    if (watchers_.dirMonitor) {
        dirWatchers.push_back(createDirWatcher(folder, *watchers_.dirMonitor, notifyOnChange(update), false));
    }
}

void HTMLTabConfig::onChildrenConstructed() {
    // Child ids are the tab's id plus a suffix, so the tab "cfg" looks for "cfgsettingsfilelist".
    // The cast gives null if the element is not a select box.
    settingsFileSelect =
        std::dynamic_pointer_cast<HTMLObjectSelect>(page().ids.get(getId() + "settingsfilelist"));
    fillSettingsFileList();
    const std::string driveSelectId = getId() + "recdrive";
    // A template without the drive select is logged as an error, and the setup goes on with
    // recordingDriveSelect left null.
    if (page().ids.contains(driveSelectId)) {
        recordingDriveSelect = std::dynamic_pointer_cast<HTMLObjectSelect>(page().ids.get(driveSelectId));
    } else {
        QO_LOG(logging::error) << "HTMLTabConfig - select box object with id '" << driveSelectId
                               << "' not found.";
    }
    // Called by hand for the first pass, since no folder change has been reported yet; the empty
    // path stands for "no parameter".
    onMediaUpdate({});
    fillRecordingSignals();
}

// The once flag makes repeated or concurrent calls register the creator a single time. The creator
// just constructs the tab; init and onChildrenConstructed are separate, later steps.
void registerConfigTabClass() {
    static std::once_flag once;
    std::call_once(once, [] {
        registerElementCreator(
            "HTMLTabConfig", [](const ElementArguments& a) -> std::shared_ptr<HTMLObjectBase> {
                return std::make_shared<HTMLTabConfig>(a.id, a.format, a.parentId, a.session.page,
                                                       a.session.instrument, a.session.watchers, a.rule);
            });
    });
}

}  // namespace kelvor::detail
