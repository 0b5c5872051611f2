#pragma once

#include "base/ExceptionSink.hpp"
#include "base/ScopeProcessorThread.hpp"
#include "wave/DataProcessorWavePNG.hpp"
#include "wave/ScopeJobExchange.hpp"
#include "wave/ScopeShotAssembly.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

namespace kelvor {

struct qoScopeWave;
template <typename T>
class qoData;

namespace impl {

// The processor of a scope wave: assembles the shots of one channel, hands each finished shot to its own
// worker thread and takes the processed points back for display. The session thread never waits for a
// computation. A job owns what it reads and writes: the shot and the result record move into it and come
// back through the exchange, so the assembly may take the next shot while a job runs. Every call except
// the job's runs on the session's thread. The worker starts with the first shot.
class DataProcessorWavePNGScope final : public DataProcessorWavePNG<double, float> {
public:
    explicit DataProcessorWavePNGScope(std::chrono::milliseconds stopTimeout = ScopeProcessorThread::kStopTimeout);
    DataProcessorWavePNGScope(const DataProcessorWavePNGScope&) = delete;
    DataProcessorWavePNGScope& operator=(const DataProcessorWavePNGScope&) = delete;
    // Cuts the job's way to the session, then stops the worker (bounded; never throws).
    ~DataProcessorWavePNGScope() override;

    // The data ranges arrive with each result.
    void updateDataRange() override {}
    // Also the averaging count of the following jobs; a clear request clears the image at the next render.
    void setDisplayMode(int64_t averaging, double persistence, bool reset, bool clear) override;

    // Feeds the node's new blocks of the channel; with hold (or the settings' holdShots) a shot that
    // finishes is dropped.
    void addScopeNode(const qoData<qoScopeWave>& node, uint32_t channel, bool hold);
    // True once per shot that became ready since the last call.
    bool takeShotReady();
    // Posts the ready shot: false while a job is pending (nothing posted). The notifier runs on the
    // worker when the job ends, also after a failure. A shot in fftMode with an unknown window is
    // dropped with one log line.
    bool postShot(ScopeJobExchange::Notifier notifier);
    // Takes the finished job's points for display; false when none has finished, when discard is set or
    // when the job produced no points.
    bool takeShotResult(bool discard);
    bool isJobPending() const { return jobPending; }
    // Shots are processed otherwise now (time trace or spectrum, the spectrum's window ...): the last
    // processed shot is made the ready shot again, its average restarted, so that a held shot shows in the
    // new view rather than its old points under the new axis. A job that runs meanwhile used the old
    // settings: its result is dropped and its shot goes again. Nothing happens while a newer shot waits (it
    // is processed under the new settings anyway).
    void reprocessLastShot();
    // A wave of the same channel under another name (power, density) shows the shot the other one held:
    // it takes that shot and where the other's assembly stands, and processes the shot for its own view.
    void takeHeldShot(DataProcessorWavePNGScope& other);
    // 0 linear, 1 cubic.
    void setResampler(int32_t method) { resampler = method; }
    int32_t getResampler() const { return resampler; }
    int32_t getAveragingCount() const { return averagingCount; }
    // The scaling of the newest job shot (a NaN scaling becomes the full-scale substitute when posted).
    float jobScaling() const { return assembly.job.scaling; }

private:
    ScopeShotProcessingProps jobProps(float scaling) const;

    ScopeShotAssembly assembly;
    // The raw shot of the last finished job, for reprocessLastShot; its buffers go to the next shot after.
    ScopeJobShot lastShot;
    bool jobOfOldView = false;
    // Null while a job holds it.
    std::unique_ptr<ProcessedScopeShot> result = std::make_unique<ProcessedScopeShot>();
    std::shared_ptr<ScopeJobExchange> exchange = std::make_shared<ScopeJobExchange>();
    bool jobPending = false;
    int32_t resampler = 0;
    int32_t averagingCount = 1;
    bool windowErrorLogged = false;
    // Before the thread, which may still hold a job's report when it stops.
    ExceptionSink exceptionSink;
    // Started with the first shot posted.
    ScopeProcessorThread thread;
    bool threadStarted = false;
};

}  // namespace impl
}  // namespace kelvor
