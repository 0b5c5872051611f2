#pragma once

#include <string>
#include <vector>

namespace kelvor {

// What a connection asked its data server to send, so that the same can be asked again of a server that
// restarted and forgot it. Kept as the (un)subscriptions still in force in the order they were made, one
// entry per path: an unsubscription is kept only when it has a wildcard, since it may end subscriptions
// that were made before it. Not locked itself: its connection holds it under its own lock.
class SubscriptionJournal {
public:
    // How a subscription was asked for, and so how it is asked again: an asynchronous one is followed by a
    // request of the node's value, as its owner did.
    enum class Kind { subscribe, subscribeWithValue, unsubscribe };

    struct Entry {
        std::string path;
        Kind kind;
    };

    void subscribed(const std::string& path, Kind kind);
    void unsubscribed(const std::string& path);
    void clear() { entries_.clear(); }
    const std::vector<Entry>& entries() const { return entries_; }

private:
    void erase(const std::string& path);

    std::vector<Entry> entries_;
};

}  // namespace kelvor
