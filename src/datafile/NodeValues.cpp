/*
 * Reads the clock and converts it with localtime_r, which fills the local struct instead of shared
 * static storage.
 */
#include "datafile/NodeValues.hpp"

#include <stdexcept>

namespace kelvor {

std::tm localTimeNow() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (!::localtime_r(&now, &local)) {
        throw std::runtime_error("could not convert calendar time to local time");
    }
    return local;
}

}  // namespace kelvor
