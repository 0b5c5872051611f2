/*
 * Builds the dialog's state and turns changes of local parameters into work for the next render.
 * The constructor sets up tables, data server access and address sources; init then creates the
 * parameters and ties them to handlers. These handlers read and write the parameters through
 * pointers that are null until init has run. They record what went stale in flags such as
 * frameFieldsChanged and devicesBodyChanged, and markSelfChanged reports the dialog itself.
 * rules() gathers the current connection and server settings for judging device rows.
 */
#include "dialog/HTMLSessionDialog.hpp"

#include "base/Logging.hpp"
#include "base/WebServerProperties.hpp"
#include "dialog/AsyncMulticastDiscovery.hpp"
#include "model/LocalParameters.hpp"
#include "model/SessionContext.hpp"

namespace kelvor {
namespace {

// Start value of "/local/velmarversion"; init copies it into a string parameter.
constexpr const char* kVersionText = "Version 16.04.38985";

}  // namespace

// The base gets a copy of elementId while format and parentElementId are moved, because both
// tables still need the id afterwards. Moving it here would hand them an unspecified, probably
// empty, id.
HTMLSessionDialog::HTMLSessionDialog(std::string elementId, std::string format, std::string parentElementId,
                                     const PageServices& pageServices, InstrumentServices instrument,
                                     SessionWatchers watchers,
                                     std::shared_ptr<DeviceCheckCountdown> deviceCheck)
    : HTMLObjectBase(elementId, std::move(format), std::move(parentElementId), pageServices),
      instrument_(instrument),
      watchers_(watchers),
      deviceCheck_(std::move(deviceCheck)),
      deviceTable(elementId),
      settingsTable(elementId),
      settingsIndex(SettingsFolderIndex::forFolder(pageServices.settings.server.settingPath)),
      listAddresses(listLocalAddresses),
      discoveredServers([discovery = watchers.discovery] {
          // Without a discovery object the source yields an empty list, so callers need no null
          // check. The lambda keeps its own copy of the discovery pointer and doesn't reach into
          // the dialog.
          return discovery ? discovery->getServers() : std::vector<DiscoveryServerEntry>();
      }) {
    // With discovery off, serverType stays empty at this point.
    if (discoveryOn()) {
        serverType = "qoDataServer";
    }
    // The default access goes through the instrument's connection; setDataServerAccess can replace
    // it later.
    dataServer = std::make_unique<DaqDataServerAccess>(instrument_.connection);
}

HTMLSessionDialog::~HTMLSessionDialog() = default;

// The parameters need the dialog to be shared-owned, so they are made here rather than in the constructor.
// Nothing here asks the data server: the dialog is made with the first page, which never waits on it.
void HTMLSessionDialog::init() {
    createLocalParameter(show, "/local/seshdialog/show", int64_t{0}, &HTMLSessionDialog::onChangeShow);
    // The selection parameters have no handler: writing one stores the choice without calling back
    // into the dialog.
    createLocalParameter(selectedDevice, "/local/seshdialog/selected/device", std::string());
    createLocalParameter(selectedHost, "/local/seshdialog/selected/host", std::string());
    createLocalParameter(selectedPort, "/local/seshdialog/selected/port", int64_t{0});
    createLocalParameter(selectedApiLevel, "/local/seshdialog/selected/apilevel", int64_t{0});
    createLocalParameter(selectedInterface, "/local/seshdialog/selected/interface", std::string());
    createLocalParameter(selectedSetting, "/local/seshdialog/selectedsetting", std::string());
    createLocalParameter(twoSecondTimer, "/local/timers/twosecond", false, &HTMLSessionDialog::onChangeTimer);
    createLocalParameter(autoStart, "/local/autostart", false, &HTMLSessionDialog::updateStartButtons);
    createLocalParameter(startDeviceAndUiReadOnly, "/local/sessiondialog/startdevnuiro", false);
    createLocalParameter(startUiReadOnly, "/local/sessiondialog/startuiro", false);
    createLocalParameter(startDefaultReadOnly, "/local/sessiondialog/startdefaultro", false);
    createLocalParameter(message, "/local/seshdialog/message", std::string(),
                         &HTMLSessionDialog::onChangeFrameField);
    createLocalParameter(previousSessionMessage, "/local/seshdialog/previoussessionmessage", std::string(),
                         &HTMLSessionDialog::updateMessages);
    createLocalParameter(title, "/local/seshdialog/title", std::string("Device and Settings"),
                         &HTMLSessionDialog::onChangeFrameField);
    createLocalParameter(discoveringMessage, "/local/seshdialog/discoveringmsg", true);
    createLocalParameter(localOnly, "/local/seshdialog/localonly", true,
                         &HTMLSessionDialog::onChangeLocalOnly);
    // Made directly, since the same object is handed to the folder watcher below. The element id
    // is part of its path, so a change signals this dialog's own parameter: with the id "dlg" the
    // path is "/local/dlg/settingsupdate".
    settingsUpdate = std::make_shared<LocalParameterThreadSync>(page());
    addLocalParameter(settingsUpdate, "/local/" + getId() + "/settingsupdate",
                      &HTMLSessionDialog::updateSettingsList);
    const int64_t currentTheme = page().settings.display.theme;
    createLocalParameter(theme, "/local/theme", currentTheme);
    createLocalParameter(version, "/local/velmarversion", std::string(kVersionText));
    createLocalParameter(toggleConnectionLabel, "/local/dataserver/current/toggleconnectionlabel",
                         std::string("Disconnect"));
    // onChangeHost writes toggleConnectionLabel, which therefore has to exist before this handler
    // is bound.
    createLocalParameter(currentHost, "/local/dataserver/current/host", std::string(),
                         &HTMLSessionDialog::onChangeHost);
    createLocalParameter(currentPort, "/local/dataserver/current/port", std::string());
    createLocalParameter(currentApiLevel, "/local/dataserver/current/apilevel", int64_t{0});
    pathSubscription().setAlwaysNotify("/local/dataserver/current/toggleconnection", true);

    // Without a directory monitor settingsWatcher stays null, and the settings list is still
    // refreshed whenever show changes to 1 or 2. The watcher gets the thread-sync parameter and
    // not the dialog, so updateSettingsList runs as that parameter's handler.
    if (watchers_.dirMonitor) {
        settingsWatcher =
            createDirWatcher(settingsFolder(), *watchers_.dirMonitor, notifyOnChange(settingsUpdate), false);
    }
}

// The first listing waits for the page to be built: by then the dialog reaches the data server through the
// access its creator gave it, which holds the connection's lock.
void HTMLSessionDialog::onChildrenConstructed() {
    // The data server is asked on the session's next update pass, never while the page is made.
    updateStartButtons();
    updateMessages();
}

// Every change resends the frame fields, as show is one of them. Modes 1 and 2 also refresh both
// lists, and each mode but 0 updates the messages. A change from 0 to 3 thus sends the frame and
// updates the messages but leaves both lists alone.
void HTMLSessionDialog::onChangeShow(const std::string& path) {
    onChangeFrameField(path);
    const int64_t value = show->get();
    if (value == 1 || value == 2) {
        updateDeviceList();
        updateSettingsList();
        markSelfChanged();
    }
    if (value != 0) {
        updateMessages();
    }
}

// The path is ignored because show, title and message share one flag and travel as one set.
void HTMLSessionDialog::onChangeFrameField(const std::string& /*path*/) {
    frameFieldsChanged = true;
    markSelfChanged();
}

// The device list is polled while it is on display, in modes 1 and 2, and when the timer value is
// true.
void HTMLSessionDialog::onChangeTimer(const std::string& /*path*/) {
    const int64_t shown = show->get();
    if (twoSecondTimer->get() && (shown == 1 || shown == 2)) {
        discoveringMessage->set(true);
        updateDeviceList();
        markSelfChanged();
    }
    // Stands outside the condition on purpose: the device check must go on while the dialog is
    // hidden, and it runs for a timer value of false too.
    checkDeviceAvailability();
}

// There is no call to updateDeviceList here: the choice takes effect through rules(), which reads
// localOnly afresh on each call.
void HTMLSessionDialog::onChangeLocalOnly(const std::string& /*path*/) {
    // The head shows the choice's label, so it goes out again too.
    devicesHeadChanged = true;
    devicesBodyChanged = true;
    updateStartButtons();
    markSelfChanged();
}

void HTMLSessionDialog::onChangeHost(const std::string& /*path*/) {
    // An empty host means no connection, so "" gives "Connect" and "localhost" gives "Disconnect".
    toggleConnectionLabel->setIfChanged(currentHost->get().empty() ? "Connect" : "Disconnect");
    // The rows depend on the current host through rules(), so the table body has to go out again.
    devicesBodyChanged = true;
    markSelfChanged();
}

bool HTMLSessionDialog::discoveryOn() const {
    return page().settings.server.discovery;
}

std::string HTMLSessionDialog::settingsFolder() const {
    return page().settings.server.settingPath;
}

// Builds a new snapshot on each call, so a caller should not keep it across a change of host or
// localOnly.
DeviceRules HTMLSessionDialog::rules() const {
    DeviceRules current;
    current.discovery = discoveryOn();
    // Before init these pointers are null and the fields keep the defaults of DeviceRules. The
    // test of currentHost stands for all four parameters, so they must keep being created together
    // in init.
    if (currentHost) {
        current.currentHost = currentHost->get();
        current.currentPort = currentPort->get();
        current.currentApiLevel = currentApiLevel->get();
        current.localOnly = localOnly->get();
    }
    current.listAddresses = listAddresses;
    current.ownServerPort = page().settings.server.serverPort;
    return current;
}

}  // namespace kelvor
