/*
 * Keeps the subscriptions in two maps that must change together: one from a growing turn number to
 * the entry, which gives the order, and one from the path to its turn, which finds the entry.
 * Subscribing to a path again moves it to the end.
 */
#include "daq/SubscriptionJournal.hpp"

namespace kelvor {

void SubscriptionJournal::erase(const std::string& path) {
    const auto found = turnOfPath_.find(path);
    if (found != turnOfPath_.end()) {
        byTurn_.erase(found->second);
        turnOfPath_.erase(found);
    }
}

void SubscriptionJournal::append(const std::string& path, Kind kind) {
    // Turn numbers are not reused, even after clear, so a new entry sorts behind the ones already
    // there.
    byTurn_.emplace(nextTurn_, Entry{path, kind});
    turnOfPath_[path] = nextTurn_;
    ++nextTurn_;
}

void SubscriptionJournal::subscribed(const std::string& path, Kind kind) {
    erase(path);
    append(path, kind);
}

void SubscriptionJournal::unsubscribed(const std::string& path) {
    erase(path);
    if (path == "*") {
        clear();
        return;
    }
    // Nothing is subscribed on a fresh server: a wildcard that comes before every subscription ends none.
    if (path.find('*') != std::string::npos && !byTurn_.empty()) {
        append(path, Kind::unsubscribe);
    }
}

void SubscriptionJournal::clear() {
    byTurn_.clear();
    turnOfPath_.clear();
}

std::vector<SubscriptionJournal::Entry> SubscriptionJournal::entries() const {
    std::vector<Entry> inOrder;
    inOrder.reserve(byTurn_.size());
    for (const auto& [turn, entry] : byTurn_) {
        inOrder.push_back(entry);
    }
    return inOrder;
}

}  // namespace kelvor
