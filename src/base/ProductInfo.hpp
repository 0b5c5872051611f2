/*
 * Holds the product's name, version and revision as compile-time constants.
 */
#pragma once

#include <cstdint>

namespace kelvor {

inline constexpr const char* PRODUCT_NAME = "Norvale Velmar Web Server";
inline constexpr const char* PRODUCT_VERSION = "16.04";
inline constexpr uint32_t PRODUCT_REVISION = 38985;

}  // namespace kelvor
