#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace kelvor {

enum class HandOverOutcome { done, timedOut, threadEnded };

// How often a waiting session thread looks whether the module thread has ended: an ended thread never
// answers, so its caller must not sit out the whole time-out.
inline constexpr std::chrono::milliseconds kEndedThreadCheck{10};

// Waits on the condition, the caller's lock held, until `awaited` holds. The time-out counts in whole
// seconds (below one second it has passed at once); an ended module thread ends the wait at once.
template <typename Awaited, typename ThreadEnded>
HandOverOutcome waitForHandOver(std::unique_lock<std::mutex>& lock, std::condition_variable& condition,
                                double timeoutSeconds, Awaited awaited, ThreadEnded threadEnded) {
    if (awaited()) {
        return HandOverOutcome::done;
    }
    const auto wholeSeconds = static_cast<int64_t>(timeoutSeconds);
    if (wholeSeconds <= 0) {
        return HandOverOutcome::timedOut;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(wholeSeconds);
    while (!awaited()) {
        if (threadEnded()) {
            return HandOverOutcome::threadEnded;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            return HandOverOutcome::timedOut;
        }
        condition.wait_for(lock,
                           std::min<std::chrono::steady_clock::duration>(deadline - now, kEndedThreadCheck));
    }
    return HandOverOutcome::done;
}

// One request/answer pair between the session thread and the module thread (read, save, restart).
// The mutex guards the two marks and whatever the two sides exchange.
class ModuleHandOver {
public:
    // Session side, with `lock` holding mutex(): raises the request and waits for the answer; the answer
    // mark is cleared when it came.
    template <typename ThreadEnded>
    HandOverOutcome request(std::unique_lock<std::mutex>& lock, double timeoutSeconds,
                            ThreadEnded threadEnded) {
        // An answer that came after an earlier request timed out is stale.
        done_ = false;
        requested_ = true;
        const HandOverOutcome outcome = waitForHandOver(
            lock, condition_, timeoutSeconds, [this] { return done_; }, threadEnded);
        if (outcome == HandOverOutcome::done) {
            done_ = false;
        }
        return outcome;
    }

    // Module side: when a request waits, runs `answer` under the lock and wakes the waiter.
    template <typename Answer>
    bool serve(Answer answer) {
        std::lock_guard lock(mutex_);
        if (!requested_) {
            return false;
        }
        answer();
        requested_ = false;
        done_ = true;
        condition_.notify_one();
        return true;
    }

    std::mutex& mutex() { return mutex_; }

private:
    std::mutex mutex_;
    std::condition_variable condition_;
    bool requested_ = false;  // guarded by mutex_
    bool done_ = false;       // guarded by mutex_
};

}  // namespace kelvor
