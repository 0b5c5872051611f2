#pragma once

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "base/Clock.hpp"
#include "node/ZoomFFTWave.hpp"

namespace kelvor {

class BinaryFFT;

// One transform of a demodulator's ring, loaded, and the spectrum made from it.
struct SpectrumJob {
    std::shared_ptr<BinaryFFT> fft;
    // The result node's path.
    std::string path;
    // The transform's length, and whether it is the full one.
    uint64_t length = 0;
    bool fullLength = false;
    // Filled when transformed; a spectrum of an earlier job is handed in, so that its storage is reused.
    CoreSpectrumWave spectrum;
    bool transformed = false;
    std::exception_ptr error;
};

// The zoom FFT's transforms on a thread of their own, so that the module thread drains the data server's
// stream while a transform of 2^20 points runs: a reader that stalls makes the server drop samples, and
// the gap restarts every spectrum. One transform at a time and none queued. The module thread loads a
// transform, starts it here, and goes on feeding the BinaryFFT; it loads none and changes no filter
// setting of it until it took the job back.
//
// `mutex_` guards `job_`, `finished_` and `stopping_`. `inFlight_` belongs to the module thread.
class SpectrumLane {
public:
    explicit SpectrumLane(Clock clock = Clock());
    // Lets a running transform end, then ends the thread.
    ~SpectrumLane();
    SpectrumLane(const SpectrumLane&) = delete;
    SpectrumLane& operator=(const SpectrumLane&) = delete;

    bool busy() const { return inFlight_ != nullptr; }
    bool busyWith(const BinaryFFT& fft) const { return inFlight_ == &fft; }
    // Runs the job's loaded transform and fills its spectrum; only when not busy. A full-length transform
    // tells its BinaryFFT its cost; after a preview the next length's plan and window are made here.
    void start(SpectrumJob job);
    // The finished job, if there is one; the transform's error is raised here.
    std::optional<SpectrumJob> takeFinished();
    // Waits for the job in flight to end and returns it (nothing when none runs).
    std::optional<SpectrumJob> waitFinished();

private:
    void run();
    std::optional<SpectrumJob> take(std::unique_lock<std::mutex>& lock);

    Clock clock_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<SpectrumJob> job_;
    bool finished_ = false;
    bool stopping_ = false;
    const BinaryFFT* inFlight_ = nullptr;
    std::thread thread_;
};

}  // namespace kelvor
