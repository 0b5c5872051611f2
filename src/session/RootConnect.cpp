// Connecting a page root to the data server the session dialog selected, and to a device on it.
#include <boost/algorithm/string/case_conv.hpp>

#include <limits>

#include "base/Exception.hpp"
#include "base/Logging.hpp"
#include "base/WebServerProperties.hpp"
#include "client/QOAPIException.hpp"
#include "daq/DAQConnection.hpp"
#include "model/Device.hpp"
#include "model/HTMLPathSubscription.hpp"
#include "model/SessionContext.hpp"
#include "model/UIConfig.hpp"
#include "session/ModuleAccessorBase.hpp"
#include "session/ModuleContainer.hpp"
#include "session/RootLocalParameters.hpp"

namespace kelvor {

namespace {

// Session dialog modes written here.
constexpr int64_t kDialogChoose = 1;
constexpr int64_t kDialogLoading = 3;
constexpr int64_t kDialogNoServer = 1000;

// Start request values of "/local/sessiondialog/start".
constexpr int64_t kStartIdle = -1;
constexpr int64_t kStartWithDeviceSettings = 0;
constexpr int64_t kStartWithUISettings = 1;
constexpr int64_t kStartDefault = 2;

constexpr uint32_t kListOneNamePerLine = 2;

}  // namespace

void RootLocalParameters::connectServer() {
    DAQConnection& connection = *context_.connection;
    const bool discovery = context_.serverSettings != nullptr && context_.serverSettings->discovery;
    const std::string host = getString("/local/seshdialog/selected/host");
    const int64_t selectedPort = getInt("/local/seshdialog/selected/port");
    const int64_t selectedLevel = getInt("/local/seshdialog/selected/apilevel");
    if (selectedPort < 1 || selectedPort > std::numeric_limits<uint16_t>::max()) {
        QO_LOG(logging::warning) << "Refused data server port " << selectedPort
                                 << ": not between 1 and 65535.";
        setIfChanged("/local/seshdialog/message",
                     std::string("The data server port must lie between 1 and 65535."));
        set("/local/seshdialog/show", kDialogNoServer);
        return;
    }
    const auto port = static_cast<uint16_t>(selectedPort);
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
    if (hooks_.serverLinkChanged) {
        hooks_.serverLinkChanged(ServerLinkEvent::connected, {});
    }
    setIfChanged("/local/dataserver/current/host", host);
    setIfChanged("/local/dataserver/current/port", std::to_string(selectedPort));
    setIfChanged("/local/dataserver/current/apilevel", selectedLevel);
    createModuleAccessors();
    if (!discovery) {
        set("/local/seshdialog/show", kDialogChoose);
    }
}

void RootLocalParameters::serverUnreachable(const std::string& reason) {
    if (hooks_.serverLinkChanged) {
        hooks_.serverLinkChanged(ServerLinkEvent::failed, reason);
    }
    set("/local/seshdialog/show", kDialogNoServer);
}

void RootLocalParameters::createModuleAccessors() {
    if (context_.modules == nullptr) {
        return;
    }
    if (!deviceSettings_) {
        deviceSettings_ = std::make_shared<ModuleAccessorBase>(context_, modulePath("deviceSettings"));
        context_.modules->registerModule(deviceSettings_);
        const std::string folder =
            context_.serverSettings != nullptr ? context_.serverSettings->settingPath : "";
        deviceSettings_->set(moduleParameter("deviceSettings", "path"), folder);
        deviceSettings_->set(moduleParameter("deviceSettings", "throwonerror"), int64_t{0});
    }
    if (!saveEngineAccessor_) {
        saveEngineAccessor_ = std::make_shared<ModuleAccessorBase>(context_, modulePath("saveEngine"));
        context_.modules->registerModule(saveEngineAccessor_);
    }
}

bool RootLocalParameters::connectDevice(const std::string& serial, const std::string& interface) {
    if (serial.empty() || interface.empty()) {
        QO_LOG(logging::error) << "Device serial or interface is not provided.";
        return false;
    }
    const std::string deviceId = boost::algorithm::to_lower_copy(serial);
    DAQConnection& connection = *context_.connection;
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
            if (devices.size() > 1 && connection.isConnected()) {
                connection.connectDevice(deviceId, interface);
            }
            if (context_.device != nullptr) {
                *context_.device = Device(hooks_.newUnitCalculator ? hooks_.newUnitCalculator() : nullptr);
                context_.device->detectFeatures(connection, deviceId);
            }
        } catch (const QOException& error) {
            const std::string report = getExceptionMessage(error);
            QO_LOG(logging::error) << report;
            setIfChanged("/local/seshdialog/message", report);
            return false;
        }
    }
    if (hooks_.deviceDetected) {
        hooks_.deviceDetected();
    }
    if (context_.device != nullptr && context_.uiConfig != nullptr) {
        context_.uiConfig->loadDeviceConfig(*context_.device);
    }
    addOutputSelections();
    if (hooks_.buildDevicePage) {
        hooks_.buildDevicePage();
    }
    if (deviceSettings_ && context_.device != nullptr) {
        deviceSettings_->set(moduleParameter("deviceSettings", "device"), context_.device->getSerial());
    }
    QO_LOG(logging::status) << "Device: " << deviceId << ", device type: "
                            << (context_.device != nullptr ? context_.device->getDeviceType()
                                                           : std::string());
    return true;
}

void RootLocalParameters::restartModule(const std::shared_ptr<ModuleAccessorBase>& accessor) {
    if (!accessor) {
        return;
    }
    if (accessor->stopped()) {
        accessor->start();
    }
    if (context_.modules != nullptr && !context_.modules->find(accessor->getModulePath())) {
        context_.modules->registerModule(accessor);
    }
}

void RootLocalParameters::onChangeSessionDialogStart(const std::string& path) {
    const int64_t mode = getInt("/local/seshdialog/show");
    if (mode != 1 && mode != 2) {
        return;
    }
    std::string settingsName = "default_ui";
    std::string device = getString("/local/seshdialog/selected/device");
    std::string interface = getString("/local/seshdialog/selected/interface");
    std::string host = getString("/local/seshdialog/selected/host");
    int64_t port = getInt("/local/seshdialog/selected/port");
    const int64_t apiLevel = getInt("/local/seshdialog/selected/apilevel");
    bool loadDevice = false;
    const int64_t start = getInt(path);
    switch (start) {
        case kStartIdle:
            if (!getBool("/local/autostart")) {
                return;
            }
            device = autostart_.device;
            interface = autostart_.interface;
            host = autostart_.host;
            port = autostart_.port;
            break;
        case kStartWithDeviceSettings:
            settingsName = getString("/local/seshdialog/selectedsetting");
            loadDevice = true;
            break;
        case kStartWithUISettings:
            settingsName = getString("/local/seshdialog/selectedsetting");
            break;
        case kStartDefault:
            break;
        default:
            QO_LOG(logging::warning) << "onChangeSessionDialogStart Received not defined action";
            return;
    }
    set("/local/seshdialog/show", kDialogLoading);
    if (context_.serverSettings != nullptr && context_.serverSettings->discovery) {
        const DAQConnection& connection = *context_.connection;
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
    DAQConnection& connection = *context_.connection;
    const auto commandLog = [&connection](bool suspend) {
        suspend ? connection.suspendCommandLog() : connection.resumeCommandLog();
    };
    commandLog(true);
    try {
        if (connectDevice(device, interface)) {
            started_ = true;
            if (settingsName != "default_ui") {
                setIfChanged("/local/settingsfile", settingsName);
            }
            restartModule(deviceSettings_);
            restartModule(saveEngineAccessor_);
            startSettingsLoad(settingsName, loadDevice);
            if (getBool("/local/autostart") && start == kStartDefault) {
                set("/local/preferences", true);
            }
        } else {
            setIfChanged("/local/autostart", false);
            set("/local/seshdialog/show", kDialogChoose);
        }
        setIfChanged("/local/sessiondialog/start", kStartIdle);
    } catch (...) {
        commandLog(false);
        throw;
    }
    commandLog(false);
}

void RootLocalParameters::onChangeToggleConnection(const std::string& path) {
    if (!getBool(path)) {
        return;
    }
    if (getString("/local/dataserver/current/host").empty()) {
        connectServer();
        return;
    }
    context_.connection->disconnect();
    if (hooks_.serverLinkChanged) {
        hooks_.serverLinkChanged(ServerLinkEvent::disconnected, {});
    }
    setIfChanged("/local/dataserver/current/host", std::string());
    setIfChanged("/local/dataserver/current/port", std::string());
}

void RootLocalParameters::onChangeDataServerConnect(const std::string& path) {
    if (getBool(path)) {
        set(path, false);
        connectServer();
    }
}

}  // namespace kelvor
