#pragma once

#include <boost/program_options/options_description.hpp>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace kelvor {

// Everything the command line says, typed.
struct CommandLineOptions {
    bool help = false;
    std::string ip;
    // Host names the browser may use besides the loopback ones and the machine's addresses.
    std::vector<std::string> allowedHosts;
    std::vector<uint16_t> ports;
    bool webSocket = true;
    bool discovery = true;
    std::string deviceIp;
    bool interfaceIp = true;
    bool interfaceUsb = true;
    bool interfacePcie = false;
    std::string serverIp;
    uint16_t serverPort = 0;
    std::string resourcePath;
    std::string dataPath;
    std::string settingPath;
    std::string logPath;
    uint32_t apiLog = 0;
    uint32_t autoStart = 0;
    std::string deviceSerial;
    int32_t debug = 0;
    int32_t apiLevel = 0;
    bool hideConsole = false;
    bool waitOnExit = true;
    std::string info;
};

// The option table, as the help listing shows it.
boost::program_options::options_description makeOptionsDescription(uint16_t defaultServerPort);

// Parses every argument; options the table does not know are skipped. Raises the parser's error for a value
// of the wrong type or a repeated single-valued option.
CommandLineOptions parseCommandLine(int argc, const char* const argv[],
                                    const boost::program_options::options_description& description);

// Answers --info product|version|revision (any letter case) on the stream. Returns the exit code, or nothing
// when there was no information request.
std::optional<int> answerInfoRequest(const std::string& info, std::ostream& out);

// "<product> version <version>, revision <revision>" and a blank line.
std::string versionBanner();

}  // namespace kelvor
