#include "daq/SubscriptionJournal.hpp"

#include <algorithm>

namespace kelvor {

void SubscriptionJournal::erase(const std::string& path) {
    std::erase_if(entries_, [&path](const Entry& entry) { return entry.path == path; });
}

void SubscriptionJournal::subscribed(const std::string& path, Kind kind) {
    erase(path);
    entries_.push_back({path, kind});
}

void SubscriptionJournal::unsubscribed(const std::string& path) {
    erase(path);
    if (path == "*") {
        entries_.clear();
        return;
    }
    // Nothing is subscribed on a fresh server: a wildcard that comes before every subscription ends none.
    if (path.find('*') != std::string::npos && !entries_.empty()) {
        entries_.push_back({path, Kind::unsubscribe});
    }
}

}  // namespace kelvor
