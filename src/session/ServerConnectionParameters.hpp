#pragma once

#include <functional>
#include <memory>
#include <string>

#include "session/RootParameterGroup.hpp"

namespace kelvor {

class ColumnParameters;
class DAQConnection;
class Device;
class ExceptionSink;
class ModuleAccessorBase;
class ModuleContainer;
class PreferenceParameters;
class RootModules;
class SettingsFileParameters;
class UnitCalculator;
class WebServerProperties;

// The session dialog's choice, the data-server connection and the device: connecting the server, the
// start request that connects the device, builds its page and loads its settings, the connect and
// disconnect controls, and the web server's own address.
class ServerConnectionParameters : public RootParameterGroup {
public:
    enum class ServerLinkEvent { connected, failed, disconnected };

    // What the session does when the connection or the device changes.
    struct SessionEvents {
        // The connection was connected, failed to connect (with the reason), or was dropped on request.
        std::function<void(ServerLinkEvent, const std::string& reason)> serverLinkChanged;
        // The unit calculator of the next device model; none without signal properties.
        std::function<std::shared_ptr<UnitCalculator>()> newUnitCalculator;
        // A device model has been detected: the session binds its units, signals and configuration.
        std::function<void()> deviceDetected;
    };

    struct Services {
        const WebServerProperties& settings;
        OptionalService<DAQConnection> connection;
        Device& device;
        OptionalService<ModuleContainer> modules;
        // Where the session's modules leave their failures.
        ExceptionSink& exceptionSink;
        SessionEvents session;
        // A device is connected and its configuration loaded: its page is to be built.
        std::function<void()> buildDevicePage;
        RootModules& rootModules;
        ColumnParameters& columns;
        SettingsFileParameters& settingsFiles;
        const PreferenceParameters& preferences;
    };

    ServerConnectionParameters(const PageServices& pageServices, RootParameterTable& table,
                               Services services);

    // The registration, in the page root's order of paths.
    void registerDialogChoice();
    void registerServerState();

    // Connects the data server the session dialog selected.
    void connectServer();
    // The session's data server was not reached: the dialog shows so, and the session tries again.
    void serverUnreachable(const std::string& reason);
    // The session reached the selected server again after a failed connect or a lost connection: what
    // the failed connect left undone is done now.
    void serverReached();
    bool connectDevice(const std::string& serial, const std::string& interface);
    // Starts a module whose thread has ended and registers it again when the container dropped it.
    void restartModule(const std::shared_ptr<ModuleAccessorBase>& accessor);

private:
    void onChangeSessionDialogStart(const std::string& path);
    void onChangeToggleConnection(const std::string& path);
    void onChangeDataServerConnect(const std::string& path);
    // What follows a connect that succeeded: the current server's values, the session's modules and the
    // dialog's choosing mode.
    void completeConnect(const std::string& host, int64_t port, int64_t apiLevel);

    const Services services_;
};

}  // namespace kelvor
