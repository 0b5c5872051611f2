#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kelvor {

// The offset of the first byte that does not belong to a valid UTF-8 sequence (no overlong forms, no
// surrogates, nothing above U+10FFFF, no sequence cut at the end), or npos for a valid text.
std::size_t firstInvalidUtf8(std::string_view text);

// The text with every byte that is not part of a valid UTF-8 sequence replaced by U+FFFD; a valid text comes
// back unchanged.
std::string repairUtf8(std::string_view text);

}  // namespace kelvor
