#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kelvor::testing {

// The instruction words of a written image: its ".text" section, read from the file by the ELF32 layout
// alone, not by the code that wrote it. Throws std::runtime_error for a file that is no such image.
std::vector<uint32_t> readCodeWords(const std::string& path);

}  // namespace kelvor::testing
