/*
 * Keeps the serial of the session's instrument behind a mutex, so one thread can replace it while
 * others copy or compare it.
 */
#include "module/SessionDevice.hpp"

#include <boost/algorithm/string/predicate.hpp>

namespace kelvor {

void SessionDevice::set(std::string serial) {
    std::lock_guard lock(mutex_);
    serial_ = std::move(serial);
}

std::string SessionDevice::get() const {
    std::lock_guard lock(mutex_);
    return serial_;
}

bool SessionDevice::owns(const std::string& device) const {
    std::lock_guard lock(mutex_);
    return !serial_.empty() && boost::algorithm::iequals(serial_, device);
}

}  // namespace kelvor
