#include "base/ScopeProcessorThread.hpp"

#include "base/Logging.hpp"
#include "base/QOBaseImpl.hpp"

#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

namespace kelvor {

namespace impl {

class ScopeProcessorThreadImpl : public QOBaseImpl {
public:
    explicit ScopeProcessorThreadImpl(ExceptionSink* sink) : QOBaseImpl("ScopeProcessor", sink) {}

    bool post(ScopeProcessorThread::Job job, ScopeProcessorThread::Done done) {
        {
            std::lock_guard lock(taskMutex);
            if (busy) {
                return false;
            }
            task = std::move(job);
            taskDone = std::move(done);
            busy = true;
        }
        posted.notify_one();
        return true;
    }

    bool isBusy() const {
        std::lock_guard lock(taskMutex);
        return busy;
    }

    void onThreadStart() override {}

    // Also wakes the idle worker, which waits for a job or this stop without a time limit.
    void stop() override {
        QOBaseImpl::stop();
        // Under the lock, so that a worker between its check and its wait does not miss the wake.
        { std::lock_guard lock(taskMutex); }
        posted.notify_all();
    }

    // Waits for a job or the stop, runs it outside the lock, then reports it done whatever happened.
    void runOnce() override {
        ScopeProcessorThread::Job job;
        ScopeProcessorThread::Done done;
        {
            std::unique_lock lock(taskMutex);
            posted.wait(lock, [this] { return busy || !isRunning(); });
            if (!busy) {
                return;
            }
            job = std::move(task);
            done = std::move(taskDone);
        }
        std::string error;
        try {
            job();
        } catch (const std::exception& failure) {
            error = failure.what();
        } catch (...) {
            error = "unknown error";
        }
        if (!error.empty()) {
            QO_LOG(logging::error) << "Scope shot processing failed: " << error;
        }
        // Whatever the job owned goes before the next job may start.
        job = nullptr;
        // Free before the end is reported: whoever learns of it may post the next job at once.
        {
            std::lock_guard lock(taskMutex);
            busy = false;
        }
        try {
            done(error);
        } catch (const std::exception& failure) {
            QO_LOG(logging::error) << "Scope shot processing could not report its end: " << failure.what();
        }
    }

private:
    // Guards busy and the task slot; never held while a job runs.
    mutable std::mutex taskMutex;
    std::condition_variable posted;
    bool busy = false;
    ScopeProcessorThread::Job task;
    ScopeProcessorThread::Done taskDone;
};

}  // namespace impl

ScopeProcessorThread::ScopeProcessorThread(ExceptionSink& exceptionSink, std::chrono::milliseconds stopTimeout)
    : QOBase(std::make_shared<impl::ScopeProcessorThreadImpl>(&exceptionSink)), stopTimeout_(stopTimeout) {}

ScopeProcessorThread::~ScopeProcessorThread() {
    try {
        impl->stop();
        const auto deadline = std::chrono::steady_clock::now() + stopTimeout_;
        while (!impl->isFinished()) {
            if (std::chrono::steady_clock::now() >= deadline) {
                QO_LOG(logging::error) << "Couldn't stop scope shot processing thread, gave up after "
                                       << std::chrono::duration_cast<std::chrono::seconds>(stopTimeout_).count()
                                       << "s. The running job ends on its own.";
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    } catch (const std::exception& failure) {
        QO_LOG(logging::error) << "Stopping scope shot processing failed: " << failure.what();
    }
}

bool ScopeProcessorThread::post(Job job, Done done) {
    return worker().post(std::move(job), std::move(done));
}

bool ScopeProcessorThread::isBusy() const {
    return worker().isBusy();
}

void ScopeProcessorThread::onThreadStart() {
    impl->onThreadStart();
}

void ScopeProcessorThread::runOnce() {
    impl->runOnce();
}

impl::ScopeProcessorThreadImpl& ScopeProcessorThread::worker() const {
    return static_cast<impl::ScopeProcessorThreadImpl&>(*impl);
}

}  // namespace kelvor
