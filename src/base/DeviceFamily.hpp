#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace kelvor {

// Instrument families as the modules and the simulator tell them apart.
enum DeviceFamily_enum : int32_t {
    DEVICE_FAMILY_KX2 = 1,
    DEVICE_FAMILY_JXR = 2,
    DEVICE_FAMILY_RQ = 4,
};

// The family of a "features/devtype" text by its prefix; none for an unknown type.
std::optional<DeviceFamily_enum> deviceFamilyFromType(std::string_view deviceType);

}  // namespace kelvor
