#include "ui/SubscriptionHandlersLocal.hpp"

namespace kelvor {

bool SubscriptionHandlerLocalBase::takeNotification() {
    const bool marked = seenCounter >= updateCounter;
    ++updateCounter;
    return marked;
}

void SubscriptionHandlerLocalBase::update(DAQNodeTree& /*tree*/, const std::string& notifyPath) {
    const bool marked = takeNotification();
    // A push-button path falls back to its initial value and tells that in the pass after the write.
    if (marked || (alwaysNotify && hasChanged())) {
        notifySubscribers(notifyPath);
    }
}

void SubscriptionHandlerLocalThreadSync::update(DAQNodeTree& /*tree*/, const std::string& notifyPath) {
    bool marked = false;
    {
        // Test and advance in one step: a notify that arrives after it is told in the next pass.
        const std::lock_guard<std::mutex> lock(mutex);
        marked = seenCounter >= updateCounter;
        ++updateCounter;
    }
    if (marked) {
        notifySubscribers(notifyPath);
    }
}

void SubscriptionHandlerLocalThreadSync::markSeen() {
    markIfUnmarked();
}

bool SubscriptionHandlerLocalThreadSync::markIfUnmarked() {
    const std::lock_guard<std::mutex> lock(mutex);
    const bool wasMarked = seenCounter >= updateCounter;
    seenCounter = updateCounter;
    return !wasMarked;
}

}  // namespace kelvor
