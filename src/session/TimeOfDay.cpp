/*
 * Formats the current local time in buffers on the stack, so that concurrent calls do not
 * overwrite each other's result.
 */
#include "session/TimeOfDay.hpp"

#include <ctime>

namespace kelvor {

std::string localTimeOfDay() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[16];
    const std::size_t length = std::strftime(text, sizeof text, "%H:%M:%S", &local);
    return std::string(text, length);
}

}  // namespace kelvor
