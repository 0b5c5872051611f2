#pragma once

#include "base/Clock.hpp"

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>

namespace kelvor {

struct AsyncRequestRecord {
    Clock::time_point deadline;
    std::uint16_t command = 0;  // 4 asynchronous subscribe, 6 asynchronous get-as-event
    std::string path;
    std::uint32_t tag = 0;  // 0: not tracked
};

// The next tag of asynchronous requests: counts up and wraps, never 0 (0 stands for a tag not tracked).
inline std::uint32_t nextNonZeroTag(std::uint32_t& counter) {
    if (++counter == 0) {
        ++counter;
    }
    return counter;
}

// The asynchronous requests of one connection still waiting for their reply, oldest first.
class AsyncRequestTracker {
public:
    static constexpr std::chrono::seconds kReplyTimeout{60};
    static constexpr std::uint16_t kSubscribeCommand = 4;
    static constexpr std::uint16_t kGetAsEventCommand = 6;

    AsyncRequestTracker() = default;
    AsyncRequestTracker(const AsyncRequestTracker&) = delete;
    AsyncRequestTracker& operator=(const AsyncRequestTracker&) = delete;

    // Tracks the request until now + 60 s.
    void add(Clock::time_point now, std::uint16_t command, const std::string& path, std::uint32_t tag);
    // The record of the tag, or the sentinel (tag 0) when the tag is not tracked.
    const AsyncRequestRecord& find(std::uint32_t tag);
    void erase(std::uint32_t tag);
    // Gives up every request whose deadline has passed; unanswered settings are logged.
    void prune(Clock::time_point now);

    std::size_t size() const { return records_.size(); }

private:
    using Records = std::list<AsyncRequestRecord>;

    void forgetLookup();

    Records records_;
    std::map<std::uint32_t, Records::iterator> byTag_;
    AsyncRequestRecord sentinel_;
    // The most recent lookup, so that settling a reply finds its record once.
    std::uint32_t cachedTag_ = 0;
    std::map<std::uint32_t, Records::iterator>::iterator cachedPosition_ = byTag_.end();
};

}  // namespace kelvor
