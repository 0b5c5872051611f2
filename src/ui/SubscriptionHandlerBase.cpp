/*
 * Keeps weak references to the subscribers of one handler and passes changes, read-only and hidden
 * state and corrections on to those still alive. An error thrown by a subscriber during a
 * notification is reported and the walk goes on, except for a session failure, which ends it.
 * Ended subscribers are skipped in the walks and stay listed until they are purged.
 */
#include "ui/SubscriptionHandlerBase.hpp"

#include "base/Exception.hpp"
#include "base/Logging.hpp"
#include "model/SubscriberBase.hpp"

#include <boost/exception/diagnostic_information.hpp>

#include <algorithm>

namespace kelvor {

namespace {

// Whether the weak entry refers to the object (expired entries refer to nothing).
bool refersTo(const std::weak_ptr<SubscriberBase>& entry, const SubscriberBase& subscriber) {
    const std::shared_ptr<SubscriberBase> alive = entry.lock();
    return alive.get() == &subscriber;
}

}  // namespace

// Adding a subscriber twice has no effect. A new one gets the current read-only and hidden state
// here, since the setters reach only those already listed.
void SubscriptionHandlerBase::addSubscriber(const std::shared_ptr<SubscriberBase>& subscriber) {
    if (std::any_of(subscribers.begin(), subscribers.end(),
                    [&](const auto& entry) { return refersTo(entry, *subscriber); })) {
        return;
    }
    subscriber->setSubscribed(true);
    subscriber->setReadOnly(readOnlyUI);
    subscriber->setHidden(hiddenUI);
    subscribers.push_back(subscriber);
}

void SubscriptionHandlerBase::removeSubscriber(SubscriberBase& subscriber) {
    subscribers.erase(std::remove_if(subscribers.begin(), subscribers.end(),
                                     [&](const auto& entry) { return refersTo(entry, subscriber); }),
                      subscribers.end());
    // The flag is cleared even when the subscriber was not in the list.
    subscriber.setSubscribed(false);
}

void SubscriptionHandlerBase::reportFailure(const std::string& notifyPath, const std::string& logged,
                                            const std::string& told) {
    QO_LOG(logging::error) << "Change of path " << notifyPath << " failed: " << logged;
    if (tellFailure) {
        tellFailure(told);
    }
}

void SubscriptionHandlerBase::notifySubscribers(const std::string& notifyPath) {
    // A callback may subscribe or unsubscribe: walk a copy.
    const std::vector<std::weak_ptr<SubscriberBase>> listed = subscribers;
    // The copy is fixed for this walk: a subscriber added by a callback is not called in it, while
    // one that was removed but is still alive is.
    for (const auto& entry : listed) {
        const std::shared_ptr<SubscriberBase> subscriber = entry.lock();
        if (!subscriber) {
            continue;
        }
        // The session exception has to be caught first: the first matching handler wins, and a
        // more general one above it could swallow it.
        try {
            subscriber->handleChange(notifyPath);
        } catch (const DORUZOSessionException&) {
            // The session itself failed (its device is gone): the request that caused the change ends it.
            throw;
        } catch (const QOException& error) {
            reportFailure(notifyPath, error.what(), error.getMessage());
        } catch (const std::exception& error) {
            reportFailure(notifyPath, error.what(), error.what());
        }
    }
}

void SubscriptionHandlerBase::purgeExpiredSubscribers() {
    subscribers.erase(std::remove_if(subscribers.begin(), subscribers.end(),
                                     [](const auto& entry) { return entry.expired(); }),
                      subscribers.end());
}

// Walks the list itself and not a copy, so enteredByPage must not add or remove subscribers of
// this handler.
void SubscriptionHandlerBase::tellEntered() {
    for (const auto& entry : subscribers) {
        if (const auto subscriber = entry.lock()) {
            subscriber->enteredByPage();
        }
    }
}

void SubscriptionHandlerBase::setReadOnlyUI(bool readOnly) {
    // Kept for subscribers that are added later.
    readOnlyUI = readOnly;
    for (const auto& entry : subscribers) {
        if (const auto subscriber = entry.lock()) {
            subscriber->setReadOnly(readOnly);
        }
    }
}

void SubscriptionHandlerBase::setHiddenUI(bool hidden) {
    hiddenUI = hidden;
    for (const auto& entry : subscribers) {
        if (const auto subscriber = entry.lock()) {
            subscriber->setHidden(hidden);
        }
    }
}

bool SubscriptionHandlerBase::showCorrection(const std::string& reason) {
    bool shown = false;
    for (const auto& entry : subscribers) {
        if (const auto subscriber = entry.lock()) {
            // The call stands before the ||, so later subscribers are still told after one has
            // shown the reason.
            shown = subscriber->showCorrection(reason) || shown;
        }
    }
    return shown;
}

}  // namespace kelvor
