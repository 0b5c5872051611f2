#include "daq/LogFormater.hpp"

#include <ctime>
#include <stdexcept>

namespace kelvor {

std::string localTimeStamp() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (localtime_r(&now, &local) == nullptr) {
        throw std::runtime_error("could not convert calendar time to local time");
    }
    char text[32];
    std::strftime(text, sizeof text, "%Y/%m/%d %H:%M:%S", &local);
    return text;
}

}  // namespace kelvor
