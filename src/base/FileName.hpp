#pragma once

#include <string_view>

namespace kelvor {

// A name from outside that may only name a file directly inside a folder: not empty, not "." or "..",
// without '/', '\\', NUL or other control characters.
bool isPlainFileName(std::string_view name);

}  // namespace kelvor
