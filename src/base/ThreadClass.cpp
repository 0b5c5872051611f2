/*
 * Runs a component's worker loop on its own thread and ends it within a time limit. The
 * ThreadClass and the running thread share one State, so a thread that had to be detached can
 * still use the flags and the mutex after the ThreadClass is gone. start launches run, which holds
 * the mutex until it leaves the loop; a stop is a flag that the loop tests between passes, and the
 * destructor sets it before joining. An exception that ends the loop sets a flag and goes to the
 * sink.
 */
#include "base/ThreadClass.hpp"

#include "base/CurrentThread.hpp"
#include "base/Exception.hpp"
#include "base/ExceptionSink.hpp"
#include "base/Logging.hpp"
#include "base/LoopStatistics.hpp"
#include "base/QOBaseImpl.hpp"

#include <boost/exception/diagnostic_information.hpp>
#include <boost/thread/thread.hpp>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <sstream>
#include <thread>

namespace kelvor::impl {

struct ThreadClass::State {
    State(std::weak_ptr<QOBaseImpl> component, std::string threadName, ExceptionSink* sink)
        : impl(std::move(component)),
          name(threadName),
          exceptionSink(sink),
          loopStatistics(std::move(threadName)) {}

    // Weak, so that the state does not keep the component alive; run holds a strong reference
    // while it works.
    const std::weak_ptr<QOBaseImpl> impl;
    const std::string name;
    ExceptionSink* const exceptionSink;
    // Held by the running thread until it has left its loop.
    std::mutex mutex;
    std::atomic<bool> hasException{false};
    std::atomic<bool> stopRequested{false};
    // True until start, so that a component that never ran does not appear unfinished.
    std::atomic<bool> finished{true};
    std::atomic<int64_t> osThreadId{0};
    LoopStatistics loopStatistics;
};

namespace {

// One limit for the threads of the whole process, read anew at each join.
std::atomic<std::chrono::milliseconds::rep> joinTimeoutMs{10000};

// Polls rather than using a timed lock, which the thread sanitizer cannot follow.
bool lockBefore(std::mutex& mutex, std::chrono::steady_clock::time_point deadline) {
    // The lock is tried before the clock is read, so a free mutex is taken even when the deadline
    // has passed.
    while (!mutex.try_lock()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

std::string threadIdText(int64_t osThreadId) {
    if (osThreadId == 0) {
        return "{Not-any-thread}";
    }
    std::ostringstream text;
    text << std::hex << osThreadId;
    return text.str();
}

}  // namespace

ThreadClass::ThreadClass(std::weak_ptr<QOBaseImpl> impl, std::string name, ExceptionSink* exceptionSink)
    : state_(std::make_shared<State>(std::move(impl), std::move(name), exceptionSink)) {}

ThreadClass::~ThreadClass() {
    try {
        // Set before joining, since the loop would otherwise go on and the join would run into its
        // time limit.
        state_->stopRequested = true;
        join();
    } catch (const std::exception& error) {
        QO_LOG(logging::error) << "**********************************************";
        QO_LOG(logging::error) << "Error: " << boost::diagnostic_information(error);
        QO_LOG(logging::error) << "**********************************************";
        QO_LOG(logging::error) << "Severe error: ~ThreadClass did throw.";
    } catch (...) {
        QO_LOG(logging::error) << "Severe error: ~ThreadClass did throw.";
    }
}

void ThreadClass::join() {
    if (!thread_ || !thread_->joinable()) {
        return;
    }
    if (thread_->get_id() == boost::this_thread::get_id()) {
        // The last owner of the implementation was the thread itself: it ends right after this.
        thread_->detach();
        return;
    }
    const auto deadline = std::chrono::steady_clock::now() + getJoinTimeout();
    bool joined = false;
    if (lockBefore(state_->mutex, deadline)) {
        // Not held while joining: a thread that has not taken it yet must be able to.
        state_->mutex.unlock();
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // Both waits share one deadline: if the mutex came free after 9990 of 10000 ms, about 10
        // ms remain for the join. A negative rest becomes 0, which only checks whether the thread
        // has ended.
        joined = thread_->try_join_for(boost::chrono::milliseconds(std::max<int64_t>(left.count(), 0)));
    }
    if (!joined) {
        QO_LOG(logging::error) << "Severe error: Could not join thread " << state_->name << " with id "
                               << threadIdText(state_->osThreadId) << ". Timeout.";
        // The thread may run on, holding its own references to the state and the component.
        thread_->detach();
    }
}

void ThreadClass::start() {
    // A held mutex means that a thread is still at work, so this returns instead of waiting. The
    // lock is kept to the end of the function: the new thread waits for it in run and cannot set
    // finished to true before it is set to false below, which would leave the component unfinished
    // forever.
    std::unique_lock lock(state_->mutex, std::try_to_lock);
    // The loop runs at most once per object, because run leaves stopRequested set and nothing
    // clears it.
    if (!lock || state_->stopRequested || !state_->finished) {
        return;
    }
    thread_ = std::make_shared<boost::thread>([state = state_] { run(state); });
    state_->finished = false;
}

void ThreadClass::requestStop() {
    state_->stopRequested = true;
}

bool ThreadClass::isFinished() const {
    return state_->finished;
}

bool ThreadClass::hasException() const {
    return state_->hasException;
}

bool ThreadClass::isStopRequested() const {
    return state_->stopRequested;
}

LoopStatistics& ThreadClass::loopStatistics() {
    return state_->loopStatistics;
}

void ThreadClass::setJoinTimeout(std::chrono::milliseconds timeout) {
    joinTimeoutMs = timeout.count();
}

std::chrono::milliseconds ThreadClass::getJoinTimeout() {
    return std::chrono::milliseconds(joinTimeoutMs);
}

void ThreadClass::run(const std::shared_ptr<State>& state) {
    std::shared_ptr<QOBaseImpl> impl;
    try {
        std::unique_lock lock(state->mutex);
        state->osThreadId = current_thread::id();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        current_thread::setName(state->name);
        // Keeps the component alive during the loop. If it is already gone, the thread ends
        // without calling a hook and without an exception.
        impl = state->impl.lock();
        if (impl) {
            try {
                impl->onThreadStart();
                // The flag is read only between passes, so a stop takes effect once the current
                // runOnce has returned.
                while (!state->stopRequested) {
                    if (state->loopStatistics.enabled) {
                        state->loopStatistics.tick(localTimeOfDayUs());
                    }
                    try {
                        // Only a QOException is offered to outlives; other types end the loop at
                        // once.
                        impl->runOnce();
                    } catch (const QOException& error) {
                        if (!impl->outlives(error)) {
                            throw;
                        }
                    }
                    impl->pruneChildren();
                    // A count of 1 means that only this thread still refers to the component: no
                    // handle is left that could request a stop, so the loop ends itself.
                    if (impl.use_count() == 1) {
                        state->stopRequested = true;
                    }
                }
                impl->onThreadEnd();
            } catch (const QOException&) {
                // Whatever this rethrows goes to the outer handler, which records it as the
                // failure of the thread.
                impl->translateQOException(boost::current_exception());
            }
        }
    } catch (...) {
        // The mutex is free again here, because the lock was released as the exception left the
        // outer try block.
        state->hasException = true;
        const auto exception = boost::current_exception();
        // Without a sink, or when the sink refuses the exception, the log is the only place where
        // it still shows.
        if (state->exceptionSink == nullptr || !state->exceptionSink->put(exception)) {
            QO_LOG(logging::error) << "Severe error: Thread " << state->name
                                   << " could not hand over its exception, the previous one was not taken: "
                                   << getExceptionMessage(exception);
        }
    }
    // Needed after an exception too, so that isRunning turns false and a later start has no
    // effect.
    state->stopRequested = true;
    // When this was the last owner, the implementation and this thread's ThreadClass end here. Released
    // before the end shows, so that an owner that saw it and lets go is the last owner and ends the
    // implementation on its own thread, joining this one.
    impl.reset();
    state->finished = true;
}

}  // namespace kelvor::impl
