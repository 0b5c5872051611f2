#pragma once

#include <cstdint>
#include <filesystem>

namespace kelvor {

// A file's modification time as the page shows it: whole seconds since 1970 (UTC).
std::int64_t secondsSince1970(std::filesystem::file_time_type time);

}  // namespace kelvor
