#pragma once

#include "model/Device.hpp"
#include "model/SessionContext.hpp"

#include <string>
#include <vector>

namespace kelvor::test {

// Readings of dev1234 whose listing holds the single aux input and then the given nodes.
inline DeviceReadings readingsOf(const std::string& deviceType, const std::string& options,
                                 std::vector<std::string> nodes) {
    DeviceReadings readings;
    readings.serial = "dev1234";
    readings.host = "127.0.0.1";
    readings.port = 8004;
    readings.clockBase = 60e6;
    readings.deviceType = deviceType;
    readings.activeInterface = "1GbE";
    readings.options = options;
    readings.nodes = {"/dev1234/auxins/0"};
    readings.nodes.insert(readings.nodes.end(), nodes.begin(), nodes.end());
    return readings;
}

// Listed units of one kind with indices 0 .. count - 1, e.g. units("demods", 4).
inline std::vector<std::string> units(const std::string& kind, std::size_t count) {
    std::vector<std::string> nodes;
    for (std::size_t i = 0; i < count; ++i) {
        nodes.push_back("/dev1234/" + kind + "/" + std::to_string(i));
    }
    return nodes;
}

inline std::vector<std::string> joined(std::vector<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (auto& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

// A model detected from the readings.
struct DetectedDevice {
    Device device;

    explicit DetectedDevice(const DeviceReadings& readings) { device.detectFeatures(readings); }
};

}  // namespace kelvor::test
