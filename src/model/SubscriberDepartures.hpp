#pragma once

#include <atomic>

namespace kelvor {

// Raised by a subscriber that ends after a path table listed it (a destroyed element does not unsubscribe):
// the table then drops it from its handlers in its next pass, instead of looking for such subscribers in
// every pass. The subscriber holds it weakly, so that one that outlives its table tells nobody; it may end
// on any thread.
class SubscriberDepartures {
public:
    void tell() noexcept { departed.store(true, std::memory_order_relaxed); }
    // Whether a subscriber ended since the last call.
    bool take() noexcept { return departed.exchange(false, std::memory_order_relaxed); }

private:
    std::atomic<bool> departed{false};
};

}  // namespace kelvor
