#pragma once

#include "sim/DeviceFile.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kelvor {

// The simulator's command line.
struct SimOptions {
    static constexpr std::uint32_t defaultRevision = 38985;
    static constexpr std::uint16_t dataServerPort = 8005;
    static constexpr std::uint16_t asyncDataServerPort = 8004;
    // Device clocks start high, as on an instrument that has been running for a while.
    static constexpr std::uint64_t defaultClockStart = std::uint64_t{1} << 40;

    bool help = false;
    std::string helpText;
    // Without --port the simulator serves both well-known data-server ports, so that the web server
    // finds it whichever of them it is set to.
    std::vector<std::uint16_t> ports{dataServerPort, asyncDataServerPort};
    bool portsGiven = false;
    // UDP port of the discovery answers; 0 switches them off.
    std::uint16_t discoveryPort = 8017;
    // The adapter (by its address) on which the discovery socket joins the multicast group. The loopback
    // adapter by default, so that a simulator announces nothing to the networks of its computer.
    std::string discoveryGroupInterface = "127.0.0.1";
    std::optional<std::filesystem::path> portFile;
    std::optional<std::uint16_t>
        controlPort;  // the control channel is off unless a port or port file is given
    std::optional<std::filesystem::path> controlPortFile;
    std::vector<SimDeviceIdentity> devices;
    std::optional<std::filesystem::path> deviceDirectory;
    bool legacy = false;
    std::uint32_t revision = defaultRevision;
    std::string helloLine;  // the hello line actually sent
    std::optional<std::filesystem::path> logPath;
    int logLevel = 3;
    // The interfaces the simulated server may use (from the web server's auto-start arguments).
    bool interfaceIp = true;
    bool interfaceUsb = true;
    bool interfacePcie = true;
    // Ends when standard input reaches its end: a harness that hands over a pipe takes the simulator
    // with it when it dies, however it dies.
    bool exitWithStdin = false;
    // The device clocks' ticks at the simulator's start; 0 gives the young clock of a device just
    // switched on.
    std::uint64_t clockStart = defaultClockStart;
    // A tone beside the drives at the signal input: V peak and Hz from oscillator 1 (--interferer A,OFFSET).
    std::optional<std::pair<double, double>> interferer;
};

// Parses the arguments (without the program name). Raises std::invalid_argument with a message for the
// user when they make no sense.
SimOptions parseSimOptions(const std::vector<std::string>& arguments);

// "KX2LI", "JXRAWG:PID,BOX", "RQIA@dev3001": a device type, options after ':' and a serial after '@'.
SimDeviceIdentity parseDeviceArgument(const std::string& argument, const std::string& defaultSerial);

// Whether an interface name may be served under the interface switches.
bool interfaceAllowed(const SimOptions& options, const std::string& interface);

}  // namespace kelvor
