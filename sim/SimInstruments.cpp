/*
 * Prepares the instrument descriptions the simulator starts from: one function picks the folder of
 * family files, the other reads one file per requested device from it.
 */
#include "sim/SimInstruments.hpp"

#include "base/ProcessSpawn.hpp"

#include <algorithm>
#include <stdexcept>

namespace kelvor {

std::filesystem::path findDeviceDirectory(const SimOptions& options) {
    // An explicit folder wins without a check that it exists; the compiled-in path is the last
    // resort.
    if (options.deviceDirectory) {
        return *options.deviceDirectory;
    }
    const auto beside = executableDirectory() / "devices";
    if (std::filesystem::is_directory(beside)) {
        return beside;
    }
    return KELVOR_SIM_DEVICE_DIR;
}

std::vector<std::pair<SimDeviceIdentity, SimDeviceDescription>> loadDevices(
    const SimOptions& options, const std::filesystem::path& directory) {
    std::vector<std::pair<SimDeviceIdentity, SimDeviceDescription>> devices;
    for (const auto& identity : options.devices) {
        auto description =
            readDeviceFile(directory / (deviceFamilyOf(identity.deviceType) + ".txt"), identity);
        // Filtering can leave a device with no interfaces; it stays in the result all the same.
        std::erase_if(description.interfaces,
                      [&](const std::string& interface) { return !interfaceAllowed(options, interface); });
        devices.emplace_back(identity, std::move(description));
    }
    return devices;
}

}  // namespace kelvor
