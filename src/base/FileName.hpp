#pragma once

#include <string>
#include <string_view>

namespace kelvor {

// A name from outside that may only name a file directly inside a folder: not empty, not "." or "..",
// without '/', '\\', NUL or other control characters.
bool isPlainFileName(std::string_view name);

// A name from outside that names something below a folder: one or more plain names (as above) joined by
// '/' or '\\'; no absolute path, no "." or ".." step.
bool isRelativeNameInside(std::string_view name);

// Removes every "../", then every "/", then every "..\", then every "\": what remains is one name.
void sanitizeFileName(std::string& name);

}  // namespace kelvor
