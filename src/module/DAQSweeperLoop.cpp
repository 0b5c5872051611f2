// The sweep module's thread: one turn serves the session's requests, polls one event and advances the
// point machine.
#include <algorithm>
#include <cstring>
#include <cmath>
#include <thread>

#include <boost/algorithm/string/case_conv.hpp>
#include <boost/algorithm/string/predicate.hpp>

#include "base/Exception.hpp"
#include "base/Logging.hpp"
#include "client/QOAPIException.hpp"
#include "module/DAQSweeperImpl.hpp"
#include "module/SweepLimits.hpp"
#include "node/Data.hpp"

namespace kelvor::impl {

namespace {

// The usual path is nextPoint, setPointState, one of waitForChange, synchronous or awgTimed, then
// collectState and back to nextPoint. The middle state depends on how setPoint wrote the value.
// awgTimed does its own collecting and skips collectState.
enum RunState : int32_t {
    nextPoint = 0,
    setPointState = 1,
    waitForChange = 2,
    synchronous = 3,
    awgTimed = 4,
    collectState = 5,
    endOfPass = 6,
};

constexpr std::chrono::milliseconds kNoDataPause{1};
// Limits one poll, and so about how long a request of the session waits while a running sweep gets
// no data.
constexpr int64_t kPollTimeoutMs = 500;
constexpr auto kSuppressInterval = std::chrono::seconds(10);

bool isTimestampedSampleType(uint32_t type) {
    switch (type) {
        case QO_VALUE_TYPE_DEMOD_SAMPLE:
        case QO_VALUE_TYPE_AUXIN_SAMPLE:
        case QO_VALUE_TYPE_DIO_SAMPLE:
        case QO_VALUE_TYPE_DOUBLE_TS:
        case QO_VALUE_TYPE_INTEGER_TS:
        case QO_VALUE_TYPE_CNT_SAMPLE:
        case QO_VALUE_TYPE_IMPEDANCE_SAMPLE:
            return true;
        default:
            return false;
    }
}

// Reads the first eight bytes of the payload, so it suits only events that begin with a time stamp
// and are not empty. The bytes are copied because the payload need not be aligned for a uint64_t.
uint64_t firstTimestamp(const QOEvent& event) {
    uint64_t stamp = 0;
    std::memcpy(&stamp, event.data, sizeof stamp);
    return stamp;
}

// The time stamp of the last sample of a timestamped sample event.
uint64_t lastTimestamp(const QOEvent& event) {
    std::size_t size = 0;
    switch (event.valueType) {
        case QO_VALUE_TYPE_DEMOD_SAMPLE:
            size = sizeof(QODemodSample);
            break;
        case QO_VALUE_TYPE_IMPEDANCE_SAMPLE:
            size = sizeof(QOImpedanceSample);
            break;
        case QO_VALUE_TYPE_AUXIN_SAMPLE:
            size = sizeof(QOAuxInSample);
            break;
        default:
            // The remaining timestamped kinds are stepped through as 16-byte records: with three
            // samples the last stamp is read at offset 32.
            size = 16;
    }
    uint64_t stamp = 0;
    std::memcpy(&stamp, event.data + (event.count - 1) * size, sizeof stamp);
    return stamp;
}

// The newest device time an event carries; 0 for the kinds without time stamps.
uint64_t eventTime(const QOEvent& event) {
    // lastTimestamp subtracts one from the count, which would wrap around for an empty event.
    if (event.count == 0) {
        return 0;
    }
    if (isTimestampedSampleType(event.valueType)) {
        return lastTimestamp(event);
    }
    switch (event.valueType) {
        // One record whose header begins with its time stamp.
        case QO_VALUE_TYPE_PWA_WAVE:
        case QO_VALUE_TYPE_SCOPE_WAVE:
        case QO_VALUE_TYPE_SCOPE_WAVE_EX:
        case QO_VALUE_TYPE_BYTE_ARRAY_TS:
        case QO_VALUE_TYPE_VECTOR_DATA:
            return firstTimestamp(event);
        default:
            return 0;
    }
}

// The caller must pick the Sample that matches the event's value type and keep i below its count;
// neither is checked here.
template <typename Sample>
Sample sampleOf(const QOEvent& event, std::size_t i) {
    Sample sample;
    std::memcpy(&sample, event.data + i * sizeof(Sample), sizeof(Sample));
    return sample;
}

}  // namespace

// One turn of the module thread. Requests are served before the poll, so a restart or a changed
// setting takes effect before the next event is fed. A finished module doesn't poll: it serves
// reads and saves and otherwise waits for work.
void DAQSweeperImpl::runOnce() {
    serveFinishRequest();
    serveRestart();
    applyParamChanges();
    serveClearHistory();
    if (finished()) {
        serveTransfer();
        if (!serveSaveRequest(history_)) {
            waitForWork();
        }
        return;
    }
    pollServer(*event_, kPollTimeoutMs);
    const bool hasSamples = event_->valueType != QO_VALUE_TYPE_NONE && event_->count != 0;
    if (hasSamples) {
        feedEvent();
    }
    // Comes after feedEvent, so a point this event has just completed is already in the history
    // handed over.
    serveTransfer();
    if (!hasSamples) {
        std::this_thread::sleep_for(kNoDataPause);
    }
    if (!hasSamples && runState_ == waitForChange && setPointTimedOut()) {
        // Nothing arrives to carry the machine on: the time-out acts without an event.
        runState_ = collectState;
    }
    serveSaveRequest(history_);
}

void DAQSweeperImpl::serveRestart() {
    serveRestartRequest([this] {
        // The first start takes the parameters over itself if no settings change has done so yet;
        // executeImpl prepares the sweep from what was taken over.
        if (!limitsTransferred_) {
            transferModuleParams();
            limitsTransferred_ = true;
        }
        executeImpl();
    });
}

void DAQSweeperImpl::applyParamChanges() {
    bool changed = false;
    takeSettings([this, &changed] {
        try {
            changed = transferModuleParams();
            limitsTransferred_ = true;
            // A change during a sweep prepares it anew. A finished module only keeps the new
            // settings for the next start.
            if (changed && !finished()) {
                executeImpl();
            }
        } catch (const QOException& error) {
            // A refused value must not end the module: the session sees the error in the log and the value
            // it wrote, and the sweep goes on with the settings it had.
            QO_LOG(logging::error) << "Sweep settings not taken over: " << error.getMessage();
        }
    });
}

void DAQSweeperImpl::serveClearHistory() {
    std::lock_guard lock(settingsMutex);
    if (!clearHistory_) {
        return;
    }
    // Drops the recorded entries but keeps the nodes, so the signals stay in the tree. The flag
    // and the parameter go back to 0 under the same lock, which makes the clearing a one-time
    // command.
    for (auto& [path, node] : history_) {
        node->resizeChunks(0);
    }
    clearHistory_ = false;
    params_.clearhistory->setInt(0);
    markHistoryCleared();
}

void DAQSweeperImpl::serveTransfer() {
    serveReadRequest([this] {
        if (!flatRead()) {
            // Hands the whole tree over by a swap instead of copying the results. The history is
            // then rebuilt with one fresh node per signal that carries on the last header, so
            // later points have a place to go.
            transfer_.clear();
            history_.swap(transfer_);
            for (const auto& [path, node] : transfer_) {
                history_[path] = node->createWithLastHeader();
            }
        } else {
            // A flat read leaves the history in place. It is first cut to the permitted length,
            // then share_ passes the reader its part.
            for (auto& [path, node] : history_) {
                node->resizeChunks(std::min<uint64_t>(node->chunkCount(), historyLength_));
            }
            share_.give(history_, rewrittenSignals(), transfer_);
        }
    });
}

void DAQSweeperImpl::noteEventTime() {
    eventPath_.assign(event_->path);
    // Statistics and history are keyed by the lower-case path, so spellings that differ only in
    // case meet in one entry.
    boost::algorithm::to_lower(eventPath_);
    // Only a newer stamp moves the pair. A late event from a slower signal would otherwise set the
    // estimated device time back.
    if (const uint64_t stamp = eventTime(*event_); stamp > newestTimestamp_) {
        newestTimestamp_ = stamp;
        newestTimestampArrival_ = std::chrono::steady_clock::now();
    }
}

// Extrapolates the newest device time by the host time since it arrived. With a time base of 1e-6
// s, 2 ms since arrival add 2000 ticks. Before the first stamp it returns 0, which leaves the
// event's own stamp to decide in the synchronous state.
uint64_t DAQSweeperImpl::estimatedDeviceTime() const {
    if (newestTimestamp_ == 0) {
        return 0;
    }
    const double since =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - newestTimestampArrival_).count();
    return newestTimestamp_ + static_cast<uint64_t>(std::max(0.0, since) / limits_.timeBase);
}

// Finds the signal's statistics or creates them on its first event. A null result means the event
// carries no signal to record, and feedEvent drops it.
EventStatisticsBase* DAQSweeperImpl::statisticsFor(const std::string& path) {
    const auto found = statistics_.find(path);
    if (found != statistics_.end()) {
        return found->second.get();
    }
    return updateStatsList(path) ? statistics_[path].get() : nullptr;
}

// Sorts the events of paths not seen before. Returns true only when it has added statistics for
// the path; the other events are settings read back from the instrument, or raw nodes, and never
// reach the point machine.
bool DAQSweeperImpl::updateStatsList(const std::string& path) {
    if (boost::algorithm::icontains(path, "raw")) {
        return false;
    }
    if (boost::algorithm::iends_with(path, "order")) {
        qoData<CoreInteger> orders(1);
        orders.addChunks(1);
        orders.appendData(*event_);
        // The settling times were prepared for order_. If the instrument reports another filter
        // order while the bandwidth is controlled, the sweep is prepared again.
        if (fast_ && settings_.bandwidthControl != 0 && orders.getLastValue().value != order_ && !finished()) {
            executeImpl();
        }
        return false;
    }
    if (boost::algorithm::iequals(path, settings_.gridPath)) {
        if (fast_ && sincOn_) {
            qoData<CoreDouble> values(1);
            values.addChunks(1);
            values.appendData(*event_);
            // The instrument may report a value slightly different from the one written. Taking
            // over the reported one lets detectSetPoint compare the samples with what is really
            // set.
            expectedValue_ = values.getLastValue().value;
            reportedFlag_ = true;
        }
        return false;
    }
    EventStatisticsPtr created = makeEventStatistics(event_->valueType, path, settings_.phaseUnwrap);
    if (!created->counts()) {
        // Its samples never count: waiting for it would stop the sweep for good.
        QO_LOG(logging::warning) << "Sweeper: the signal " << path
                                 << " cannot be averaged; the sweep goes on without it.";
    }
    statistics_.emplace(path, std::move(created));
    return true;
}

void DAQSweeperImpl::feedEvent() {
    noteEventTime();
    EventStatisticsBase* statistics = statisticsFor(eventPath_);
    if (statistics == nullptr) {
        return;
    }
    if (!statistics->timestamped()) {
        // A signal without time stamps is dated by the newest demodulator time, which
        // passSettledPoints compares with the settled times.
        statistics->lastTimestamp = latestDemodTime_;
    } else if (event_->valueType == QO_VALUE_TYPE_DEMOD_SAMPLE) {
        latestDemodTime_ = std::max(latestDemodTime_, statistics->lastTimestamp);
    }
    runPointMachine(*statistics);
    if (event_->valueType == QO_VALUE_TYPE_DEMOD_SAMPLE) {
        latestDemodTime_ = std::max(latestDemodTime_, statistics->lastTimestamp);
    }
}

// Advances the sweep with one event. A return means that the state needs another event; a break
// goes round again with the same one. An event that completes a point in collectState therefore
// leads through nextPoint to setPoint at once, without waiting for more data.
void DAQSweeperImpl::runPointMachine(EventStatisticsBase& statistics) {
    for (;;) {
        switch (runState_) {
            case nextPoint:
                // All points of the visit order are complete. endOfPass is set first because
                // endPass replaces it with nextPoint when another pass follows, and leaves it when
                // the sweep is finished.
                if (completedPoints_ >= visitOrder_.size()) {
                    std::fill(setTimes_.begin(), setTimes_.end(), 0);
                    std::fill(settledTimes_.begin(), settledTimes_.end(), 0);
                    std::fill(done_.begin(), done_.end(), 0);
                    runState_ = endOfPass;
                    endPass();
                    return;
                }
                // The visit order maps the position in the pass to the index in the grid: with the
                // order 2, 0, 1 and one point completed, grid point 0 is next.
                currentPoint_ = visitOrder_[completedPoints_];
                runState_ = setPointState;
                [[fallthrough]];
            case setPointState:
                setPoint();
                return;
            case waitForChange:
                if (!detectSetPoint(statistics) && !setPointTimedOut()) {
                    return;
                }
                runState_ = collectState;
                break;
            case synchronous: {
                const uint32_t type = event_->valueType;
                // Events of these kinds don't date the write, since firstTimestamp would take the
                // start of their payload for a time. The state waits for the next event.
                if (type == QO_VALUE_TYPE_DOUBLE || type == QO_VALUE_TYPE_INTEGER ||
                    type == QO_VALUE_TYPE_SCOPE_WAVE_OLD || type == QO_VALUE_TYPE_BYTE_ARRAY ||
                    type == QO_VALUE_TYPE_TREE_CHANGE_DATA_OLD) {
                    return;
                }
                if (!isTimestampedSampleType(type) && type != QO_VALUE_TYPE_PWA_WAVE &&
                    type != QO_VALUE_TYPE_SCOPE_WAVE && type != QO_VALUE_TYPE_SCOPE_WAVE_EX &&
                    type != QO_VALUE_TYPE_BYTE_ARRAY_TS && type != QO_VALUE_TYPE_TREE_CHANGE_DATA &&
                    type != QO_VALUE_TYPE_ASYNC_REPLY && type != QO_VALUE_TYPE_VECTOR_DATA) {
                    BOOST_THROW_EXCEPTION(QOException("Unknown event type."));
                }
                // Events queued before the write still arrive after it: a point never starts before the
                // write's estimated device time.
                const auto set = static_cast<int64_t>(std::max(firstTimestamp(*event_), setEstimate_));
                setTimes_[currentPoint_] = set;
                settledTimes_[currentPoint_] =
                    set + static_cast<int64_t>(points_.settling[currentPoint_] / limits_.timeBase);
                ++timedPoints_;
                runState_ = collectState;
                break;
            }
            case awgTimed:
                // One event can hold triggers for several points. The points are timed first, so
                // that collect can already use the samples of this same event for them.
                processAwgTriggers();
                collect(statistics);
                return;
            case collectState:
                collect(statistics);
                // collect reaches nextPoint only through completePoints. In any other case the
                // point still lacks samples and waits for the next event.
                if (runState_ != nextPoint) {
                    return;
                }
                break;
            default:
                return;
        }
    }
}

// More than a test: once the limit has passed, it times the current point from the estimated time
// of its write and counts it as timed. The caller must leave waitForChange on true, or the point
// would be counted twice.
bool DAQSweeperImpl::setPointTimedOut() {
    const double samplesWait = slowestRate_ > 0.0 ? kSetPointTimeoutSamples / slowestRate_ : 0.0;
    // The longer of a fixed time and the time the slowest signal needs for a number of samples, so
    // a low data rate isn't mistaken for a missing change. At half the rate the second part
    // doubles.
    const auto limit = std::max<std::chrono::steady_clock::duration>(
        kSetPointTimeout, std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                              std::chrono::duration<double>(samplesWait)));
    if (std::chrono::steady_clock::now() - setWall_ < limit) {
        return false;
    }
    QO_LOG(logging::warning) << "Sweeper: the value " << expectedValue_ << " did not show at " << settings_.gridPath
                             << "; the point is timed from its write.";
    setTimes_[currentPoint_] = static_cast<int64_t>(setEstimate_);
    settledTimes_[currentPoint_] =
        setTimes_[currentPoint_] + static_cast<int64_t>(std::ceil(points_.settling[currentPoint_] / limits_.timeBase));
    ++timedPoints_;
    return true;
}

void DAQSweeperImpl::writeSwept(double value, bool synchronise) {
    if (synchronise) {
        if (limits_.kx2) {
            connection.setDouble(settings_.gridPath, value);
            connection.echoDevice(settings_.device);
        } else {
            connection.syncSetDouble(settings_.gridPath, value);
        }
    } else {
        connection.setDoubleNoWait(settings_.gridPath, value);
    }
}

// Prepares and writes the current point. Sample counts, ranges and filters come before the final
// write, so the settling time counted from that write already applies to the new filter. The last
// step picks the state that will find out when the value took effect.
void DAQSweeperImpl::setPoint() {
    const uint64_t p = currentPoint_;
    const double g = points_.grid[p];
    for (DemodSweepInfo& demod : demods_) {
        if (takesPart(demod)) {
            // Averaging time times rate, rounded to the nearest sample. With averagingTc 10, a
            // time constant of 0.01 s and 1000 samples per second it gives 100 samples. An
            // averagingSample of 200 raises that to 200, and the result is never below 1.
            const double wanted = settings_.averagingTc * points_.averagingTc[p] * demod.rate + 0.5;
            // Saturates: a point never asks for more samples than its capped time at the demodulator's rate.
            const double capped = std::clamp(wanted, 0.0, kMaxPointSeconds * std::max(demod.rate, 1.0) + 1.0);
            demod.sampleCount = std::max<uint64_t>(
                1, std::max<uint64_t>(static_cast<uint64_t>(std::max<int64_t>(settings_.averagingSample, 0)),
                                      static_cast<uint64_t>(capped)));
        }
    }
    if (autoRangeAny_ && !limits_.kx2) {
        // Range control is optional for the sweep: if one of these writes throws, the rest of the
        // block is skipped and the point is still set.
        try {
            const bool first = completedPoints_ == 0;
            const double prev = lastSetValue_;
            const std::string minRange = "/" + settings_.device + "/raw/currins/0/rangestep/minrange";
            if (fast_) {
                double range = 0.0;
                // The smallest range depends on the frequency band and is written only on entering
                // a band or at the first point; 0 means no write. Going from 1e4 to 1e5 with
                // modeOne_ crosses 5e4 and writes 1e-4. Without modeOne_ both values lie in the
                // band from 2000 to 1e6, and nothing is written.
                if (g > 1e6) {
                    range = (prev <= 1e6 || first) ? 0.001 : 0.0;
                } else if (modeOne_ && g > 5e4) {
                    range = (prev <= 5e4 || prev > 1e6 || first) ? 1e-4 : 0.0;
                } else if (g > 2000) {
                    const double upper = modeOne_ ? 5e4 : 1e6;
                    range = (prev <= 2000 || prev > upper || first) ? 1e-5 : 0.0;
                } else {
                    range = (prev > 2000 || first) ? 1e-7 : 0.0;
                }
                if (range != 0.0) {
                    connection.setDoubleNoWait(minRange, range);
                }
            }
            if (autoRangeOne_ && !first) {
                connection.setIntNoWait("/" + settings_.device + "/raw/impedance/rangesteptrigger", 1);
            }
        } catch (const QOException&) {
        }
    }
    if (fast_ && settings_.bandwidthControl != 0) {
        const bool sinc = points_.sinc[p] != 0;
        // sincOn_ mirrors what was last written, so the filters are touched only when the choice
        // changes between two points.
        if (sinc != sincOn_) {
            for (std::size_t k = 0; k < demods_.size(); ++k) {
                if (takesPart(demods_[k])) {
                    connection.setInt("/" + settings_.device + "/demods/" + std::to_string(k) + "/sinc", sinc ? 1 : 0);
                }
            }
            connection.echoDevice(settings_.device);
            sincOn_ = sinc;
        }
        // lastTimeconstant_ starts as NaN, which equals nothing, so the first comparison always
        // leads to a write.
        if (points_.timeconstant[p] != lastTimeconstant_) {
            // On a rising step the value first goes 1% beyond the target, before the time
            // constants change: 1010 for a target of 1000. The exact target follows below.
            if (settings_.logAutoBandwidth && g > lastSetValue_) {
                connection.setDoubleNoWait(settings_.gridPath, g * 1.01);
            }
            for (std::size_t k = 0; k < demods_.size(); ++k) {
                if (takesPart(demods_[k])) {
                    connection.setDoubleNoWait(
                        "/" + settings_.device + "/demods/" + std::to_string(k) + "/timeconstant",
                        points_.timeconstant[p]);
                }
            }
            lastTimeconstant_ = points_.timeconstant[p];
        }
    }
    // Taken before the final write, so the estimate doesn't include the time the write itself
    // takes.
    setEstimate_ = estimatedDeviceTime();
    setWall_ = std::chrono::steady_clock::now();
    if (settings_.awgControl) {
        // With a trigger grid nothing is written per point: the trigger words carry the point
        // index, and processAwgTriggers follows it.
        if (!settings_.awgTriggerGrid) {
            connection.setDoubleNoWait("/" + settings_.device + "/raw/awgs/0/sweeps/0/value", g);
        }
        runState_ = awgTimed;
    } else if (!fast_) {
        connection.setDouble(settings_.gridPath, g);
        if (autoRangeOne_ && completedPoints_ == 0) {
            triggerAutoRange();
        }
        connection.echoDevice(settings_.device);
        runState_ = synchronous;
    } else {
        if (autoRangeOne_ && completedPoints_ == 0) {
            writeSwept(g * 1.01, true);
            triggerAutoRange();
        }
        if (!sincOn_) {
            writeSwept(g, false);
        } else {
            // With the sinc filter on, the write is synchronous. The value requested next comes
            // back as an event of the grid path, from which updateStatsList replaces
            // expectedValue_.
            writeSwept(g, true);
            if (limits_.kx2) {
                connection.getAsEvent(settings_.gridPath);
            }
        }
        reportedFlag_ = false;
        expectedValue_ = g;
        runState_ = waitForChange;
    }
    lastSetValue_ = g;
    // Sent with a new point, but not again until kSuppressInterval has passed, so a fast sweep
    // doesn't repeat it at every point.
    if (anyImpedance_ && std::chrono::steady_clock::now() > nextSuppressTime_) {
        for (std::size_t i = 0; i < imps_.size(); ++i) {
            if (imps_[i].enabled) {
                connection.setIntNoWait("/" + settings_.device + "/imps/" + std::to_string(i) + "/auto/suppress", 1);
            }
        }
        nextSuppressTime_ = std::chrono::steady_clock::now() + kSuppressInterval;
    }
}

// Looks for the swept value in the frequency of the samples and dates the point by the first
// sample that shows it. Only a demodulator that follows the swept oscillator can tell, either
// directly or as the current demodulator of an impedance channel. On success the point counts as
// timed, so the caller must leave the state.
bool DAQSweeperImpl::detectSetPoint(const EventStatisticsBase& statistics) {
    const DemodSweepInfo* demod = nullptr;
    if (event_->valueType == QO_VALUE_TYPE_DEMOD_SAMPLE && statistics.index() < demods_.size()) {
        demod = &demods_[statistics.index()];
    } else if (event_->valueType == QO_VALUE_TYPE_IMPEDANCE_SAMPLE && statistics.index() < imps_.size() &&
               imps_[statistics.index()].currentDemod < demods_.size()) {
        demod = &demods_[imps_[statistics.index()].currentDemod];
    }
    if (demod == nullptr || !demod->active || event_->count == 0) {
        return false;
    }
    const auto harmonic = static_cast<double>(demod->harmonic);
    // Samples carry the frequency times the harmonic, so the target and the tolerance scale with
    // it: for harmonic 3, 1000 Hz and a resolution of 0.001 Hz the sample must lie within 0.003 Hz
    // of 3000 Hz.
    const double tolerance = harmonic * limits_.frequencyResolution;
    const double target = harmonic * expectedValue_;
    const auto frequencyAt = [this](std::size_t i) {
        return event_->valueType == QO_VALUE_TYPE_DEMOD_SAMPLE ? sampleOf<QODemodSample>(*event_, i).frequency
                                                              : sampleOf<QOImpedanceSample>(*event_, i).frequency;
    };
    const auto stampAt = [this](std::size_t i) {
        return event_->valueType == QO_VALUE_TYPE_DEMOD_SAMPLE ? sampleOf<QODemodSample>(*event_, i).timeStamp
                                                              : sampleOf<QOImpedanceSample>(*event_, i).timeStamp;
    };
    // The last sample must be at the target, so an event that ends on another value is refused.
    // Written as a negated comparison, it refuses NaN too. Once it passes, the search below is
    // sure to find a sample.
    if (!(std::abs(target - frequencyAt(event_->count - 1)) < tolerance)) {
        return false;
    }
    for (std::size_t i = 0; i < event_->count; ++i) {
        if (std::abs(target - frequencyAt(i)) < tolerance) {
            setTimes_[currentPoint_] = static_cast<int64_t>(stampAt(i));
            break;
        }
    }
    // Rounded up to whole ticks, so settling is never cut short: a set time of 1000 and 2.5 ticks
    // of settling give 1003.
    settledTimes_[currentPoint_] = setTimes_[currentPoint_] +
                                   static_cast<int64_t>(std::ceil(points_.settling[currentPoint_] / limits_.timeBase));
    ++timedPoints_;
    return true;
}

bool DAQSweeperImpl::processAwgTriggers() {
    if ((event_->valueType != QO_VALUE_TYPE_DEMOD_SAMPLE && event_->valueType != QO_VALUE_TYPE_IMPEDANCE_SAMPLE) ||
        event_->count == 0) {
        return false;
    }
    const bool demod = event_->valueType == QO_VALUE_TYPE_DEMOD_SAMPLE;
    const auto sampleAt = [&](std::size_t i) -> std::pair<uint64_t, uint32_t> {
        if (demod) {
            const auto s = sampleOf<QODemodSample>(*event_, i);
            return {s.timeStamp, s.trigger};
        }
        const auto s = sampleOf<QOImpedanceSample>(*event_, i);
        return {s.timeStamp, s.trigger};
    };
    const uint64_t last = sampleAt(event_->count - 1).first;
    // An event that ends no later than the last one scanned is left out, so that its edges aren't
    // counted a second time when another signal carries them too.
    if (last <= lastTriggerTime_) {
        return false;
    }
    const uint64_t n = visitOrder_.size();
    if (timedPoints_ >= n) {
        QO_LOG(logging::status) << "Large trigger index " << timedPoints_;
    }
    bool timed = false;
    uint64_t e = settings_.awgTriggerGrid ? timedPoints_ : 0;
    for (std::size_t i = 0; i < event_->count; ++i) {
        const auto [stamp, word] = sampleAt(i);
        if ((word & settings_.awgTriggerMask) != 0) {
            const uint64_t index = word >> 18;
            // The index in the upper bits may run ahead of the points timed. With 2 points timed
            // and index 5, positions 2, 3 and 4 are marked done and timing goes on at 5. collect
            // passes over marked points without storing anything.
            if (settings_.awgTriggerGrid && e < index) {
                const uint64_t skipped = index - e;
                // An index beyond the last point ends the scan of this event, which keeps the
                // marking inside the visit order.
                if (timedPoints_ + skipped >= n) {
                    break;
                }
                for (uint64_t j = 0; j < skipped; ++j) {
                    done_[visitOrder_[timedPoints_ + j]] = 1;
                }
                timedPoints_ += skipped;
            }
            // Only a rising edge times a point. The previous word is kept across events, so a
            // trigger still high at the start of the next event doesn't count again.
            if ((lastTriggerBits_ & settings_.awgTriggerMask) == 0 && timedPoints_ < n) {
                const uint64_t p = visitOrder_[timedPoints_];
                setTimes_[p] = static_cast<int64_t>(stamp);
                settledTimes_[p] =
                    setTimes_[p] + static_cast<int64_t>(std::ceil(points_.settling[p] / limits_.timeBase));
                ++timedPoints_;
                e = settings_.awgTriggerGrid ? timedPoints_ : 0;
                timed = true;
            }
        }
        lastTriggerBits_ = word;
    }
    lastTriggerTime_ = last;
    return timed;
}

uint64_t DAQSweeperImpl::requiredSamples(const EventStatisticsBase& statistics) const {
    if (event_->valueType == QO_VALUE_TYPE_DEMOD_SAMPLE && statistics.index() < demods_.size()) {
        return demods_[statistics.index()].sampleCount;
    }
    // An impedance sample is averaged over as many samples as its channel's current demodulator.
    if (event_->valueType == QO_VALUE_TYPE_IMPEDANCE_SAMPLE && statistics.index() < imps_.size() &&
        imps_[statistics.index()].currentDemod < demods_.size()) {
        return demods_[imps_[statistics.index()].currentDemod].sampleCount;
    }
    return static_cast<uint64_t>(std::max<int64_t>(settings_.averagingSample, 0));
}

// The number of points, from the start of the pass, that all signals that matter have stored. With
// 5 points timed and signals at 4 and 3 it is 3. A demodulator that is not subscribed holds
// nothing back. Without any counting signal the timed points remain the limit.
uint64_t DAQSweeperImpl::storedLimit() const {
    uint64_t limit = timedPoints_;
    for (const auto& [path, statistics] : statistics_) {
        if (!statistics->counts()) {
            continue;
        }
        const bool demodSignal = boost::algorithm::icontains(path, "/demods/");
        if (demodSignal && statistics->index() < demods_.size() && !demods_[statistics->index()].subscribed) {
            continue;
        }
        limit = std::min(limit, statistics->nextPoint);
    }
    return limit;
}

// Adds the event to the signal's statistics and stores every point it fills; one long event can
// fill several. nextPoint is a position in the visit order, not a grid index. Each signal moves on
// at its own pace, and storedLimit brings them together.
void DAQSweeperImpl::collect(EventStatisticsBase& statistics) {
    if (!statistics.counts()) {
        passSettledPoints(statistics);
        return;
    }
    bool stored = false;
    const uint64_t required = requiredSamples(statistics);
    for (uint64_t j = statistics.nextPoint; j < timedPoints_; ++j) {
        const uint64_t p = visitOrder_[j];
        if (done_[p] != 0) {
            statistics.reset();
        } else {
            // Too few settled samples so far: the statistics are not reset, and the next event
            // continues the same point.
            if (!statistics.add(*event_, static_cast<uint64_t>(settledTimes_[p]), required)) {
                break;
            }
            storePoint(eventPath_, p, statistics);
            statistics.reset();
            stored = true;
        }
        statistics.nextPoint = j + 1;
        statistics.samplePosition = 0;
    }
    // Passing over marked points alone completes nothing; they are counted with the next point
    // stored.
    if (!stored) {
        return;
    }
    completePoints(storedLimit());
}

void DAQSweeperImpl::passSettledPoints(EventStatisticsBase& statistics) {
    const uint64_t now = statistics.timestamped() ? eventTime(*event_) : statistics.lastTimestamp;
    uint64_t j = statistics.nextPoint;
    // With settled times 100, 200 and 300 and data up to 250, two points are passed.
    while (j < timedPoints_ && static_cast<uint64_t>(settledTimes_[visitOrder_[j]]) < now) {
        ++j;
    }
    if (j == statistics.nextPoint) {
        return;
    }
    statistics.nextPoint = j;
    // Never ahead of the signals that count; alone, such signals carry the sweep on.
    completePoints(std::min(storedLimit(), j));
}

void DAQSweeperImpl::completePoints(uint64_t limit) {
    // Also keeps the code below in range: from here on limit is at least 1, so the division and
    // the index limit - 1 are valid.
    if (completedPoints_ >= limit) {
        return;
    }
    for (uint64_t j = completedPoints_; j < limit; ++j) {
        const uint64_t p = visitOrder_[j];
        busyDone_ += points_.averagingTc[p] * settings_.averagingTc + points_.settling[p];
    }
    // The overhead per point is what this pass has taken beyond settling and averaging so far: the fixed
    // estimate of the preparation misses the instrument's and the data server's own pace.
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - passStart_).count();
    // Example: 10 of 40 points took 30 s, 20 s of it settling and averaging, which makes 1 s of
    // overhead per point. With 80 s of settling and averaging in all, 80 - 20 + 30 * 1 = 90 s
    // remain.
    const double overhead = std::max(0.0, (elapsed - busyDone_) / static_cast<double>(limit));
    remainingTime_ =
        std::max(0.0, busyTotal_ - busyDone_ + static_cast<double>(visitOrder_.size() - limit) * overhead);
    {
        std::lock_guard lock(settingsMutex);
        params_.remainingtime->setDouble(remainingTime_);
    }
    const auto completed = static_cast<uint64_t>(settledTimes_[visitOrder_[limit - 1]]);
    lastCompletedTime_ = completed;
    // Looked up with find, as a signal that stores nothing may have no node and operator[] would
    // add an empty one.
    if (const auto found = history_.find(eventPath_); found != history_.end() && found->second) {
        found->second->setLastTimestamp(completed);
        updateHistory(history_, completed);
    }
    // May advance by several points at once. The new state makes runPointMachine set the next
    // point or end the pass.
    completedPoints_ = limit;
    runState_ = nextPoint;
}

void DAQSweeperImpl::endPass() {
    ++loopCounter_;
    // A loop count below 1 still means one pass.
    if (!settings_.endless && loopCounter_ >= static_cast<uint64_t>(std::max<int64_t>(settings_.loopcount, 1))) {
        // Saved before the finished mark: a read that sees the sweep finished takes the history away.
        if (!settings_.filename.empty()) {
            try {
                saveToFile();
            } catch (const QOException& error) {
                QO_LOG(logging::error) << "Sweeper: saving failed: " << error.getMessage();
            }
        }
        std::lock_guard lock(settingsMutex);
        setFinished(true);
        return;
    }
    completedPoints_ = 0;
    timedPoints_ = 0;
    lastTriggerTime_ = 0;
    currentPoint_ = visitOrder_.front();
    std::fill(setTimes_.begin(), setTimes_.end(), 0);
    std::fill(settledTimes_.begin(), settledTimes_.end(), 0);
    std::fill(done_.begin(), done_.end(), 0);
    // Every signal starts again at the first position. With an old position collect would find no
    // timed point to work on, and the new pass would not advance.
    for (auto& [path, statistics] : statistics_) {
        statistics->nextPoint = 0;
        statistics->samplePosition = 0;
    }
    if (settings_.awgControl) {
        setupAwgSweep();
    }
    runState_ = nextPoint;
    startPass();
    // Each pass gets its own history entry. Trimming comes after adding, so the new entry counts
    // towards the limit.
    history_.addChunkToAll();
    trimHistory(historyEntriesAllowed());
}

// Returns the remaining time to the prepared total; completePoints refines it from the clock and
// the busy time started here.
void DAQSweeperImpl::startPass() {
    remainingTime_ = totalTime_;
    busyDone_ = 0.0;
    passStart_ = std::chrono::steady_clock::now();
}

void DAQSweeperImpl::triggerAutoRange() {
    if (limits_.kx2) {
        return;
    }
    try {
        const std::string root = "/" + settings_.device;
        // The stored extremes are reset only before the first point is complete, so later points
        // of a pass keep them.
        if (completedPoints_ == 0) {
            connection.setInt(root + "/raw/impedance/minmaxreset", 1);
        }
        connection.setInt(root + "/sigins/0/autorange", 1);
        connection.setInt(root + "/currins/0/autorange", 1);
    } catch (const QOException&) {
    }
}

}  // namespace kelvor::impl
