/*
 * A one-place mailbox between threads: put waits for the place to be free, take empties it and
 * wakes the waiters, and rethrowPending raises what take returns in the caller's thread.
 */
#include "base/ExceptionSink.hpp"

namespace kelvor {

ExceptionSink::ExceptionSink(std::chrono::milliseconds putTimeout) : putTimeout_(putTimeout) {}

bool ExceptionSink::put(const boost::exception_ptr& exception) {
    std::unique_lock lock(mutex_);
    if (!freed_.wait_for(lock, putTimeout_, [this] { return !full_.load(); })) {
        return false;
    }
    exception_ = exception;
    full_ = true;
    return true;
}

bool ExceptionSink::take(boost::exception_ptr& exception) {
    // Checked without the lock, so polling an empty sink stays cheap.
    if (!full_) {
        return false;
    }
    {
        std::lock_guard lock(mutex_);
        // Checked again under the lock, as another taker may have emptied the slot in between.
        if (!full_) {
            return false;
        }
        full_ = false;
        exception = std::move(exception_);
        exception_ = boost::exception_ptr();
    }
    freed_.notify_all();
    return true;
}

void ExceptionSink::rethrowPending() {
    boost::exception_ptr exception;
    if (take(exception)) {
        boost::rethrow_exception(exception);
    }
}

}  // namespace kelvor
