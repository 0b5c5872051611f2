#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kelvor {

// Each word as 8 lowercase hexadecimal digits, in order: how digests are named in files and descriptions.
std::string hexWords(const uint32_t* words, std::size_t count);

}  // namespace kelvor
