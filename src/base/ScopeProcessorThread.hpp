#pragma once

#include "base/QOBase.hpp"

#include <chrono>
#include <functional>
#include <string>

namespace kelvor {

class ExceptionSink;

namespace impl {
class ScopeProcessorThreadImpl;
}

// The worker of one scope wave: a thread named "ScopeProcessor" that runs one job at a time, so that the
// session thread never waits for a computation. A job posted while another runs is refused. Every
// accepted job ends with its done call on the worker thread, also when the job failed (the failure is
// logged and its text passed on), so a wave never stays waiting for a result that will not come. The
// worker takes a new job from the moment the done call starts.
class ScopeProcessorThread : public QOBase {
public:
    using Job = std::function<void()>;
    // The error text of the job; empty when it succeeded.
    using Done = std::function<void(const std::string& error)>;

    static constexpr std::chrono::seconds kStopTimeout{10};

    explicit ScopeProcessorThread(ExceptionSink& exceptionSink,
                                  std::chrono::milliseconds stopTimeout = kStopTimeout);
    // Stops the thread, waiting for a running job at most the stop time-out; never throws. A job that is
    // still running then is logged and left to end on its own: jobs own what they read and write.
    ~ScopeProcessorThread() override;

    // False, and the job is dropped, while another job runs.
    bool post(Job job, Done done);
    bool isBusy() const;

    void onThreadStart() override;
    void runOnce() override;

private:
    impl::ScopeProcessorThreadImpl& worker() const;

    const std::chrono::milliseconds stopTimeout_;
};

}  // namespace kelvor
