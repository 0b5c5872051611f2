/*
 * Runs the program from command line to exit code: options, log, heap limits, optional auto-start,
 * then the server until it is stopped. runWebServer() owns the order and the error handling, and
 * serveUntilStopped() owns the server with the objects that let console events stop it. Exceptions
 * derived from std::exception are logged, after which the cleanup and the optional key prompt
 * still run.
 */
#include "app/RunWebServer.hpp"

#include "app/AutoStart.hpp"
#include "app/CommandLine.hpp"
#include "base/ConsoleCtrlHandler.hpp"
#include "base/ConsoleWindow.hpp"
#include "base/Exception.hpp"
#include "base/HeapMemory.hpp"
#include "base/KeyPress.hpp"
#include "base/LocalHostTimeoutFix.hpp"
#include "base/Logging.hpp"
#include "base/WebServerProperties.hpp"
#include "http/Server.hpp"
#include "session/SessionLimits.hpp"

#include <exception>
#include <optional>
#include <iostream>

namespace kelvor {

namespace {

constexpr uint16_t DEFAULT_HTTP_PORT = 8006;

// Empties the stop-function slot when the server stops or fails, before the server goes away.
class StopFunctionGuard {
public:
    StopFunctionGuard() = default;
    StopFunctionGuard(const StopFunctionGuard&) = delete;
    StopFunctionGuard& operator=(const StopFunctionGuard&) = delete;
    ~StopFunctionGuard() { clearConsoleStopFunction(); }
};

// Builds the server and runs it until a console stop event.
void serveUntilStopped(const CommandLineOptions& options) {
    // The hold spans the whole setup and is released just before run(), once the stop function and
    // the signal object exist. If the setup throws, the optional's destructor ends it.
    std::optional<ConsoleSignalsHeld> startingUp(std::in_place);
    const WebServerProperties properties(
        options.ip, options.ports, options.webSocket, options.discovery, options.serverIp, options.serverPort,
        options.resourcePath, options.settingPath, options.dataPath, options.apiLog, options.apiLevel);
    http::server::request_handler_settings handlerSettings;
    handlerSettings.allowed_hosts = options.allowedHosts;
    http::server::server server(properties, http::server::connection_limits{}, handlerSettings);
    // Locals die in reverse order, and the lambda below refers to the server, so declaring this
    // above the server would leave a dangling stop function for a moment.
    const StopFunctionGuard armed;
    installConsoleCtrlHandler([&server] { server.stop(); });
    const ConsoleSignals signals(server.io_context());
    startingUp.reset();
    server.run();
}

}  // namespace

int runWebServer(int argc, const char* const argv[], uint16_t defaultServerPort) {
    // Both values are set for failure: only a normal return from serveUntilStopped() makes this 0,
    // and a command line that cannot be parsed still waits for a key.
    int exitCode = 1;
    bool waitOnExit = true;
    try {
        const auto description = makeOptionsDescription(defaultServerPort);
        CommandLineOptions options = parseCommandLine(argc, argv, description);
        waitOnExit = options.waitOnExit;
        // The returns inside this try block leave the function directly, so --info, --help and a
        // failed log setup skip the key prompt.
        if (auto answer = answerInfoRequest(options.info, std::cout)) {
            return *answer;
        }
        std::cout << versionBanner();
        if (options.help) {
            std::cout << description;
            return 0;
        }
        if (!logging::initLogging("qoWebServer", options.logPath)) {
            return 1;
        }
        heap::limitArenas(session_limits::kHeapArenas);
        heap::mapBlocksFrom(session_limits::kHeapMappedBlockBytes);
        if (options.hideConsole) {
            hideConsoleWindow();
        }
        std::cout.flush();
        logging::setLogLevel(options.debug);
        // Must come before the auto-start, which calls front(); that is undefined on an empty
        // vector.
        if (options.ports.empty()) {
            options.ports.push_back(DEFAULT_HTTP_PORT);
        }
        checkForWindowsLocalHostTimeoutFix();
        if (options.autoStart != 0) {
            // The braces fill AutoStartOptions by position, so the three flags must keep the
            // struct's order; swapping two would compile unnoticed.
            autoStart({options.deviceIp, options.interfaceIp, options.interfaceUsb, options.interfacePcie,
                       options.deviceSerial, options.serverPort},
                      options.ports.front());
        }
        serveUntilStopped(options);
        exitCode = 0;
    } catch (const QOException& error) {
        QO_LOG(logging::status) << getExceptionMessage(error);
    } catch (const std::exception& error) {
        // Parse errors arrive before the log is initialised, so the text also goes to std::cerr.
        QO_LOG(logging::status) << "Exception: " << error.what();
        std::cerr << "Exception: " << error.what() << "\n";
    }
    clearConsoleStopFunction();
    logging::shutdownLogging();
    if (waitOnExit) {
        std::cout << "Press any key to exit ...\n" << std::flush;
        waitForKeyPress();
    }
    return exitCode;
}

}  // namespace kelvor
