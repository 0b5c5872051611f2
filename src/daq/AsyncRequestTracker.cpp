/*
 * Tracks open requests in a list ordered by arrival, with a map from tag to list position for
 * direct access. List iterators stay valid while other records come and go, so the map can store
 * them. Both containers must change together, and the remembered lookup is reset whenever a record
 * is removed because it could point at the erased entry.
 */
#include "daq/AsyncRequestTracker.hpp"

#include "base/Logging.hpp"

#include <regex>

namespace kelvor {

namespace {

// Streams whose values come and go with the data: an unanswered value request of them is no fault.
bool isStreamingPath(const std::string& path) {
    // Static, so the expression is compiled once, on the first call.
    static const std::regex streaming(
        "/dev[0-9]+/(aucarts/[0-9]+/sample|aupolars/[0-9]+/sample|auxins/[0-9]+/sample|boxcars/[0-9]+/sample|"
        "cnts/[0-9]+/sample|demods/[0-9]+/sample|dios/[0-9]+/input|inputpwas/[0-9]+/wave|outputpwas/[0-9]+/"
        "wave|"
        "pids/[0-9]+/stream/(shift|value|error)|scopes/[0-9]+/stream/sample|scopes/[0-9]+/wave|"
        "stats/cmdstream/packetslost|stats/datastream/packetslost)");
    // The whole path must match: /dev12/demods/0/sample does, /dev12/demods/0/rate does not.
    return std::regex_match(path, streaming);
}

}  // namespace

void AsyncRequestTracker::add(Clock::time_point now, std::uint16_t command, const std::string& path,
                              std::uint32_t tag) {
    const Clock::time_point deadline = now + kReplyTimeout;
    if (const auto old = byTag_.find(tag); old != byTag_.end()) {
        // A tag comes round again only after 2^32 requests; the newer request wins.
        records_.erase(old->second);
        byTag_.erase(old);
        forgetLookup();
    }
    records_.push_back({deadline, command, path, tag});
    byTag_[tag] = std::prev(records_.end());
}

// The returned reference points into the list or at the sentinel, so a record must not be used
// after it has been erased or pruned.
const AsyncRequestRecord& AsyncRequestTracker::find(std::uint32_t tag) {
    cachedTag_ = tag;
    cachedPosition_ = byTag_.find(tag);
    return cachedPosition_ == byTag_.end() ? sentinel_ : *cachedPosition_->second;
}

void AsyncRequestTracker::erase(std::uint32_t tag) {
    // When a reply is looked up and then erased, the stored position saves the second search of
    // the map.
    auto position = tag == cachedTag_ ? cachedPosition_ : byTag_.find(tag);
    if (position == byTag_.end()) {
        return;
    }
    records_.erase(position->second);
    byTag_.erase(position);
    forgetLookup();
}

void AsyncRequestTracker::forgetLookup() {
    cachedTag_ = 0;
    cachedPosition_ = byTag_.end();
}

void AsyncRequestTracker::prune(Clock::time_point now) {
    while (!records_.empty()) {
        const AsyncRequestRecord& oldest = records_.front();
        // All requests get the same timeout, so with times that do not run backwards the list is
        // also in deadline order and the first live record ends the scan. A deadline equal to now
        // still counts as live.
        if (oldest.deadline >= now) {
            break;
        }
        // The command is tested first, so the regular expression runs only for get-as-event
        // requests.
        if (oldest.command != kGetAsEventCommand || !isStreamingPath(oldest.path)) {
            QO_LOG(logging::error) << "ASYNC: no reply for tag=" << oldest.tag
                                   << " within timeout=" << kReplyTimeout.count() << "s"
                                   << ", cmd=" << oldest.command << ", path=" << oldest.path
                                   << " - stop tracking";
        }
        // oldest refers to the front record, so its tag must be used before the record is popped.
        byTag_.erase(oldest.tag);
        records_.pop_front();
        forgetLookup();
    }
}

}  // namespace kelvor
