#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kelvor {

// Lower-case hex digits, two per byte.
std::string toHex(const std::vector<std::uint8_t>& bytes);

// The bytes of a text of hex digits (either case); std::invalid_argument for an odd length or a non-digit.
std::vector<std::uint8_t> fromHex(const std::string& text);

}  // namespace kelvor
