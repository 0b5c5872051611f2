#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace kelvor {

// A mutex that is handed over in the order the callers asked for it. With std::mutex a thread that
// unlocks and locks again in a loop (a poll, a settings save) can keep the others out for seconds; here
// every waiter gets its turn. Meets the Lockable requirements of std::lock_guard and std::unique_lock.
class FairMutex {
public:
    FairMutex() = default;
    FairMutex(const FairMutex&) = delete;
    FairMutex& operator=(const FairMutex&) = delete;

    void lock();
    bool try_lock();
    void unlock();

private:
    // Guards `nextTicket_` and `serving_`; held only to draw a ticket or to pass the turn on.
    std::mutex mutex_;
    std::condition_variable turn_;
    std::uint64_t nextTicket_ = 0;
    std::uint64_t serving_ = 0;
};

}  // namespace kelvor
