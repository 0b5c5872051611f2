#pragma once

#include "sim/SimOptions.hpp"

#include <filesystem>
#include <utility>
#include <vector>

namespace kelvor {

// The folder of the device family files: --device-dir, the "devices" folder beside the program, or the
// source tree's sim/devices when run from a build.
std::filesystem::path findDeviceDirectory(const SimOptions& options);

// Reads the family file of every device of the command line and keeps the interfaces the interface
// switches allow.
std::vector<std::pair<SimDeviceIdentity, SimDeviceDescription>> loadDevices(
    const SimOptions& options, const std::filesystem::path& directory);

}  // namespace kelvor
