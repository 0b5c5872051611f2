#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kelvor {

// Bytes from the kernel's random source (getrandom); throws QOException when it cannot deliver.
std::vector<std::uint8_t> randomBytes(std::size_t count);

// A fresh 128-bit secret as 32 lower-case hexadecimal digits.
std::string newSecretToken();

// Compares two secrets in time that does not depend on where they differ.
bool sameSecret(std::string_view expected, std::string_view given);

}  // namespace kelvor
