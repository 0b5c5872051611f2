/*
 * Maps a type text to its family by case-sensitive prefix: "KX2-5" gives DEVICE_FAMILY_KX2,
 * "kx2-5" gives none.
 */
#include "base/DeviceFamily.hpp"

namespace kelvor {

std::optional<DeviceFamily_enum> deviceFamilyFromType(std::string_view deviceType) {
    if (deviceType.starts_with("KX2")) {
        return DEVICE_FAMILY_KX2;
    }
    if (deviceType.starts_with("JXR")) {
        return DEVICE_FAMILY_JXR;
    }
    if (deviceType.starts_with("RQ")) {
        return DEVICE_FAMILY_RQ;
    }
    return std::nullopt;
}

}  // namespace kelvor
