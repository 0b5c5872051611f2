/*
 * Runs a function on a new thread with a chosen stack size and blocks until it ends. The work and
 * the slot for its exception live on the caller's stack, which the join keeps alive for as long as
 * the thread uses them. The join also makes it valid to read the exception afterwards.
 */
#include "awg/LargeStack.hpp"

#include <pthread.h>

#include <exception>
#include <system_error>

namespace kelvor {
namespace {

struct StackedWork {
    const std::function<void()>& work;
    std::exception_ptr failure;
};

void* runStackedWork(void* argument) {
    auto& stacked = *static_cast<StackedWork*>(argument);
    pthread_setname_np(pthread_self(), "awg compile");
    try {
        stacked.work();
    } catch (...) {
        // An exception that left a thread's start function would end the process, so it is carried
        // back to the caller instead.
        stacked.failure = std::current_exception();
    }
    return nullptr;
}

// Destroys a thread attribute set on every way out.
class ThreadAttributes {
public:
    ThreadAttributes() { pthread_attr_init(&attributes_); }
    ~ThreadAttributes() { pthread_attr_destroy(&attributes_); }
    ThreadAttributes(const ThreadAttributes&) = delete;
    ThreadAttributes& operator=(const ThreadAttributes&) = delete;
    pthread_attr_t* get() { return &attributes_; }

private:
    pthread_attr_t attributes_{};
};

}  // namespace

void runOnLargeStack(std::size_t stackBytes, const std::function<void()>& work) {
    ThreadAttributes attributes;
    // The pthread calls return their error code and do not set errno.
    if (const int error = pthread_attr_setstacksize(attributes.get(), stackBytes); error != 0) {
        throw std::system_error(error, std::generic_category(), "compile stack size");
    }
    StackedWork stacked{work, nullptr};
    pthread_t thread{};
    if (const int error = pthread_create(&thread, attributes.get(), runStackedWork, &stacked); error != 0) {
        throw std::system_error(error, std::generic_category(), "cannot start the compile's thread");
    }
    pthread_join(thread, nullptr);
    if (stacked.failure) {
        std::rethrow_exception(stacked.failure);
    }
}

}  // namespace kelvor
