#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kelvor {

// Bytes of one name that the file systems we write to take.
inline constexpr std::size_t kMaxFileNameBytes = 255;

// A name from outside that may only name a file directly inside a folder: not empty, not "." or "..",
// without '/', '\\', NUL or other control characters.
bool isPlainFileName(std::string_view name);

// Why a name typed by a user cannot be one file name as it stands: not plain (as above), blank, or with
// `suffix` appended longer than kMaxFileNameBytes. Empty when the name is fine. The text follows "The
// name ... ".
std::string fileNameRefusal(std::string_view name, std::string_view suffix = {});

// A name from outside that names something below a folder: one or more plain names (as above) joined by
// '/' or '\\'; no absolute path, no "." or ".." step.
bool isRelativeNameInside(std::string_view name);

}  // namespace kelvor
