#pragma once

#include <array>
#include <cstdint>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "session/RootParameterGroup.hpp"

namespace kelvor {

class DAQConnection;
class ModuleContainer;
class WebServerProperties;

// The session's logs: the UI command log, the performance log and the API command log with its script
// style, the replay of a recorded UI command log, and the page's frame rates and session id. The logs open
// when the server gives the session its id ("/local/sessionid").
class SessionLogParameters : public RootParameterGroup {
public:
    struct Services {
        const WebServerProperties& settings;
        // The API command log is the connection's; none in tests without one.
        OptionalService<DAQConnection> connection;
        // Modules log in the same script style.
        OptionalService<ModuleContainer> modules;
        // Runs one recorded browser command.
        std::function<void(const std::string&)> runCommand;
    };

    SessionLogParameters(const PageServices& pageServices, RootParameterTable& table, Services services);

    // The registration, in the page root's order of paths.
    void registerFrameRatesAndSessionId();
    void registerLogFormat();
    void registerReplayAndPerformance();

    // One line per browser command: the time of day, a tab, the command as received; written at once.
    void logUICommand(const std::string& command);
    // The page's chosen frame rate as the table holds it (not yet put into its range), read at every turn
    // of the update thread.
    double targetFrameRate() const;
    // One line per step of an update poll while "/local/logperformance" is above 0, written at once.
    void logPerformance(uint32_t kind, uint64_t value, const std::array<float, 4>& perfFigures,
                        const std::string& text);

private:
    void onChangeSessionId(const std::string& path);
    void onChangeLogFormat(const std::string& path);
    void onChangeBatch(const std::string& path);
    void onChangeLogEntryTransfer(const std::string& path);
    void onChangeTargetFrameRate(const std::string& path);
    // Asks for "preferences.xml" to be written.
    void onChangePreference(const std::string& path);

    const Services services_;
    std::ofstream uiCommandLog_;
    std::ofstream performanceLog_;
    // "/local/logperformance", kept from its registration: the performance log asks it several times a poll.
    std::shared_ptr<LocalParameterInt> performanceLevel_;
    // The "/local/targetframerate" parameter, read without a look-up by name.
    std::shared_ptr<LocalParameterDouble> targetFrameRate_;
};

}  // namespace kelvor
