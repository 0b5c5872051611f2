#pragma once

#include <cstdint>
#include <string>

namespace kelvor::control {

// Signal-path constants of an instrument family for the PID loop model (seconds, Hz, samples per second).
struct DeviceParams {
    double filteredInputDelay = 1e-6;
    double filteredInputBandwidth = 100000.0;
    double filteredOutputDelay = 1.1e-6;
    double filteredOutputBandwidth = 7000000.0;
    double inputDelay = 2e-7;
    double frequencyInputDelay = 2e-8;
    double demodulatorDelay = 1.2e-6;
    double outputDelay = 4.6e-7;
    double oscillatorOutputDelay = 1e-7;
    double maxDerivativeBandwidth = 14000000.0;
    double pidDelay = 0.0;
    double maxPidRate = 14062500.0;
    double maxFrequency = 600000000.0;
    bool inputScalingApplies = false;
    bool phaseSignInverted = true;
    int64_t signalInputCount = 0;
    int64_t currentInputCount = 0;
    std::string deviceType;

    // Stores the type, then takes the constants of its family. A type of no known family raises
    // QOException "Unknown device type." and leaves the constants as they were.
    void setDeviceType(const std::string& type);
};

// The PID's input and output selections as the loop model classifies them; a pair of device type (exact
// text) and selection that no table lists raises QOException.
int64_t pidInputSignalType(const std::string& deviceType, int64_t index);
int64_t pidOutputSignalType(const std::string& deviceType, int64_t index);

// The device type a PLL of a KX2 is analysed as.
inline constexpr const char* kKx2PllType = "KX2PLL";
bool equalsIgnoringCase(const std::string& text, const std::string& other);
bool startsWithIgnoringCase(const std::string& text, const std::string& prefix);

}  // namespace kelvor::control
