/*
 * Calls a parameter's callback unless it is muted, decides when two doubles differ enough to count
 * as a change, and marks paths for the session from other threads.
 */
#include "model/LocalParameters.hpp"

#include "model/HTMLPathSubscription.hpp"
#include "model/SessionContext.hpp"

#include <cmath>

namespace kelvor {

void LocalParameterBase::callBack(const std::string& path) const {
    if (!mute) {
        callback.call(path);
    }
}

bool doubleChanged(double a, double x) {
    if (std::isnan(a) != std::isnan(x)) {
        return true;
    }
    // Against an infinite x the tolerance below is infinite too, so the step from finite to
    // infinite would go unnoticed.
    if (std::isinf(a) != std::isinf(x)) {
        return true;
    }
    if ((a < 0) != (x < 0)) {
        return true;
    }
    // NaN against NaN and equal infinities compare false here: unchanged.
    return std::fabs(a - x) > std::fabs(x) * 1e-12;
}

void LocalParameterThreadSync::notify() const noexcept {
    for (const std::string& path : paths) {
        page().paths.notifyThreadSync(path);
    }
}

}  // namespace kelvor
