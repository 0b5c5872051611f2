/*
 * Records subscribed signals around trigger events. Each call of runOnce takes over the parameters
 * and then either drains data while idle or, while running, polls one event into bufferTree_ and
 * lets the trigger objects queue the trigger events they find. Once per buffer period evaluate
 * cuts the windows of the due events out of bufferTree_ into resultTree_, from which reads and
 * saves are served. moduleTime_, the newest device time taken in, links these steps: it stamps
 * forced triggers and decides which queued events are due. Parameter objects are shared with
 * callers, so the turns write to them under settingsMutex.
 */
#include "module/DAQRecorderImpl.hpp"

#include <algorithm>
#include <cmath>
#include <thread>

#include <boost/algorithm/string/case_conv.hpp>
#include <boost/make_shared.hpp>

#include "base/DoubleText.hpp"
#include "base/Exception.hpp"
#include "base/Logging.hpp"
#include "client/QOAPIException.hpp"
#include "client/QOEvent.hpp"
#include "daq/EventNodeFactory.hpp"
#include "module/ModulePaths.hpp"
#include "module/TriggerLimits.hpp"
#include "module/TriggerSignal.hpp"
#include "node/ChunkHeader.hpp"
#include "node/Data.hpp"

namespace kelvor::impl {

namespace {

constexpr auto kRunningPoll = std::chrono::milliseconds(500);
// idleTurn polls with settingsMutex held, so this time adds to what other users of the lock may
// have to wait.
constexpr auto kIdlePoll = std::chrono::milliseconds(5);
constexpr auto kIdleWait = std::chrono::milliseconds(20);
constexpr double kMinBufferSize = 0.05;

bool carriesData(const QOEvent& event) {
    return event.valueType != QO_VALUE_TYPE_NONE && event.count != 0;
}

// Each returns whether the field changed.
bool transferParam(int32_t& field, const ModuleParamInt& param) {
    // Keeps the low 32 bits: 4294967297 arrives as 1. Range checks on the field therefore see the
    // wrapped value, not the one that was set.
    const auto value = static_cast<int32_t>(static_cast<uint32_t>(param.getValue()));
    return std::exchange(field, value) != value;
}
bool transferParam(uint32_t& field, const ModuleParamInt& param) {
    const auto value = static_cast<uint32_t>(param.getValue());
    return std::exchange(field, value) != value;
}
bool transferParam(int64_t& field, const ModuleParamInt& param) {
    return std::exchange(field, param.getValue()) != param.getValue();
}
bool transferParam(uint64_t& field, const ModuleParamInt& param) {
    const auto value = static_cast<uint64_t>(param.getValue());
    return std::exchange(field, value) != value;
}
bool transferParam(bool& field, const ModuleParamInt& param) {
    const bool value = param.getValue() != 0;
    return std::exchange(field, value) != value;
}
bool transferParam(std::string& field, const ModuleParamString& param) {
    std::string value = param.getValue();
    const bool changed = value != field;
    field = std::move(value);
    return changed;
}
// The field is overwritten even when the change is too small to report. The tolerance is relative
// to the new value, so a step from 0 to 0 compares 0 > 0 and counts as unchanged. NaN after NaN is
// unchanged too, which a plain != would report on each turn.
bool transferParam(double& field, const ModuleParamDouble& param) {
    const double old = std::exchange(field, param.getValue());
    const double now = field;
    if (std::isnan(old) || std::isnan(now)) {
        return std::isnan(old) != std::isnan(now);
    }
    // The difference of two equal infinities is NaN and the tolerance would be infinite, so
    // infinities are compared directly, sign included.
    if (std::isinf(old) || std::isinf(now)) {
        return std::isinf(old) != std::isinf(now) || old != now;
    }
    return std::abs(old - now) > 1e-12 * std::abs(now);
}

// clockBase is the length of a tick in seconds. The cast truncates towards zero: with a clock base
// of 1 s, 2.5 s gives 2 ticks and -2.5 s gives -2.
int64_t ticksOf(double seconds, double clockBase) {
    return static_cast<int64_t>(seconds / clockBase);
}

// A negative delay can put a window start before tick 0; without the floor the conversion to
// unsigned would turn it into a time far in the future.
uint64_t tickTime(int64_t ticks) {
    return static_cast<uint64_t>(std::max<int64_t>(ticks, 0));
}

// processEvent passes 0 rows and columns for a segment recorded without a grid. For a grid,
// complete stays 0 until appendGridRow replaces the header of the filled grid.
boost::shared_ptr<ChunkHeaderSWTrigger> segmentHeader(uint32_t rows, uint32_t cols, int64_t start,
                                                      uint64_t segment, uint32_t repetitions, uint32_t complete) {
    auto header = boost::make_shared<ChunkHeaderSWTrigger>();
    header->rows = rows;
    header->cols = cols;
    header->timeStamp = start;
    header->triggerNumber = segment;
    header->repetitions = repetitions;
    header->complete = complete;
    return header;
}

}  // namespace

// The comparison for the buffer size also turns NaN into 2 s. That floor holds for construction
// only: a later change of the parameter is clamped from kMinBufferSize up. bufferSizeParam_ is
// built from bufferSize_, and flagsParam_ from the argument, so bufferSize_ has to be initialised
// before its parameter.
DAQRecorderImpl::DAQRecorderImpl(ExceptionSink* sink, const ModuleServer& server, const ModuleFolders& folders,
                                 double bufferSize, uint32_t flags)
    : DAQBaseImpl("trigger", sink, server, folders, TIME_CRITICAL),
      pollEvent_(std::make_unique<QOEvent>()),
      bufferSize_(std::min(bufferSize >= 2.0 ? bufferSize : 2.0, kMaxTriggerBufferSeconds)),
      flags_(flags),
      bufferSizeParam_(std::make_shared<ModuleParamDouble>("buffersize", bufferSize_)),
      flagsParam_(std::make_shared<ModuleParamInt>("flags", flags)),
      deviceParam_(std::make_shared<ModuleParamString>("device", "")),
      clearHistoryParam_(std::make_shared<ModuleParamInt>("clearhistory", 0)),
      historyLengthParam_(std::make_shared<ModuleParamInt>("historylength", 100000)),
      directoryParam_(std::make_shared<ModuleParamString>("directory", directory())),
      fileNameParam_(std::make_shared<ModuleParamString>("filename", "")),
      fileFormatParam_(std::make_shared<ModuleParamInt>("fileformat", 0)),
      endlessParam_(std::make_shared<ModuleParamInt>("endless", 0)),
      triggeredParam_(std::make_shared<ModuleParamInt>("triggered", 0)),
      forceTriggerParam_(std::make_shared<ModuleParamInt>("forcetrigger", 0)),
      awgControlParam_(std::make_shared<ModuleParamInt>("awgcontrol", 0)),
      errorParam_(std::make_shared<ModuleParamString>("error", "")) {
    static_assert(kTriggerPollPayload <= QOEvent::kDataAreaSize);
    // The two vectors run in parallel: transferParams pairs them by position and takeFoundLevel
    // finds the parameters by settings.index. An entry has to be added to both, with the same
    // index.
    triggerSettings_.emplace_back(0);
    triggerParams_.emplace_back(0);
    for (const auto& param : std::initializer_list<ModuleParamPtr>{
             bufferSizeParam_, flagsParam_, deviceParam_, clearHistoryParam_, historyLengthParam_,
             directoryParam_, fileNameParam_, fileFormatParam_, endlessParam_, triggeredParam_,
             forceTriggerParam_, awgControlParam_, errorParam_}) {
        addParam(param);
    }
    for (const TriggerParams& p : triggerParams_) {
        addParam(p.triggerNode);
        addDeprecatedParam(p.path);
        addDeprecatedParam(p.source);
        for (const auto& param : std::initializer_list<ModuleParamPtr>{
                 p.type, p.edge, p.count, p.level, p.hysteresis, p.findLevel, p.holdoffCount, p.holdoffTime,
                 p.delay, p.duration, p.bandwidth, p.bits, p.bitMask}) {
            addParam(param);
        }
        addDeprecatedParam(p.hwTrigSource);
        for (const auto& param : std::initializer_list<ModuleParamPtr>{
                 p.retrigger, p.pulseMin, p.pulseMax, p.eventCountMode, p.gridCols, p.gridRows, p.gridMode,
                 p.gridOperation, p.gridRepetitions, p.gridDirection}) {
            addParam(param);
        }
    }
    for (TriggerSettings& settings : triggerSettings_) {
        settings.endless = endless_;
    }
    // Evaluation starts one full buffer period from now, so that there is data to cut windows
    // from.
    lastEvaluation_ = std::chrono::steady_clock::now();
    nextEvaluation_ = lastEvaluation_ + std::chrono::microseconds(static_cast<int64_t>(bufferSize_ * 1e6));
}

void DAQRecorderImpl::execute() {
    {
        std::lock_guard lock(settingsMutex);
        // This can throw for a trigger path that cannot be resolved; the finished mark is then
        // left as it was and the module thread is not woken.
        resetRecording();
        setFinished(false);
    }
    // Done after the lock is released, so that the woken thread does not run straight into
    // settingsMutex still held here.
    wakeModuleThread();
}

std::pair<bool, bool> DAQRecorderImpl::checkNewData(uint64_t& lastTimestamp) {
    // New data is judged by the time of the last result, not by samples that have merely been
    // buffered. The value is loaded atomically, without settingsMutex.
    return DAQBaseImpl::checkNewData(lastTimestamp, static_cast<uint64_t>(lastResultTime_.load()));
}

void DAQRecorderImpl::setWaveProperties(DAQNodeTree& tree, const std::string& path,
                                        const std::vector<qoWaveProperty>& properties) {
    setWavePropertiesImpl(tree, path, properties);
}

double DAQRecorderImpl::progress() const {
    std::lock_guard lock(settingsMutex);
    if (endlessParam_->getValue() != 0) {
        return 0.0;
    }
    // The count comes from the parameter, which may still hold 0 before transferTriggerParams
    // corrects it. 0 / 0 is NaN and reported as 1; 2 / 0 is infinite and capped to 1. In the
    // normal case 3 of 4 recordings give 0.75.
    const double fraction = static_cast<double>(recordedCount_.load()) /
                            static_cast<double>(static_cast<uint64_t>(triggerParams_.front().count->getValue()));
    return std::isnan(fraction) ? 1.0 : std::min(fraction, 1.0);
}

// Starts counting, grids and detection afresh but leaves the recorded chunks in resultTree_. The
// trigger objects are dropped because each was made for the trigger node in force at the time;
// detect builds new ones from the next events.
void DAQRecorderImpl::resetRecording() {
    segmentNumber_ = 0;
    recordedCount_ = 0;
    gridRow_ = 0;
    for (TriggerSettings& settings : triggerSettings_) {
        // Swapping with a temporary also gives back the memory of a long queue, which clear() need
        // not do.
        std::deque<TriggerEvent>().swap(settings.eventQueue);
    }
    // May throw, in which case the grid states and trigger objects below are still those of the
    // former trigger.
    transferTriggerNodeSettings();
    gridStates_.clear();
    triggerObjects_.clear();
}

void DAQRecorderImpl::resizeHistory(uint64_t n) {
    for (auto& [path, node] : resultTree_) {
        node->resizeChunks(n);
    }
    // chunkCount has to follow the nodes, because createResultNode gives a signal that turns up
    // late as many chunks as this says.
    for (TriggerSettings& settings : triggerSettings_) {
        settings.chunkCount = n;
    }
}

// Turns the trigger settings into the node path that detect compares with the path of an event. A
// non-empty triggernode decides the path, the source and the hardware trigger input; otherwise the
// older path setting is used, completed with the device when it is relative.
void DAQRecorderImpl::transferTriggerNodeSettings() {
    for (TriggerSettings& settings : triggerSettings_) {
        if (!settings.triggerNode.empty()) {
            const PathSignalPair pair(settings.triggerNode);
            // takeIn lowers the case of event paths as well; without the same here the comparison
            // in detect would miss.
            const std::string path = boost::algorithm::to_lower_copy(pair.path);
            if (path.empty() || path.front() != '/') {
                BOOST_THROW_EXCEPTION(
                    QOAPIException("The parameter 'trigger/0/triggernode' must be an absolute path."));
            }
            // Resolved in full before anything is taken: a refused node leaves the one in force intact.
            const auto source = static_cast<int64_t>(signalIndexFromNode(pair));
            // The input index is resolved only for the hardware line source; the other sources
            // store 0.
            const int64_t hwTrigSource = source == static_cast<int64_t>(triggersource::kHardwareLine)
                                             ? static_cast<int64_t>(hwTriggerIndexFromNode(pair))
                                             : 0;
            settings.nodePath = path;
            settings.source = source;
            settings.hwTrigSource = hwTrigSource;
        } else {
            // An empty path passes without a device, so a recorder with no trigger configured yet
            // does not fail here.
            if (!settings.path.empty() && settings.path.front() != '/' && device_.empty()) {
                BOOST_THROW_EXCEPTION(QOAPIException(
                    "Device has not been set. The parameter 'trigger/device' must be set to a device ID in "
                    "order for the recorder module to work."));
            }
            settings.nodePath = expandRelativePath(settings.path, device_);
        }
    }
}

// Compares only the start of the type text, so a longer type name still matches. Throws on an
// unknown type and leaves deviceFamily_ unchanged. The value 1 matters later: advanceModuleTime
// restricts which nodes move the clock for it.
void DAQRecorderImpl::detectDeviceFamily() {
    std::vector<unsigned char> text;
    connection.getByte("/" + device_ + "/features/devtype", text);
    const std::string type(text.begin(), text.end());
    if (type.starts_with("KX2")) {
        deviceFamily_ = 1;
    } else if (type.starts_with("JXR")) {
        deviceFamily_ = 2;
    } else if (type.starts_with("RQ")) {
        deviceFamily_ = 4;
    } else {
        BOOST_THROW_EXCEPTION(QOAPIException("Unknown device type."));
    }
}

// Only reports; putting the former value back into the field and the parameter is left to the
// caller.
void DAQRecorderImpl::refuseSetting(const std::string& reason) {
    QO_LOG(logging::error) << "Trigger module: setting refused: " << reason;
    errorParam_->setString(reason);
}

// The order matters. The buffer size comes first because trigger delay and duration are checked
// against it, the device before the triggers because a relative trigger path is completed with it,
// and endless before them because each trigger takes a copy.
void DAQRecorderImpl::transferParams() {
    if (transferParam(bufferSize_, *bufferSizeParam_)) {
        // Every signal keeps two periods in memory.
        const double fitted = std::clamp(bufferSize_, kMinBufferSize, kMaxTriggerBufferSeconds);
        if (fitted != bufferSize_) {
            // The text is made before the field is overwritten, since the report names the
            // requested value. Writing the fitted value back lets the next turn find no change and
            // so not report again.
            const std::string requested = doubleText(bufferSize_);
            bufferSize_ = fitted;
            bufferSizeParam_->setDouble(fitted);
            reportCorrection(*bufferSizeParam_, "Trigger buffer size " + requested + " s lies outside " +
                                                    doubleText(kMinBufferSize) + " s to " +
                                                    doubleText(kMaxTriggerBufferSeconds) + " s; using " +
                                                    doubleText(fitted) + " s.");
        }
        // Counted from the last evaluation, not from now: going from 2 s to 10 s moves the
        // deadline from 2 s to 10 s after it, and a shorter buffer may make an evaluation due at
        // once.
        nextEvaluation_ =
            lastEvaluation_ + std::chrono::microseconds(static_cast<int64_t>(bufferSize_ * 1e6));
    }
    transferParam(flags_, *flagsParam_);
    // Or-ed, so that a request already pending, such as the one set on a change of trigger node,
    // is not lost before runOnce serves it.
    clearHistory_ = clearHistory_ || clearHistoryParam_->getValue() != 0;
    transferParam(historyLength_, *historyLengthParam_);
    const std::string deviceInForce = device_;
    // transferParam has already overwritten device_, so a refusal must restore it. The parameter
    // is restored too; otherwise the next turn would see a change again and repeat the failing
    // lookup. An empty device is accepted without a lookup and keeps the family found before.
    if (transferParam(device_, *deviceParam_) && !device_.empty()) {
        try {
            detectDeviceFamily();
        } catch (const QOException& error) {
            refuseSetting(error.getMessage());
            device_ = deviceInForce;
            deviceParam_->setString(deviceInForce);
        }
    }
    setDirectory(directoryParam_->getValue());
    setFileFormat(static_cast<int32_t>(fileFormatParam_->getValue()));
    takeSaveName(*fileNameParam_, fileName_);
    transferParam(endless_, *endlessParam_);
    // A one-shot request: the parameter drops back to 0 here, while forceTrigger_ holds the
    // request until queueForcedTrigger takes it.
    if (forceTriggerParam_->getValue() != 0) {
        forceTrigger_ = true;
        forceTriggerParam_->setInt(0);
    }
    transferParam(awgControl_, *awgControlParam_);
    for (std::size_t i = 0; i < triggerSettings_.size(); ++i) {
        transferTriggerParams(triggerSettings_[i], triggerParams_[i]);
    }
}

// Takes over one trigger's parameters and corrects those out of range. A corrected value is
// written back to its parameter, so that users see the value in force and the next turn does not
// report the same correction again.
void DAQRecorderImpl::transferTriggerParams(TriggerSettings& s, const TriggerParams& p) {
    const std::string nodeInForce = s.triggerNode;
    const std::string pathInForce = s.path;
    bool nodeChanged = transferParam(s.triggerNode, *p.triggerNode);
    // The transfer stands left of the ||, since short-circuiting would otherwise skip it once the
    // node has changed.
    nodeChanged = transferParam(s.type, *p.type) || nodeChanged;
    // The older source and path settings count only while triggernode is empty; otherwise
    // transferTriggerNodeSettings has filled source and hwTrigSource and they must not be
    // overwritten from these parameters.
    if (s.triggerNode.empty()) {
        transferParam(s.source, *p.source);
        transferParam(s.hwTrigSource, *p.hwTrigSource);
        nodeChanged = transferParam(s.path, *p.path) || nodeChanged;
    }
    if (nodeChanged) {
        try {
            // Run before anything is cleared: if it throws, history and counters are still
            // untouched. When the recorder is finished the reset is left to execute.
            transferTriggerNodeSettings();
            // The reason shown for a node refused before no longer holds.
            errorParam_->setString("");
            clearHistory_ = true;
            if (!finished()) {
                resetRecording();
            }
        } catch (const QOException& error) {
            // The trigger in force goes on, its results kept; the parameters show it again.
            refuseSetting(error.getMessage());
            s.triggerNode = nodeInForce;
            s.path = pathInForce;
            p.triggerNode->setString(nodeInForce);
            if (p.path->getValue() != pathInForce) {
                p.path->setString(pathInForce);
            }
        }
    }
    transferParam(s.edge, *p.edge);
    transferParam(s.count, *p.count);
    if (s.count < 1) {
        // A count below one would end the recording at its first event with no progress to show.
        const std::string requested = std::to_string(s.count);
        s.count = 1;
        p.count->setInt(1);
        reportCorrection(*p.count, "Trigger count " + requested + " is below 1; using 1.");
    }
    transferParam(s.level, *p.level);
    s.setHysteresis(p.hysteresis->getValue());
    transferParam(s.findLevel, *p.findLevel);
    transferParam(s.holdoffCount, *p.holdoffCount);
    transferParam(s.holdoffTime, *p.holdoffTime);
    transferParam(s.delay, *p.delay);
    // A negative delay opens the window before the trigger, and there is no data to rely on
    // further back than one buffer length.
    if (s.delay < -bufferSize_) {
        s.delay = -bufferSize_;
        p.delay->setDouble(s.delay);
        reportCorrection(*p.delay, "Trigger delay reaches back further than the buffer of " +
                                       doubleText(bufferSize_) + " s; using " + doubleText(s.delay) + " s.");
    }
    transferParam(s.duration, *p.duration);
    if (!(s.duration > 0.0)) {
        // A window of no length would make the grid spacing divide by zero.
        const std::string requested = doubleText(s.duration);
        s.duration = 0.01;
        p.duration->setDouble(s.duration);
        reportCorrection(*p.duration, "Trigger duration " + requested + " s is not positive; using 0.01 s.");
    }
    // The duration is cut only when it alone exceeds the buffer, then the delay gives way. With a
    // 2 s buffer, delay 1.5 s and duration 1 s become delay 1 s and duration 1 s; delay 0 s and
    // duration 3 s become 0 s and 2 s.
    if (s.delay + s.duration > bufferSize_) {
        const std::string reason = "Trigger delay and duration end after the buffer of " + doubleText(bufferSize_) +
                                   " s; using delay ";
        const double requestedDuration = s.duration;
        const double requestedDelay = s.delay;
        s.duration = std::min(s.duration, bufferSize_);
        s.delay = std::min(s.delay, bufferSize_ - s.duration);
        p.duration->setDouble(s.duration);
        p.delay->setDouble(s.delay);
        const std::string corrected = reason + doubleText(s.delay) + " s and duration " + doubleText(s.duration) + " s.";
        if (s.duration != requestedDuration) {
            reportCorrection(*p.duration, corrected);
        }
        if (s.delay != requestedDelay) {
            reportCorrection(*p.delay, corrected);
        }
    }
    transferParam(s.bandwidth, *p.bandwidth);
    transferParam(s.bits, *p.bits);
    transferParam(s.bitMask, *p.bitMask);
    transferParam(s.retrigger, *p.retrigger);
    transferParam(s.pulseMin, *p.pulseMin);
    transferParam(s.pulseMax, *p.pulseMax);
    transferParam(s.eventCountMode, *p.eventCountMode);
    s.endless = endless_;
    transferParam(s.gridMode, *p.gridMode);
    transferParam(s.gridOperation, *p.gridOperation);
    // The later grid code depends on these minimums: appendGridRow divides the duration by the
    // columns and takes the row modulo the rows, and detect multiplies rows and repetitions into
    // its event limit.
    const auto atLeastOne = [this](int32_t& field, ModuleParamInt& param, const char* what) {
        if (field < 1) {
            const std::string requested = std::to_string(field);
            field = 1;
            param.setInt(1);
            reportCorrection(param, std::string("Trigger grid ") + what + " " + requested + " is below 1; using 1.");
        }
    };
    transferParam(s.gridCols, *p.gridCols);
    atLeastOne(s.gridCols, *p.gridCols, "columns");
    transferParam(s.gridRows, *p.gridRows);
    atLeastOne(s.gridRows, *p.gridRows, "rows");
    // The product is formed in 64 bits because two 32-bit sizes can overflow. Rows are cut first:
    // with a limit of 100 cells, 30 rows by 7 columns become 14 by 7. Only when the columns alone
    // exceed the limit do the rows fall to 0, are raised to 1, and the columns are cut as well: 5
    // by 300 becomes 1 by 100.
    if (static_cast<uint64_t>(s.gridRows) * static_cast<uint64_t>(s.gridCols) > kMaxTriggerGridCells) {
        const int32_t requestedRows = s.gridRows;
        const int32_t requestedCols = s.gridCols;
        s.gridRows = static_cast<int32_t>(std::min<uint64_t>(static_cast<uint64_t>(s.gridRows),
                                                             kMaxTriggerGridCells / static_cast<uint64_t>(s.gridCols)));
        s.gridRows = std::max(s.gridRows, 1);
        s.gridCols = static_cast<int32_t>(std::min<uint64_t>(static_cast<uint64_t>(s.gridCols),
                                                             kMaxTriggerGridCells / static_cast<uint64_t>(s.gridRows)));
        p.gridRows->setInt(s.gridRows);
        p.gridCols->setInt(s.gridCols);
        const std::string reason = "Trigger grid of " + std::to_string(requestedRows) + " x " +
                                   std::to_string(requestedCols) + " cells is larger than " +
                                   std::to_string(kMaxTriggerGridCells) + " cells; cut to " +
                                   std::to_string(s.gridRows) + " x " + std::to_string(s.gridCols) + ".";
        if (s.gridRows != requestedRows) {
            reportCorrection(*p.gridRows, reason);
        }
        if (s.gridCols != requestedCols) {
            reportCorrection(*p.gridCols, reason);
        }
    }
    transferParam(s.gridRepetitions, *p.gridRepetitions);
    atLeastOne(s.gridRepetitions, *p.gridRepetitions, "repetitions");
    transferParam(s.gridDirection, *p.gridDirection);
}

// One turn of the module. Reads and saves are served after the try block, so they are answered
// even when the turn itself failed, and they see the results of this turn.
void DAQRecorderImpl::runOnce() {
    serveFinishRequest();
    try {
        takeSettings([this] { transferParams(); });
        // Served before the turn, so that results recorded in this same turn are not thrown away
        // with the old ones.
        if (clearHistory_) {
            std::lock_guard lock(settingsMutex);
            if (!resultTree_.empty()) {
                resizeHistory(0);
            }
            clearHistory_ = false;
            clearHistoryParam_->setInt(0);
            markHistoryCleared();
        }
        if (finished()) {
            idleTurn();
        } else {
            runningTurn();
        }
    } catch (const std::exception& error) {
        stopOnError(error);
    }
    serveReadRequest([this] { handOverResults(); });
    serveSaveRequest(resultTree_);
}

// Leaves the reason in the error parameter and ends the recording. The following turns go through
// idleTurn until execute starts a new run.
void DAQRecorderImpl::stopOnError(const std::exception& error) {
    const auto* known = dynamic_cast<const QOException*>(&error);
    const std::string reason = known != nullptr ? known->getMessage() : std::string(error.what());
    QO_LOG(logging::error) << "Trigger module: recording stopped: " << reason;
    {
        std::lock_guard lock(settingsMutex);
        errorParam_->setString(reason);
    }
    // The results stay for a read or a save; a fault that lasts is not met again at once.
    setFinished(true);
    waitForWork(kIdleWait);
}

void DAQRecorderImpl::idleTurn() {
    bool subscribed = false;
    bool data = false;
    {
        std::lock_guard lock(settingsMutex);
        if (triggeredParam_->getValue() != 0) {
            triggeredFlag_ = false;
            triggeredParam_->setInt(0);
        }
        // Data subscribed before a run (or left after one) is drained, so that a run starts on fresh data.
        subscribed = subscribedToData();
        // The polled event is dropped, not appended. While data keeps coming the turn returns
        // without waiting, so a backlog is emptied quickly; the wait comes only once a poll brings
        // nothing.
        if (subscribed) {
            pollServer(*pollEvent_, kIdlePoll.count());
            data = carriesData(*pollEvent_);
        }
    }
    if (!data) {
        waitForWork(subscribed ? kIdleWait : kIdleWakeCap);
    }
}

// Takes in at most one event per turn. The forced trigger is queued after it, so that its time
// stamp, moduleTime_, already includes the data just received.
void DAQRecorderImpl::runningTurn() {
    pollServer(*pollEvent_, kRunningPoll.count());
    if (carriesData(*pollEvent_)) {
        takeIn(*pollEvent_);
    }
    queueForcedTrigger();
    const SteadyTime now = std::chrono::steady_clock::now();
    if (now > nextEvaluation_) {
        evaluate(now);
    }
}

std::string DAQRecorderImpl::lowpassPath(const TriggerSettings& settings) const {
    return "/" + device_ + "/trigger/" + std::to_string(settings.index) + "/lowpass";
}

// Routes one polled event to its buffer node. The first event of a path creates the node and is
// appended by addNode; later ones are appended here. Detection comes last because it is handed the
// moduleTime_ that the append has advanced.
void DAQRecorderImpl::takeIn(const QOEvent& event) {
    const std::string path = boost::algorithm::to_lower_copy(std::string(event.path));
    if (ignoredPaths_.count(path) != 0) {
        return;
    }
    const auto found = bufferTree_.find(path);
    if (found == bufferTree_.end()) {
        // Such a path gets no node, so it reaches neither the buffer nor the trigger detection.
        if (path.find("raw") != std::string::npos) {
            return;
        }
        // The trace nodes are created along with the first signal and without data;
        // publishLowpassTraces fills them at each evaluation.
        if (bufferTree_.empty() && !device_.empty()) {
            for (const TriggerSettings& settings : triggerSettings_) {
                addNode(lowpassPath(settings), QO_VALUE_TYPE_DOUBLE_TS, false);
            }
        }
        if (!addNode(path, event.valueType, true)) {
            return;
        }
    } else {
        found->second->appendData(event);
        advanceModuleTime(*found->second);
        // Alignment is tried again on each further event until it succeeds; addNode repeats it
        // when another signal joins.
        if (!aligned_ && (flags_ & 2u) != 0) {
            aligned_ = alignTreeTimestamps(bufferTree_);
        }
    }
    detect(path, event.valueType);
}

// Creates the buffer node and its result node. With appendNow the data comes straight from
// pollEvent_, not from an argument, so it may be set only when path and valueType belong to that
// event. Returns false for a value type that cannot be recorded, and the path is then ignored from
// its next event on.
bool DAQRecorderImpl::addNode(const std::string& path, uint32_t valueType, bool appendNow) {
    qoNodePtr node;
    try {
        node = createEventNode(valueType);
    } catch (const QOException&) {
        // One node of an unknown kind must not end the recording of all the others.
        QO_LOG(logging::warning) << "Unknown event type " << valueType << " of " << path
                                 << "; the trigger module ignores this node.";
        ignoredPaths_.insert(path);
        return false;
    }
    node->clockBase = connection.getTimeBase(path);
    resultTree_[path] = createResultNode(*node);
    // One chunk for the current period and one for the period before, so that a window may begin
    // before the last evaluation.
    node->resizeChunks(2);
    node->setFillGapsOfAllChunks((flags_ & 1u) != 0);
    if (appendNow) {
        node->appendData(*pollEvent_);
    }
    advanceModuleTime(*node);
    bufferTree_[path] = node;
    if ((flags_ & 2u) != 0) {
        aligned_ = alignTreeTimestamps(bufferTree_);
    }
    return true;
}

qoNodePtr DAQRecorderImpl::createResultNode(const qoNode& bufferNode) const {
    qoNodePtr result = bufferNode.createEmpty();
    for (const TriggerSettings& settings : triggerSettings_) {
        // A signal that appears after some segments were recorded starts with as many chunks as
        // the others, so that the same chunk index means the same segment in each node.
        result->resizeChunks(settings.chunkCount);
    }
    result->setFlag(true);
    return result;
}

// Moves the module clock to the node's newest sample. A node without time stamps of its own is
// given the module time instead. For device family 1 only demodulator and impedance samples move
// the clock; other nodes leave it alone.
void DAQRecorderImpl::advanceModuleTime(qoNode& node) {
    if (node.timestamped == 0) {
        node.setLastTimestamp(static_cast<uint64_t>(moduleTime_));
        return;
    }
    const bool advances = deviceFamily_ != 1 || dynamic_cast<qoData<qoDemodSample>*>(&node) != nullptr ||
                          dynamic_cast<qoData<CoreImpedanceSample>*>(&node) != nullptr;
    if (advances) {
        moduleTime_ = static_cast<int64_t>(node.getLastChunkTimestamp());
    }
}

void DAQRecorderImpl::detect(const std::string& path, uint32_t valueType) {
    for (TriggerSettings& settings : triggerSettings_) {
        // Type 0 records continuously: evaluate passes the buffer on as a whole and needs no
        // events.
        if (settings.type == 0) {
            continue;
        }
        // The number of events a full recording takes: 10 grids of 5 rows with 3 repetitions need
        // 150.
        const uint64_t recordLimit = static_cast<uint64_t>(settings.count) *
                                     static_cast<uint64_t>(settings.gridRepetitions) *
                                     static_cast<uint64_t>(settings.gridRows);
        const bool isTriggerNode = path == settings.nodePath;
        auto found = triggerObjects_.find(path);
        if (found == triggerObjects_.end()) {
            const double clockBase = connection.getTimeBase(path);
            // The trigger is handed the address of an element of triggerSettings_, which growing
            // that vector would invalidate. Only the trigger node gets a detector chosen by value
            // type; the other signals get a plain qoTrigger, on which detect is first called with
            // their next event.
            auto trigger = isTriggerNode ? createTrigger(valueType, clockBase, &settings)
                                         : std::make_shared<qoTrigger>(clockBase, &settings);
            found = triggerObjects_.emplace(path, std::move(trigger)).first;
            if (!isTriggerNode) {
                continue;
            }
        }
        found->second->detect(*pollEvent_, settings.eventQueue, recordLimit, moduleTime_);
        if (settings.findLevel && isTriggerNode) {
            takeFoundLevel(settings, *found->second);
        }
    }
}

// Ends a level search once the trigger has a result. The parameters are written along with the
// settings, because the next transferParams would otherwise bring back the old level and start the
// search again.
void DAQRecorderImpl::takeFoundLevel(TriggerSettings& settings, qoTrigger& trigger) {
    if (!trigger.takeFoundLevel()) {
        return;
    }
    settings.level = trigger.foundLevel();
    settings.setHysteresis(trigger.foundHysteresis());
    settings.findLevel = false;
    std::lock_guard lock(settingsMutex);
    const TriggerParams& params = triggerParams_[settings.index];
    params.findLevel->setInt(0);
    params.level->setDouble(settings.level);
    params.hysteresis->setDouble(settings.hysteresis);
}

void DAQRecorderImpl::queueForcedTrigger() {
    for (TriggerSettings& settings : triggerSettings_) {
        // The exchange takes the request exactly once, so one force queues one event.
        if (forceTrigger_.exchange(false)) {
            settings.eventQueue.push_back({moduleTime_, 0});
        }
        // The flag stays set until the next evaluation, so the triggered parameter is written once
        // per period rather than on each turn.
        if (!triggeredFlag_ && !settings.eventQueue.empty()) {
            triggeredFlag_ = true;
            std::lock_guard lock(settingsMutex);
            triggeredParam_->setInt(1);
        }
    }
}

// Moves the samples gathered by the triggers into the trace nodes. evaluate does this before it
// cuts windows, so that the segments contain the trace as well.
void DAQRecorderImpl::publishLowpassTraces() {
    for (auto& [path, trigger] : triggerObjects_) {
        qoTrigger::Trace& trace = trigger->lowpassTrace();
        const auto found = bufferTree_.find(lowpassPath(triggerSettings_[trigger->settingsIndex()]));
        if (found != bufferTree_.end()) {
            if (auto* doubles = dynamic_cast<qoData<CoreDouble>*>(found->second.get())) {
                auto& samples = doubles->lastDataChunk().data;
                for (const auto& [t, value] : trace) {
                    samples.push_back({static_cast<uint64_t>(t), value});
                }
            }
            // Set even when the trace was empty, so that the node's time does not fall behind that
            // of the signals.
            found->second->setLastTimestamp(static_cast<uint64_t>(moduleTime_));
        }
        // Emptied even without a trace node, so that it cannot grow for the module's life.
        trace.clear();
    }
}

// One tick length serves all signals in an evaluation: that of the first buffered node, else of
// the trigger node. The 1.0 is used only when there is neither, and so no data to cut.
double DAQRecorderImpl::evaluationClockBase() {
    if (!bufferTree_.empty()) {
        return connection.getTimeBase(bufferTree_.begin()->first);
    }
    for (const TriggerSettings& settings : triggerSettings_) {
        if (!settings.nodePath.empty()) {
            return connection.getTimeBase(settings.nodePath);
        }
    }
    return 1.0;
}

// Ends a buffer period. Windows are cut before rotateChunks, from the buffer as filled up to now.
// evaluatedUpTo_ is advanced only after processRecord, which needs the time of the previous
// evaluation to tell which windows are due.
void DAQRecorderImpl::evaluate(SteadyTime now) {
    publishLowpassTraces();
    const double clockBase = evaluationClockBase();
    for (TriggerSettings& settings : triggerSettings_) {
        processRecord(settings, clockBase);
    }
    bufferTree_.rotateChunks();
    if (triggerSettings_.front().type == 0) {
        bufferTree_.transferTo(resultTree_, 1);
        updateHistory(resultTree_, static_cast<uint64_t>(moduleTime_));
        bufferTree_.addChunkToAll();
        lastResultTime_ = moduleTime_;
    }
    // Takes the planned time, while the next deadline counts from the actual one: a late
    // evaluation moves the following ones back instead of letting them pile up.
    lastEvaluation_ = nextEvaluation_;
    nextEvaluation_ = now + std::chrono::microseconds(static_cast<int64_t>(bufferSize_ * 1e6));
    evaluatedUpTo_ = moduleTime_;
    std::lock_guard lock(settingsMutex);
    triggeredParam_->setInt(triggeredFlag_ ? 1 : 0);
    triggeredFlag_ = false;
}

void DAQRecorderImpl::processRecord(TriggerSettings& settings, double clockBase) {
    const int64_t delayTicks = ticksOf(settings.delay, clockBase);
    std::deque<TriggerEvent>& queue = settings.eventQueue;
    // An event is due once its window opened no later than the previous evaluation. With
    // evaluatedUpTo_ at 1000 and a delay of -100 ticks, an event at 1100 is due and one at 1101
    // waits. The search stops at the first that is not, so the queue has to be in time order.
    const auto begun = std::find_if(queue.begin(), queue.end(), [&](const TriggerEvent& event) {
        return event.timeStamp + delayTicks > evaluatedUpTo_;
    });
    auto complete = static_cast<uint64_t>(begun - queue.begin());
    // Drops the oldest due events that would exceed the history anyway: with 4 rows and a history
    // of 10, 50 due events lose the first 10.
    const uint64_t limit = static_cast<uint64_t>(std::max(settings.gridRows, 1)) * historyLength_;
    for (; complete > limit; --complete) {
        queue.pop_front();
    }
    bool firstEvent = true;
    for (; complete > 0; --complete) {
        const TriggerEvent event = queue.front();
        const auto [appended, completed] = processEvent(settings, event, firstEvent, clockBase);
        ++gridRow_;
        queue.pop_front();
        firstEvent = false;
        if (appended) {
            ++settings.chunkCount;
            ++segmentNumber_;
        }
        // A grid is reported complete only by the event after its last row, so recordedCount_ may
        // trail segmentNumber_ but must not pass it.
        if (completed && recordedCount_ < segmentNumber_) {
            ++recordedCount_;
        }
        lastResultTime_ = moduleTime_;
        updateHistory(resultTree_, tickTime(event.timeStamp + delayTicks));
        if (!settings.endless && static_cast<int64_t>(recordedCount_.load()) >= settings.count) {
            // Saved before the finished mark, so that whoever sees the mark finds the file.
            saveToFile();
            setFinished(true);
            // Events still queued stay there; resetRecording removes them at the next start.
            break;
        }
    }
}

// Cuts the window of one event out of each buffered signal. The first result tells whether a new
// segment began, the second whether one was completed; without a grid both happen at once.
std::pair<bool, bool> DAQRecorderImpl::processEvent(const TriggerSettings& settings, const TriggerEvent& event,
                                                    bool firstEvent, double clockBase) {
    const int64_t start = event.timeStamp + ticksOf(settings.delay, clockBase);
    const int64_t end = start + ticksOf(settings.duration, clockBase);
    bool appended = false;
    bool completed = false;
    for (const auto& [path, bufferNode] : bufferTree_) {
        qoNodePtr& resultNode = resultTree_[path];
        if (!resultNode) {
            resultNode = createResultNode(*bufferNode);
        }
        if (settings.gridMode != 0) {
            // The call stands before the || so that it runs for each signal, even after an earlier
            // one has already started a chunk.
            appended = appendGridRow(settings, event, path, *bufferNode, *resultNode, clockBase, completed) ||
                       appended;
        } else {
            gridRow_ = 0;
            const auto trigger = static_cast<uint64_t>(event.timeStamp);
            // With retrigger, later events of the same evaluation may extend the last segment; the
            // first event of an evaluation starts a new one.
            const bool began =
                settings.retrigger && !firstEvent
                    ? resultNode->appendNewDataFrom(bufferNode.get(), tickTime(start), tickTime(end), trigger, true)
                    : resultNode->appendChunkFrom(bufferNode.get(), tickTime(start), tickTime(end), trigger, true);
            // Written only for a chunk that has just begun, so an extended segment keeps the
            // header of its first event.
            if (began) {
                resultNode->setLastChunkExtra(segmentHeader(0, 0, start, segmentNumber_, 1, 1));
            }
            appended = true;
            completed = true;
        }
        if (resultNode->chunkCount() != 0) {
            resultNode->setLastChunkTimestamp(tickTime(evaluatedUpTo_));
        }
    }
    return {appended, completed};
}

// Adds one event as a row of the grid and returns whether that started a new grid. completed is
// shared by the signals of one event: once one of them finds its grid full, those after it roll
// over as well.
bool DAQRecorderImpl::appendGridRow(const TriggerSettings& settings, const TriggerEvent& event,
                                    const std::string& path, const qoNode& bufferNode, qoNode& resultNode,
                                    double clockBase, bool& completed) {
    const auto rows = static_cast<uint32_t>(settings.gridRows);
    const auto cols = static_cast<uint32_t>(settings.gridCols);
    const auto repetitions = static_cast<uint32_t>(settings.gridRepetitions);
    const int64_t step = ticksOf(settings.duration / cols, clockBase);
    // The delay is cut to whole columns so that the trigger falls on a column boundary. For 10
    // columns over 1 s, a delay of -0.25 s gives -2 columns: the grid starts 0.2 s before the
    // trigger, while the header's start keeps the exact 0.25 s.
    const auto delayCols = static_cast<int64_t>(cols * settings.delay / settings.duration);
    const int64_t gridStart = event.timeStamp + delayCols * step;
    const int64_t start = event.timeStamp + ticksOf(settings.delay, clockBase);
    if (awgControl_) {
        // Under AWG control the row number comes from the trigger bits from bit 18 up, not from
        // counting events.
        gridRow_ = event.triggerBits >> 18;
    } else if (bufferNode.chunkCount() == 0) {
        gridRow_ = 0;
    }
    // processRecord raises the row after each event, so after the last row it wraps: row 5 of 5
    // becomes 0.
    if (gridRow_ >= rows) {
        gridRow_ %= rows;
    }
    const auto [state, newState] = gridStates_.try_emplace(path);
    GridCounts& counts = state->second;
    // Full means back at row 0 with the repetitions reached. A grid of 5 rows and 3 repetitions,
    // filled in order, is closed by the 16th event.
    completed = completed || (gridRow_ == 0 && counts.maxCount >= repetitions);
    bool newGrid = newState;
    if (completed) {
        if (bufferNode.chunkCount() != 0 && resultNode.chunkCount() != 0) {
            // The finished grid keeps the window of its newest row, whose trigger its cells carry; this event
            // only begins the next grid.
            const auto* filled = dynamic_cast<const ChunkHeaderSWTrigger*>(resultNode.getLastChunkExtra().get());
            resultNode.setLastChunkExtra(segmentHeader(rows, cols, filled != nullptr ? filled->timeStamp : start,
                                                       segmentNumber_, repetitions, 1));
        }
        // The grid just closed is not counted yet, hence the + 1. When it is the last one wanted,
        // this event starts no further grid; processRecord then counts it and ends the recording.
        if (!settings.endless && static_cast<int64_t>(recordedCount_.load()) + 1 >= settings.count) {
            return false;
        }
        newGrid = true;
    }
    GridWindow window;
    window.start = tickTime(gridStart);
    window.step = static_cast<uint64_t>(std::max<int64_t>(step, 0));
    window.columns = cols;
    window.row = gridRow_;
    window.rows = rows;
    window.trigger = static_cast<uint64_t>(event.timeStamp);
    // Grid modes other than 2 use the next sample, and directions other than 1 and 2 run forward,
    // so an unknown value does not fail.
    window.interpolation = settings.gridMode == 2 ? GridInterpolation::linear : GridInterpolation::next;
    window.direction = settings.gridDirection == 1   ? GridDirection::reverse
                       : settings.gridDirection == 2 ? GridDirection::alternating
                                                     : GridDirection::forward;
    window.average = settings.gridOperation != 0;
    window.newChunk = newGrid;
    const bool started = resultNode.appendWindowFrom(&bufferNode, counts, window);
    if (started) {
        resultNode.setLastChunkExtra(segmentHeader(rows, cols, start, segmentNumber_, repetitions, 0));
    } else if (const auto filled = boost::dynamic_pointer_cast<ChunkHeaderSWTrigger>(resultNode.getLastChunkExtra())) {
        // The cells carry the trigger of the grid's newest row: so does the window start.
        filled->timeStamp = start;
    }
    return started;
}

// Does nothing for an endless recording or without a file name. Failures are reported and not
// passed on, so processRecord still marks the recording finished.
void DAQRecorderImpl::saveToFile() {
    if (endless_ || fileName_.empty()) {
        return;
    }
    // A failed write leaves the results in the module for a read or a later save.
    const auto report = [this](const std::string& details, const std::string& text) {
        QO_LOG(logging::error) << "Trigger module: could not save the recording: " << details;
        std::lock_guard lock(settingsMutex);
        errorParam_->setString(text);
    };
    try {
        saveOwnResults(resultTree_, fileName_);
        // Locked only after the write, so this function does not block parameter access while the
        // file is written. A success clears the reason of an earlier failure.
        std::lock_guard lock(settingsMutex);
        errorParam_->setString("");
    } catch (const QOException& error) {
        report(getExceptionMessage(error), error.what());
    } catch (const std::exception& error) {
        report(error.what(), error.what());
    }
}

// Fills readTree_ for a pending read. A flat read of triggered data gets a copy, and the results
// stay in the module, cut to the history length. Otherwise the results themselves are moved out,
// and resultTree_ is rebuilt from nodes that carry on the last header.
void DAQRecorderImpl::handOverResults() {
    const bool continuous = triggerSettings_.front().type == 0;
    if (!continuous && flatRead()) {
        // The first node stands for all, which relies on the nodes having equal numbers of chunks.
        const uint64_t n = resultTree_.empty() ? 0 : resultTree_.begin()->second->chunkCount();
        resizeHistory(std::min(historyLength_, n));
        readTree_.clear();
        resultTree_.copyFrom(readTree_);
        return;
    }
    readTree_.swap(resultTree_);
    resultTree_.clear();
    for (const auto& [path, node] : readTree_) {
        resultTree_[path] = node->createWithLastHeader();
    }
    const bool anyGrid = std::any_of(triggerSettings_.begin(), triggerSettings_.end(),
                                     [](const TriggerSettings& settings) { return settings.gridMode != 0; });
    // With a grid the nodes keep what createWithLastHeader gave them, since the next rows may
    // belong to a grid already started. Without one nothing carries over, and chunkCount returns
    // to 0 along with the nodes.
    if (continuous || !anyGrid) {
        resizeHistory(0);
    }
}

void DAQRecorderImpl::readSpecifics(DAQNodeTree& tree) {
    requestRead("recorder", [this, &tree] {
        tree.swap(readTree_);
        // After the swap readTree_ holds what the caller's tree contained before, which must not
        // turn up in a later read.
        readTree_.clear();
    });
}

}  // namespace kelvor::impl
