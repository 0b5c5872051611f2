/*
 * Runs each finished scope shot through a worker thread and brings the points back for display.
 * Node blocks collect in the assembly. postShot moves the ready shot, a copy of the settings and
 * the result record into a shared job state, and the done call passes shot and record to the
 * exchange. takeShotResult picks them up there, keeps the raw shot for reprocessing and swaps the
 * points into the pyramid. The record exists once, so a second job can be posted only after
 * takeShotResult has returned the first one's record.
 */
#include "wave/DataProcessorWavePNGScope.hpp"

#include "base/Logging.hpp"
#include "node/Data.hpp"
#include "node/FFTWindow.hpp"
#include "wave/ScopeShotProcessing.hpp"

#include <cmath>
#include <utility>

namespace kelvor::impl {

namespace {

// Full scale of a 16-bit and of a 32-bit sample.
constexpr float kFullScale16 = 3.0517578125e-05F;
constexpr float kFullScale32 = 4.656612873077393e-10F;

// Everything a job reads and writes, shared by the job and its done call.
struct ScopeJobState {
    ScopeJobShot shot;
    ScopeShotProcessingProps props;
    DataProcessorParameters settings;
    std::unique_ptr<ProcessedScopeShot> result;
};

}  // namespace

DataProcessorWavePNGScope::DataProcessorWavePNGScope(std::chrono::milliseconds stopTimeout)
    : thread(exceptionSink, stopTimeout) {}

DataProcessorWavePNGScope::~DataProcessorWavePNGScope() {
    // The done call holds its own reference to the exchange, so a job that ends this late still
    // has an object to deliver to.
    exchange->disconnect();
}

void DataProcessorWavePNGScope::setDisplayMode(int64_t averaging, double persistence, bool reset, bool clear) {
    DataProcessorWavePNG::setDisplayMode(averaging, persistence, reset, clear);
    averagingCount = averager.count();
    if (xChanged) {
        clearPending = true;
    }
}

void DataProcessorWavePNGScope::addScopeNode(const qoData<qoScopeWave>& node, uint32_t channel, bool hold) {
    assembly.addScopeNode(node, channel, hold || settings.holdShots);
}

bool DataProcessorWavePNGScope::takeShotReady() {
    return std::exchange(assembly.shotReady, false);
}

ScopeShotProcessingProps DataProcessorWavePNGScope::jobProps(float scaling) const {
    const ScopeJobShot& shot = assembly.job;
    ScopeShotProcessingProps props;
    props.clockPeriod = assembly.clockPeriod;
    props.dt = shot.dt;
    props.scale = scaling;
    props.offset = shot.offset;
    const auto ticks = static_cast<int64_t>(shot.triggerTimestamp - shot.firstTimestamp);
    props.triggerDelay = static_cast<double>(ticks) * assembly.clockPeriod;
    // With no measured delay, a plot that starts left of zero supplies it: pMin = -2e-6 gives a
    // delay of 2e-6.
    if (props.triggerDelay == 0.0 && xLimit.pMin < 0.0) {
        props.triggerDelay = -xLimit.pMin;
    }
    // yChanged stays set until a job reports that it restarted the average, so the request
    // survives shots that are dropped before they are posted.
    props.restartAveraging = yChanged;
    props.averagingCount = averagingCount;
    props.linearXAxis = xLimit.mapping == mappingLinear;
    props.resampler = resampler;
    return props;
}

bool DataProcessorWavePNGScope::postShot(ScopeJobExchange::Notifier notifier) {
    if (jobPending || !result) {
        return false;
    }
    ScopeJobShot& shot = assembly.job;
    // Nothing to post counts as done, so true here does not mean that a job is pending.
    if (shot.empty()) {
        return true;
    }
    if (settings.fftMode && !isFFTWindowKind(settings.fftWindow)) {
        if (!windowErrorLogged) {
            QO_LOG(logging::error) << "Unknown FFT window function. Scope shots are not processed.";
            windowErrorLogged = true;
        }
        shot.clear();
        return true;
    }
    // A shot that passes the check arms the message again, so a later unknown window is logged
    // once more.
    windowErrorLogged = false;
    // The substitute is stored in the shot itself, so reprocessing the same shot finds a number. A
    // fullScale of 2 with 16-bit samples gives 2 / 32768, about 6.1e-05.
    if (std::isnan(shot.scaling)) {
        shot.scaling = static_cast<float>(settings.fullScale) * (shot.samples16.empty() ? kFullScale32 : kFullScale16);
    }
    auto state = std::make_shared<ScopeJobState>();
    // Must come before the move below, since jobProps reads the timestamps, dt and offset from
    // assembly.job.
    state->props = jobProps(shot.scaling);
    state->settings = settings;
    state->shot = std::move(shot);
    shot.clear();
    state->result = std::move(result);

    auto job = [state] {
        const ScopeJobShot& mine = state->shot;
        if (!mine.samples16.empty()) {
            processScopeShot(mine.samples16, state->props, state->settings, *state->result);
        } else {
            processScopeShot(mine.samples32, state->props, state->settings, *state->result);
        }
    };
    auto done = [state, target = exchange](const std::string& error) {
        // A failed job still returns shot and record; the zero count makes takeShotResult show
        // nothing.
        if (!error.empty()) {
            state->result->pointCount = 0;
        }
        target->deliver(ScopeJobOutput{std::move(state->shot), std::move(state->result), error});
    };
    // Connected before the post, because a short job may end before post returns.
    exchange->connect(std::move(notifier));
    // A wave that never gets a shot (a scope the page does not show) costs no thread.
    if (!threadStarted) {
        thread.start();
        threadStarted = true;
    }
    if (!thread.post(std::move(job), std::move(done))) {
        // The worker is still busy with a job this processor no longer waits for: keep the shot.
        shot = std::move(state->shot);
        // The local state pointer outlives the moved callables, so the record can be taken back.
        // Without it result would stay null and every later post would be refused.
        result = std::move(state->result);
        return false;
    }
    jobPending = true;
    return true;
}

void DataProcessorWavePNGScope::reprocessLastShot() {
    if (jobPending) {
        jobOfOldView = true;
    } else if (assembly.job.empty() && !lastShot.empty()) {
        std::swap(assembly.job, lastShot);
        assembly.shotReady = true;
        yChanged = true;
    }
}

void DataProcessorWavePNGScope::takeHeldShot(DataProcessorWavePNGScope& other) {
    assembly.continueFrom(other.assembly);
    // A shot still waiting in the other processor is newer than its last processed one and is
    // preferred.
    ScopeJobShot& held = other.assembly.job.empty() ? other.lastShot : other.assembly.job;
    if (held.empty() || jobPending) {
        return;
    }
    std::swap(lastShot, held);
    held.clear();
    reprocessLastShot();
}

bool DataProcessorWavePNGScope::takeShotResult(bool discard) {
    std::optional<ScopeJobOutput> output = exchange->take();
    if (!output) {
        return false;
    }
    jobPending = false;
    result = std::move(output->result);
    // Has to precede the jobOfOldView test, because reprocessLastShot sends lastShot again, which
    // must be the shot just returned.
    std::swap(lastShot, output->shot);
    if (assembly.job.empty()) {
        // The spent buffers keep their room for a later shot.
        output->shot.clear();
        std::swap(assembly.job.samples16, output->shot.samples16);
        std::swap(assembly.job.samples32, output->shot.samples32);
    }
    if (std::exchange(jobOfOldView, false)) {
        reprocessLastShot();
        return false;
    }
    if (discard || result->pointCount == 0) {
        return false;
    }
    const bool scaleChanged = mapping.xUnitFactor != 1.0 || mapping.yUnitFactor != result->yScale;
    mapping.xUnitFactor = 1.0;
    mapping.yUnitFactor = result->yScale;
    mapping.update();
    xChanged = xChanged || scaleChanged;
    yChanged = yChanged || scaleChanged;
    changed = changed || scaleChanged;
    // Kept across restart and written back afterwards: the request for a new average is dropped
    // only if this job has already restarted it.
    const bool resetRequested = yChanged;
    restart(result->pointCount, true);
    yChanged = resetRequested && !result->averagingRestarted;
    // The swap hands the old pyramid storage to the record, where the next job can use it.
    std::swap(pyramid, result->points);
    xDataRange = MinMax<double>{true, result->xStart, result->xEnd};
    yDataRange = MinMax<double>{true, result->yMin, result->yMax};
    result->pointCount = 0;
    return true;
}

}  // namespace kelvor::impl
