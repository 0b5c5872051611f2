/*
 * Turns a file-clock time into Unix seconds through to_sys, because the file clock's epoch is the
 * library's own choice.
 */
#include "dialog/FileTimes.hpp"

#include <chrono>

namespace kelvor {

std::int64_t secondsSince1970(std::filesystem::file_time_type time) {
    const auto system = std::chrono::file_clock::to_sys(time);
    return std::chrono::duration_cast<std::chrono::seconds>(system.time_since_epoch()).count();
}

}  // namespace kelvor
