/*
 * Validates the device options, turns them into the data server's argument list, and starts that
 * server when it is wanted and absent. autoStart() drives the rest: it builds the arguments first,
 * so a bad value throws before anything is spawned, then lets the configured port and a named
 * mutex decide whether to call startDataServer(). A failed start ends in the log, and the browser
 * is opened afterwards all the same.
 */
#include "app/AutoStart.hpp"

#include "app/QOInstanceTracker.hpp"
#include "base/Exception.hpp"
#include "base/Logging.hpp"
#include "base/OpenBrowser.hpp"
#include "base/ProcessSpawn.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cctype>
#include <exception>

namespace kelvor {

namespace {

constexpr uint16_t ASYNC_SERVER_PORT = 8004;
constexpr uint16_t SERVER_PORT = 8005;

const char* flag(bool value) {
    return value ? "1" : "0";
}

bool isIpv4Address(const std::string& text) {
    in_addr address{};
    return ::inet_pton(AF_INET, text.c_str(), &address) == 1;
}

bool isDeviceSerial(const std::string& text) {
    constexpr std::string_view prefix = "dev";
    // The size test refuses a bare "dev" and also keeps std::equal below from reading past the end
    // of a shorter text. "DEV12" passes: its first three letters match in any case and "12" is all
    // digits.
    if (text.size() <= prefix.size()) {
        return false;
    }
    const bool prefixMatches = std::equal(
        prefix.begin(), prefix.end(), text.begin(),
        [](char expected, char c) { return expected == std::tolower(static_cast<unsigned char>(c)); });
    return prefixMatches && std::all_of(text.begin() + prefix.size(), text.end(), [](char c) {
               return std::isdigit(static_cast<unsigned char>(c)) != 0;
           });
}

// Joins with plain spaces and no quoting, which is enough for a log line but does not show where
// an argument containing a space ends.
std::string commandText(const std::filesystem::path& program, const std::vector<std::string>& arguments) {
    std::string command = program.string();
    for (const auto& argument : arguments) {
        command += ' ';
        command += argument;
    }
    return command;
}

}  // namespace

void validateDeviceIp(const std::string& deviceIp) {
    if (!deviceIp.empty() && deviceIp != "usb" && !isIpv4Address(deviceIp)) {
        BOOST_THROW_EXCEPTION(QOException("Invalid value '" + deviceIp +
                                          "' for option '--device-ip': expected an IPv4 address or 'usb'."));
    }
}

void validateDeviceSerial(const std::string& deviceSerial) {
    if (!deviceSerial.empty() && !isDeviceSerial(deviceSerial)) {
        BOOST_THROW_EXCEPTION(QOException("Invalid value '" + deviceSerial +
                                          "' for option '--device-serial': expected a device serial such as "
                                          "dev1234."));
    }
}

std::vector<std::string> dataServerArguments(const AutoStartOptions& options) {
    validateDeviceIp(options.deviceIp);
    validateDeviceSerial(options.deviceSerial);
    std::vector<std::string> arguments;
    if (!options.deviceIp.empty()) {
        arguments.insert(arguments.end(), {"--device-ip", options.deviceIp});
    }
    // The three interface flags are passed even at their defaults, whereas an empty address or
    // serial leaves its option out entirely.
    arguments.insert(arguments.end(),
                     {"--interface-ip", flag(options.interfaceIp), "--interface-usb",
                      flag(options.interfaceUsb), "--interface-pcie", flag(options.interfacePcie)});
    if (!options.deviceSerial.empty()) {
        arguments.insert(arguments.end(), {"--device-serial", options.deviceSerial});
    }
    return arguments;
}

// lexically_normal() folds the ".." by text alone, without touching the disk or resolving links:
// from /opt/x/bin the result lies in /opt/x/DataServer.
std::filesystem::path dataServerPath(const std::string& executable) {
    return (executableDirectory() / ".." / "DataServer" / executable).lexically_normal();
}

void startDataServer(const std::string& executable, const std::vector<std::string>& arguments) {
    QO_LOG(logging::status) << "There is no server " << executable
                            << " running. Will try to start it for you.";
    const auto program = dataServerPath(executable);
    try {
        spawnDetachedProcess(program, arguments);
        QO_LOG(logging::status) << "Successfully started the server process " << executable << ".";
    } catch (const std::exception&) {
        QO_LOG(logging::error) << "Failed to start the server process '" << commandText(program, arguments)
                               << "'. Try to start it manually!";
    }
}

void autoStart(const AutoStartOptions& options, uint16_t listeningPort) {
    const auto arguments = dataServerArguments(options);
    // Port 8004 with a free mutex starts the server, port 8005 with a free mutex only writes a
    // debug line, and another port such as 9000 skips the check.
    if (options.serverPort == ASYNC_SERVER_PORT || options.serverPort == SERVER_PORT) {
        const bool asyncServer = options.serverPort == ASYNC_SERVER_PORT;
        // The tracker is a temporary that dies at the end of this statement, so the mutex is
        // released before the new server is spawned. A named tracker would still hold it while
        // that server starts.
        const bool firstInstance =
            QOInstanceTracker(asyncServer ? ASYNC_SERVER_MUTEX : SERVER_MUTEX).isFirstInstance();
        if (!firstInstance) {
            QO_LOG(logging::status) << "Found a device server running.";
        } else if (asyncServer) {
            startDataServer(DATA_SERVER_EXECUTABLE, arguments);
        } else {
            QO_LOG(logging::debug) << "There is no qoServer running which was started with user rights.";
        }
    }
    openBrowser("http://127.0.0.1:" + std::to_string(listeningPort));
}

}  // namespace kelvor
