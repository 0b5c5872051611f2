#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

namespace kelvor {

// What a connection asked its data server to send, so that the same can be asked again of a server that
// restarted and forgot it. Kept as the (un)subscriptions still in force in the order they were made, one
// entry per path: an unsubscription is kept only when it has a wildcard, since it may end subscriptions
// that were made before it. A page subscribes and ends thousands of paths one by one, so each change finds
// its path by a look-up, not by a walk of the journal. Not locked itself: its connection holds it under its
// own lock.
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
    void clear();
    // In the order they were made.
    std::vector<Entry> entries() const;

private:
    void erase(const std::string& path);
    void append(const std::string& path, Kind kind);

    std::map<std::uint64_t, Entry> byTurn_;
    std::unordered_map<std::string, std::uint64_t> turnOfPath_;
    std::uint64_t nextTurn_ = 0;
};

}  // namespace kelvor
