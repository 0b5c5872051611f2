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
    HTMLPathSubscription* subscription = session->getPathSubscription();
    if (subscription == nullptr) {
        return;
    }
    for (const std::string& path : paths) {
        subscription->notifyThreadSync(path);
    }
}

namespace detail {

void LocalValueTraits<bool>::write(HTMLPathSubscription& subscription, const std::string& path, bool value) {
    subscription.set(path, int64_t{value ? 1 : 0});
}
void LocalValueTraits<bool>::initPath(HTMLPathSubscription& subscription, const std::string& path,
                                      bool value) {
    subscription.init(path, int64_t{value ? 1 : 0});
}
bool LocalValueTraits<bool>::read(HTMLPathSubscription& subscription, const std::string& path) {
    return subscription.getInt(path) != 0;
}

void LocalValueTraits<int64_t>::write(HTMLPathSubscription& subscription, const std::string& path,
                                      int64_t value) {
    subscription.set(path, value);
}
void LocalValueTraits<int64_t>::initPath(HTMLPathSubscription& subscription, const std::string& path,
                                         int64_t value) {
    subscription.init(path, value);
}
int64_t LocalValueTraits<int64_t>::read(HTMLPathSubscription& subscription, const std::string& path) {
    return subscription.getInt(path);
}

void LocalValueTraits<double>::write(HTMLPathSubscription& subscription, const std::string& path,
                                     double value) {
    subscription.set(path, value);
}
void LocalValueTraits<double>::initPath(HTMLPathSubscription& subscription, const std::string& path,
                                        double value) {
    subscription.init(path, value);
}
double LocalValueTraits<double>::read(HTMLPathSubscription& subscription, const std::string& path) {
    return subscription.getDouble(path);
}

void LocalValueTraits<std::string>::write(HTMLPathSubscription& subscription, const std::string& path,
                                          const std::string& value) {
    subscription.set(path, value);
}
void LocalValueTraits<std::string>::initPath(HTMLPathSubscription& subscription, const std::string& path,
                                             const std::string& value) {
    subscription.init(path, value);
}
std::string LocalValueTraits<std::string>::read(HTMLPathSubscription& subscription, const std::string& path) {
    return subscription.getString(path);
}

}  // namespace detail

}  // namespace kelvor
