// Connecting a page root to the data server the session dialog selected, and to a device on it.
#include <boost/algorithm/string/case_conv.hpp>

#include <limits>

#include "base/Exception.hpp"
#include "base/Logging.hpp"
#include "base/ProductInfo.hpp"
#include "base/WebServerProperties.hpp"
#include "client/QOAPIException.hpp"
#include "daq/DAQConnection.hpp"
#include "model/Device.hpp"
#include "model/HTMLPathSubscription.hpp"
#include "session/ColumnParameters.hpp"
#include "session/ModuleAccessorBase.hpp"
#include "session/ModuleContainer.hpp"
#include "session/PreferenceParameters.hpp"
#include "session/RootModules.hpp"
#include "session/ServerConnectionParameters.hpp"
#include "session/SettingsFileParameters.hpp"

namespace kelvor {

namespace {

// Session dialog modes written here.
constexpr int64_t kDialogChoose = 1;
// Stands while a start is under way. onChangeSessionDialogStart acts in modes 1 and 2 only, so a
// second request in this mode is ignored.
constexpr int64_t kDialogLoading = 3;
// Set when the port is refused or the server cannot be reached; completeConnect turns it back into
// the choosing mode.
constexpr int64_t kDialogNoServer = 1000;

// Start request values of "/local/sessiondialog/start".
constexpr int64_t kStartIdle = -1;
// This and the next value both load the settings the user selected; only this one also asks for
// the device part to be loaded.
constexpr int64_t kStartWithDeviceSettings = 0;
constexpr int64_t kStartWithUISettings = 1;
constexpr int64_t kStartDefault = 2;

constexpr uint32_t kListOneNamePerLine = 2;

}  // namespace

ServerConnectionParameters::ServerConnectionParameters(const PageServices& pageServices,
                                                       RootParameterTable& table, Services services)
    : RootParameterGroup(pageServices, table), services_(std::move(services)) {}

void ServerConnectionParameters::registerDialogChoice() {
    const OptionalService<DAQConnection>& connection = services_.connection;
    add<LocalParameterInt>("/local/sessiondialog/start", -1,
                           &ServerConnectionParameters::onChangeSessionDialogStart);
    add<LocalParameterString>("/local/seshdialog/selected/device", "");
    // Host, port and level begin with those of the session's connection, if it has one, so a
    // connect without a further choice goes to that server.
    add<LocalParameterString>("/local/seshdialog/selected/host", connection ? connection->host() : "");
    add<LocalParameterInt>("/local/seshdialog/selected/port", connection ? int64_t{connection->port()} : 0);
    add<LocalParameterInt>("/local/seshdialog/selected/apilevel",
                           connection ? static_cast<int64_t>(connection->apiLevel()) : 0);
    add<LocalParameterString>("/local/seshdialog/selected/interface", "");
    add<LocalParameterString>("/local/seshdialog/selectedsetting", "");
    add<LocalParameterInt>("/local/seshdialog/show", 0);
    add<LocalParameterString>("/local/seshdialog/message", "");
}

void ServerConnectionParameters::registerServerState() {
    add<LocalParameterBool>("/local/dataserver/connect", false,
                            &ServerConnectionParameters::onChangeDataServerConnect);
    add<LocalParameterBool>("/local/dataserver/current/toggleconnection", false,
                            &ServerConnectionParameters::onChangeToggleConnection);
    // The toggle handler does not reset the path, so a second press may write true over true; it
    // has to be told of that as well, or it could not switch back.
    pathSubscription().setAlwaysNotify("/local/dataserver/current/toggleconnection", true);
    // Blank means that the page has no server: the toggle and serverReached decide by it, and
    // completeConnect fills it in.
    add<LocalParameterString>("/local/dataserver/current/host", "");
    add<LocalParameterString>("/local/dataserver/current/port", "");
    add<LocalParameterInt>("/local/dataserver/current/apilevel", 0);
    add<LocalParameterString>("/local/webserver/ipaddress", "");
    add<LocalParameterInt>("/local/webserver/port", 0);
    add<LocalParameterInt>("/local/webserver/revision", int64_t{PRODUCT_REVISION});
    add<LocalParameterString>("/local/footermessage", "");
}

// Connects to the selected server and needs services_.connection to be set. A bad port or a failed
// connect puts the dialog into the no-server mode and returns normally, so callers learn of it
// from the state and not from an exception.
void ServerConnectionParameters::connectServer() {
    DAQConnection& connection = *services_.connection;
    const bool discovery = services_.settings.discovery;
    std::string host = values.getString("/local/seshdialog/selected/host");
    int64_t selectedPort = values.getInt("/local/seshdialog/selected/port");
    if (!discovery && host.empty()) {
        // Without discovery a device row names no server: the session's own one is meant.
        host = connection.host();
        selectedPort = connection.port();
    }
    const int64_t selectedLevel = values.getInt("/local/seshdialog/selected/apilevel");
    // Checked as a 64-bit number before the cast below: 65537 would otherwise wrap to port 1 and
    // reach a different server.
    if (selectedPort < 1 || selectedPort > std::numeric_limits<uint16_t>::max()) {
        QO_LOG(logging::warning) << "Refused data server port " << selectedPort
                                 << ": not between 1 and 65535.";
        values.setIfChanged("/local/seshdialog/message",
                            std::string("The data server port must lie between 1 and 65535."));
        values.set("/local/seshdialog/show", kDialogNoServer);
        return;
    }
    const auto port = static_cast<uint16_t>(selectedPort);
    // The selected level counts only with discovery; otherwise the session's connection keeps its
    // own.
    const auto level = discovery ? static_cast<QOAPIVersion_enum>(selectedLevel) : connection.apiLevel();
    QO_LOG(logging::status) << "Connecting to server " << host << ":" << port << " (API level "
                            << static_cast<int>(level) << ")";
    try {
        // The session may have reached this server already (its first connect runs off the page).
        connection.connectTo({host, port, level});
    } catch (const QOException& error) {
        QO_LOG(logging::error) << getExceptionMessage(error);
        serverUnreachable(error.getMessage());
        return;
    }
    // Listeners hear of the link before completeConnect fills in the page's state and creates the
    // modules.
    if (services_.session.serverLinkChanged) {
        services_.session.serverLinkChanged(ServerLinkEvent::connected, {});
    }
    completeConnect(host, selectedPort, selectedLevel);
}

// The part of a connect that follows once the link stands, shared by connectServer and
// serverReached. It publishes the server in the table and creates the root modules if there is a
// container to hold them.
void ServerConnectionParameters::completeConnect(const std::string& host, int64_t port, int64_t apiLevel) {
    values.setIfChanged("/local/dataserver/current/host", host);
    values.setIfChanged("/local/dataserver/current/port", std::to_string(port));
    values.setIfChanged("/local/dataserver/current/apilevel", apiLevel);
    if (services_.modules && services_.connection) {
        services_.rootModules.create(*services_.modules, &services_.exceptionSink, *services_.connection,
                                     services_.settings.settingPath);
    }
    // With discovery, a connect made during a start leaves the loading mode in place, as the
    // device still has to follow; only the no-server mode goes back to choosing. Without discovery
    // the dialog goes to choosing in either case.
    if (!services_.settings.discovery || values.getInt("/local/seshdialog/show") == kDialogNoServer) {
        values.set("/local/seshdialog/show", kDialogChoose);
    }
}

void ServerConnectionParameters::serverUnreachable(const std::string& reason) {
    if (services_.session.serverLinkChanged) {
        services_.session.serverLinkChanged(ServerLinkEvent::failed, reason);
    }
    values.set("/local/seshdialog/show", kDialogNoServer);
}

// Catches up when the session's connection was made off the page. A host already in the table
// means completeConnect has run, so a repeated call changes nothing.
void ServerConnectionParameters::serverReached() {
    if (!services_.connection || !values.getString("/local/dataserver/current/host").empty()) {
        return;
    }
    const DAQConnection& connection = *services_.connection;
    completeConnect(connection.host(), connection.port(), static_cast<int64_t>(connection.apiLevel()));
}

// Returns false when the serial or interface is blank or the server reports an error, and true
// once the device is detected and its page parts are built. Exceptions other than QOException pass
// through to the caller.
bool ServerConnectionParameters::connectDevice(const std::string& serial, const std::string& interface) {
    if (serial.empty() || interface.empty()) {
        QO_LOG(logging::error) << "Device serial or interface is not provided.";
        return false;
    }
    // Node names and the detection use the lower-case form, so "DEV123" is looked up as "dev123".
    const std::string deviceId = boost::algorithm::to_lower_copy(serial);
    DAQConnection& connection = *services_.connection;
    {
        std::vector<std::string> devices;
        try {
            devices = connection.listNodes("/QO/DEVICES/", kListOneNamePerLine);
        } catch (const QOException& error) {
            QO_LOG(logging::error) << getExceptionMessage(error);
            return false;
        }
        // The device may leave its data server right after it accepted the connect: a detection that
        // fails then fails the start as a refused connect does.
        try {
            // The connect request goes out only when the server lists more than one entry. With
            // one or none it is skipped, and detectFeatures below decides whether the device is
            // usable.
            if (devices.size() > 1 && connection.isConnected()) {
                connection.connectDevice(deviceId, interface);
            }
            // A fresh Device replaces the former one before detection, so no feature of an earlier
            // device carries over. If detection fails, the former device is gone all the same.
            services_.device =
                Device(services_.session.newUnitCalculator ? services_.session.newUnitCalculator() : nullptr);
            services_.device.detectFeatures(connection, deviceId);
        } catch (const QOException& error) {
            const std::string report = getExceptionMessage(error);
            QO_LOG(logging::error) << report;
            values.setIfChanged("/local/seshdialog/message", report);
            return false;
        }
    }
    // From here the device's features are known, and the steps below build on them: the session is
    // told first, then the output selections are added and the device page is built.
    if (services_.session.deviceDetected) {
        services_.session.deviceDetected();
    }
    services_.columns.addOutputSelections();
    if (services_.buildDevicePage) {
        services_.buildDevicePage();
    }
    // The module is absent until completeConnect has created the root modules, hence the test.
    if (services_.rootModules.deviceSettings()) {
        services_.rootModules.deviceSettings()->set(
            services_.rootModules.parameter("deviceSettings", "device"), services_.device.getSerial());
    }
    QO_LOG(logging::status) << "Device: " << deviceId
                            << ", device type: " << services_.device.getDeviceType();
    return true;
}

// Brings a module back for a new session: a stopped one is started, and one the container no
// longer finds under its path is registered again. A running, registered module is left as it is,
// so repeated calls do no harm.
void ServerConnectionParameters::restartModule(const std::shared_ptr<ModuleAccessorBase>& accessor) {
    if (!accessor) {
        return;
    }
    if (accessor->stopped()) {
        accessor->start();
    }
    if (services_.modules && !services_.modules->find(accessor->getModulePath())) {
        services_.modules->registerModule(accessor);
    }
}

// Runs a start request from the dialog: pick device and settings, reach the server if discovery is
// on, connect the device, then load the session. It ends by putting the request back to idle,
// which can notify this handler again.
void ServerConnectionParameters::onChangeSessionDialogStart(const std::string& path) {
    const int64_t mode = values.getInt("/local/seshdialog/show");
    if (mode != 1 && mode != 2) {
        return;
    }
    std::string settingsName = "default_ui";
    std::string device = values.getString("/local/seshdialog/selected/device");
    std::string interface = values.getString("/local/seshdialog/selected/interface");
    std::string host = values.getString("/local/seshdialog/selected/host");
    int64_t port = values.getInt("/local/seshdialog/selected/port");
    const int64_t apiLevel = values.getInt("/local/seshdialog/selected/apilevel");
    bool loadDevice = false;
    const int64_t start = values.getInt(path);
    switch (start) {
        // Idle is also the state in which an automatic start begins: with autostart on, the device
        // comes from the preferences file instead of the dialog.
        case kStartIdle:
            if (!values.getBool("/local/autostart")) {
                return;
            }
            device = services_.preferences.autostart().device;
            interface = services_.preferences.autostart().interface;
            host = services_.preferences.autostart().host;
            port = services_.preferences.autostart().port;
            break;
        case kStartWithDeviceSettings:
            settingsName = values.getString("/local/seshdialog/selectedsetting");
            loadDevice = true;
            break;
        case kStartWithUISettings:
            settingsName = values.getString("/local/seshdialog/selectedsetting");
            break;
        case kStartDefault:
            break;
        default:
            QO_LOG(logging::warning) << "onChangeSessionDialogStart Received not defined action";
            return;
    }
    // Set before any connecting, so a notification that arrives meanwhile meets the loading mode
    // and returns at the top.
    values.set("/local/seshdialog/show", kDialogLoading);
    if (services_.settings.discovery) {
        const DAQConnection& connection = *services_.connection;
        // Both are asked because a link that is up counts only if a connect was requested on it.
        // If both hold, the server is changed only when host, port or level differs from the
        // choice.
        const bool connected = connection.connectRequested() && connection.isConnected();
        if (!connected) {
            QO_LOG(logging::debug) << "Discovery based session dialog enabled, connecting to server.";
            connectServer();
        } else if (connection.host() != host || connection.port() != port ||
                   static_cast<int64_t>(connection.apiLevel()) != apiLevel) {
            connectServer();
            QO_LOG(logging::debug) << "Discovery based session dialog enabled, changing server.";
        } else {
            QO_LOG(logging::debug) << "Discovery based session dialog enabled, no server change required.";
        }
    }
    DAQConnection& connection = *services_.connection;
    const auto commandLog = [&connection](bool suspend) {
        suspend ? connection.suspendCommandLog() : connection.resumeCommandLog();
    };
    // The command log is suspended so the commands of the start do not enter it. Each way out
    // below has to resume it, the exception path included.
    commandLog(true);
    try {
        if (connectDevice(device, interface)) {
            // The built-in default is not entered as the settings file; the table keeps the name
            // it had.
            if (settingsName != "default_ui") {
                values.setIfChanged("/local/settingsfile", settingsName);
            }
            // Both modules are running and registered before the load begins, as they may have
            // been stopped with an earlier session.
            restartModule(services_.rootModules.deviceSettings());
            restartModule(services_.rootModules.saveEngine());
            services_.settingsFiles.startSessionLoad(settingsName, loadDevice);
            // Saving now stores the device just detected, since writePreferences takes serial and
            // interface from it. A later automatic start then finds this device.
            if (values.getBool("/local/autostart") && start == kStartDefault) {
                values.set("/local/preferences", true);
            }
        } else {
            // Autostart goes off before the dialog returns to choosing and the request to idle.
            // With it still on, the idle value would count as an automatic start and try the
            // failed device again without end.
            values.setIfChanged("/local/autostart", false);
            values.set("/local/seshdialog/show", kDialogChoose);
        }
        values.setIfChanged("/local/sessiondialog/start", kStartIdle);
    } catch (...) {
        commandLog(false);
        throw;
    }
    commandLog(false);
}

// Whether this connects or disconnects depends on the current host: blank connects, anything else
// disconnects.
void ServerConnectionParameters::onChangeToggleConnection(const std::string& path) {
    if (!values.getBool(path)) {
        return;
    }
    if (values.getString("/local/dataserver/current/host").empty()) {
        connectServer();
        return;
    }
    services_.connection->disconnect();
    if (services_.session.serverLinkChanged) {
        services_.session.serverLinkChanged(ServerLinkEvent::disconnected, {});
    }
    // Blanking the host makes the next toggle connect again and lets serverReached fill in the
    // state anew.
    values.setIfChanged("/local/dataserver/current/host", std::string());
    values.setIfChanged("/local/dataserver/current/port", std::string());
}

void ServerConnectionParameters::onChangeDataServerConnect(const std::string& path) {
    if (values.getBool(path)) {
        // The path works as a push button: it is released before the connect, so the next true is
        // a change again, and the false written here does nothing in this handler.
        values.set(path, false);
        connectServer();
    }
}

}  // namespace kelvor
