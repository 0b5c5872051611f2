#include "base/FairMutex.hpp"

namespace kelvor {

void FairMutex::lock() {
    std::unique_lock lock(mutex_);
    const std::uint64_t ticket = nextTicket_++;
    turn_.wait(lock, [&] { return serving_ == ticket; });
}

bool FairMutex::try_lock() {
    std::lock_guard lock(mutex_);
    if (serving_ != nextTicket_) {
        return false;
    }
    ++nextTicket_;
    return true;
}

void FairMutex::unlock() {
    {
        std::lock_guard lock(mutex_);
        ++serving_;
    }
    // Every waiter checks whether the turn is its own; there are a handful at most.
    turn_.notify_all();
}

}  // namespace kelvor
