#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace kelvor {

// What the command line says about the data server to start.
struct AutoStartOptions {
    std::string deviceIp;
    bool interfaceIp = true;
    bool interfaceUsb = true;
    bool interfacePcie = false;
    std::string deviceSerial;
    uint16_t serverPort = 0;
};

inline constexpr const char* DATA_SERVER_EXECUTABLE = "qoDataServer";

// Raises QOException unless the address is an IPv4 address or "usb" (an empty one means "not given").
void validateDeviceIp(const std::string& deviceIp);
// Raises QOException unless the serial is a device serial such as dev1234 (an empty one means "not given").
void validateDeviceSerial(const std::string& deviceSerial);

// The data server's arguments, one element each; the values are validated first.
std::vector<std::string> dataServerArguments(const AutoStartOptions& options);

// The data server executable: <folder of our executable>/../DataServer/<executable>.
std::filesystem::path dataServerPath(const std::string& executable);

// Starts the data server beside our executable. Success and failure only reach the log.
void startDataServer(const std::string& executable, const std::vector<std::string>& arguments);

// Starts the data server when the port calls for it and none is running, then opens the browser on our own
// page at 127.0.0.1 and the listening port.
void autoStart(const AutoStartOptions& options, uint16_t listeningPort);

}  // namespace kelvor
