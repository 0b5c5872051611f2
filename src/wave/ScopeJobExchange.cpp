/*
 * Hands job outputs from the worker to the session through a single slot under one mutex.
 */
#include "wave/ScopeJobExchange.hpp"

#include <utility>

namespace kelvor {

void ScopeJobExchange::connect(Notifier next) {
    std::lock_guard lock(mutex);
    notifier = std::move(next);
}

void ScopeJobExchange::disconnect() {
    std::lock_guard lock(mutex);
    notifier = nullptr;
}

void ScopeJobExchange::deliver(ScopeJobOutput output) {
    std::lock_guard lock(mutex);
    finished = std::move(output);
    // Called with the lock held, so once disconnect has returned, no notification is running or
    // can follow.
    if (notifier) {
        notifier();
    }
}

std::optional<ScopeJobOutput> ScopeJobExchange::take() {
    std::lock_guard lock(mutex);
    std::optional<ScopeJobOutput> output = std::move(finished);
    // A moved-from optional still holds a value; without the reset a second take would return an
    // emptied output.
    finished.reset();
    return output;
}

}  // namespace kelvor
