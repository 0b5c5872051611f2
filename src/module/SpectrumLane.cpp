#include "module/SpectrumLane.hpp"

#include "module/BinaryFFT.hpp"

namespace kelvor {

namespace {

// The share of the stream's time that transforms may take: the next one waits until twice as much data
// time arrived as the last one took, so that the lane leaves most of its core to the rest of the server,
// and at a high overlap spectra are dropped rather than fought for.
constexpr double kTransformTimeShare = 0.5;

}  // namespace

SpectrumLane::SpectrumLane(Clock clock) : clock_(std::move(clock)), thread_([this] { run(); }) {}

SpectrumLane::~SpectrumLane() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void SpectrumLane::start(SpectrumJob job) {
    inFlight_ = job.fft.get();
    {
        std::lock_guard lock(mutex_);
        job_ = std::move(job);
        finished_ = false;
    }
    changed_.notify_all();
}

std::optional<SpectrumJob> SpectrumLane::takeFinished() {
    std::unique_lock lock(mutex_);
    if (!finished_) {
        return std::nullopt;
    }
    return take(lock);
}

std::optional<SpectrumJob> SpectrumLane::waitFinished() {
    std::unique_lock lock(mutex_);
    if (!job_) {
        return std::nullopt;
    }
    changed_.wait(lock, [this] { return finished_; });
    return take(lock);
}

std::optional<SpectrumJob> SpectrumLane::take(std::unique_lock<std::mutex>& lock) {
    SpectrumJob job = std::move(*job_);
    job_.reset();
    finished_ = false;
    lock.unlock();
    inFlight_ = nullptr;
    if (job.error) {
        std::rethrow_exception(job.error);
    }
    return job;
}

void SpectrumLane::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return stopping_ || (job_ && !finished_); });
        if (stopping_) {
            return;
        }
        SpectrumJob& job = *job_;
        lock.unlock();
        try {
            const auto started = clock_.now();
            BinaryFFT& fft = *job.fft;
            job.transformed = fft.executeTransform() && fft.fillSpectrum(job.spectrum);
            if (job.transformed && job.fullLength) {
                const std::chrono::duration<double> cost = clock_.now() - started;
                fft.setTransformCost(cost.count() / kTransformTimeShare);
            }
            fft.prepareNextLength();
        } catch (...) {
            job.error = std::current_exception();
        }
        lock.lock();
        finished_ = true;
        changed_.notify_all();
    }
}

}  // namespace kelvor
