#pragma once

#include <chrono>
#include <memory>
#include <string>

namespace boost {
class thread;
}

namespace kelvor {
class ExceptionSink;
}

namespace kelvor::impl {

class QOBaseImpl;
struct LoopStatistics;

// The worker thread of a component: runs the implementation's hooks in a loop until a stop is requested
// or the implementation has no other owner, and hands its exceptions to the owner's ExceptionSink.
class ThreadClass {
public:
    ThreadClass(std::weak_ptr<QOBaseImpl> impl, std::string name, ExceptionSink* exceptionSink);
    ThreadClass(const ThreadClass&) = delete;
    ThreadClass& operator=(const ThreadClass&) = delete;
    // Joins the thread, waiting at most the join time-out; a thread that does not end in time is logged
    // and left to finish on its own.
    ~ThreadClass();

    // Starts the thread unless a stop was requested before or it already runs.
    void start();
    void requestStop();

    // True before the start and once the thread has let go of the implementation.
    bool isFinished() const;
    bool hasException() const;
    bool isStopRequested() const;
    LoopStatistics& loopStatistics();

    // How long a destructor waits for its thread; 10 s unless changed.
    static void setJoinTimeout(std::chrono::milliseconds timeout);
    static std::chrono::milliseconds getJoinTimeout();

private:
    struct State;
    static void run(const std::shared_ptr<State>& state);
    void join();

    // Shared with the running thread, which may outlive this object when it cannot be joined.
    std::shared_ptr<State> state_;
    std::shared_ptr<boost::thread> thread_;
};

}  // namespace kelvor::impl
