#pragma once

#include <boost/exception_ptr.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace kelvor {

// Hands the exception of a failed component thread to the component's owner, one at a time.
class ExceptionSink {
public:
    // A failing thread waits at most putTimeout for the owner to take the previous exception.
    explicit ExceptionSink(std::chrono::milliseconds putTimeout = std::chrono::seconds(10));

    // Stores the exception once the slot is free. False when the slot stayed full: the exception is dropped.
    bool put(const boost::exception_ptr& exception);
    // Moves a stored exception out and frees the slot; false when there was none.
    bool take(boost::exception_ptr& exception);
    // Rethrows a stored exception, if there is one.
    void rethrowPending();

private:
    std::condition_variable freed_;
    std::atomic<bool> full_{false};
    boost::exception_ptr exception_;
    std::mutex mutex_;
    const std::chrono::milliseconds putTimeout_;
};

}  // namespace kelvor
