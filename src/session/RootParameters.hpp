#pragma once

#include <boost/property_tree/ptree_fwd.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "session/ColumnParameters.hpp"
#include "session/PreferenceParameters.hpp"
#include "session/RecordingParameters.hpp"
#include "session/RootModules.hpp"
#include "session/RootParameterTable.hpp"
#include "session/ServerConnectionParameters.hpp"
#include "session/SessionLogParameters.hpp"
#include "session/SettingsFileParameters.hpp"

namespace kelvor {

class DAQConnection;
class Device;
class ExceptionSink;
class ModuleContainer;
class WebServerProperties;
struct SessionDisplaySettings;
struct SessionSaveSettings;

// The page root's "/local/" parameters, one group per concern, each with the services it needs and no
// other. `registerAll` registers every path in the page's fixed order, then applies the preferences file.
// Everything here runs under the session lock.
class RootParameters {
public:
    // What the session gives its page root: complete when the root is made. A page without data server
    // (tests, benchmarks) has neither connection nor modules.
    struct SessionServices {
        const WebServerProperties& settings;
        OptionalService<DAQConnection> connection;
        Device& device;
        OptionalService<ModuleContainer> modules;
        ExceptionSink& exceptionSink;
        SessionDisplaySettings& display;
        SessionSaveSettings& save;
        ServerConnectionParameters::SessionEvents events;
    };

    // What the page root does for its parameters.
    struct PageActions {
        // Runs one browser command (a replayed UI command log line).
        std::function<void(const std::string&)> runCommand;
        PreferenceParameters::PageActions preferences;
        std::function<void()> buildDevicePage;
        SettingsFileParameters::PageLayout layout;
    };

    RootParameters(const PageServices& pageServices, const std::string& rootId, SessionServices services,
                   PageActions page);
    RootParameters(const RootParameters&) = delete;
    RootParameters& operator=(const RootParameters&) = delete;

    void registerAll();

    RootParameterTable& values() { return values_; }
    const RootParameterTable& values() const { return values_; }
    SessionLogParameters& logs() { return *logs_; }
    ServerConnectionParameters& connection() { return *connection_; }
    SettingsFileParameters& settingsFiles() { return *settingsFiles_; }
    RecordingParameters& recording() { return *recording_; }
    PreferenceParameters& preferences() { return *preferences_; }
    ColumnParameters& columns() { return *columns_; }
    const RootModules& modules() const { return modules_; }

private:
    RootParameterTable values_;
    RootModules modules_;
    const std::shared_ptr<ColumnParameters> columns_;
    const std::shared_ptr<PreferenceParameters> preferences_;
    const std::shared_ptr<SessionLogParameters> logs_;
    const std::shared_ptr<RecordingParameters> recording_;
    const std::shared_ptr<SettingsFileParameters> settingsFiles_;
    const std::shared_ptr<ServerConnectionParameters> connection_;
};

}  // namespace kelvor
