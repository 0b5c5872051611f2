#pragma once

#include <atomic>
#include <chrono>
#include <exception>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "module/DAQBaseImpl.hpp"
#include "module/DAQTrigger.hpp"
#include "module/TriggerSettings.hpp"
#include "node/GridCounts.hpp"
#include "node/NodeTree.hpp"

namespace kelvor {

struct QOEvent;

namespace impl {

// The trigger module's work. Its thread buffers the last two buffer periods of every subscribed signal,
// runs the software trigger over the trigger signal, and once per buffer period cuts the windows around
// the new trigger events into the result tree (one chunk per segment and signal, or one grid).
//
// The base's `settingsMutex` guards the parameter objects, `finished` changes by `execute` and the idle
// poll (the session's subscribe uses the same connection). The trees, the trigger settings
// and objects, the grid states and the counters belong to the module thread, except `recordedCount_`,
// `lastResultTime_` and `forceTrigger_`, which the session reads or sets without a lock. `readTree_` is
// guarded by the read hand-over.
class DAQRecorderImpl : public DAQBaseImpl {
public:
    using SteadyTime = std::chrono::steady_clock::time_point;

    DAQRecorderImpl(ExceptionSink* sink, const ModuleServer& server, const ModuleFolders& folders,
                    double bufferSize, uint32_t flags);

    void execute() override;
    void trigger() override { forceTrigger_ = true; }
    std::pair<bool, bool> checkNewData(uint64_t& lastTimestamp) override;
    void setWaveProperties(DAQNodeTree& tree, const std::string& path,
                           const std::vector<qoWaveProperty>& properties) override;
    void readSpecifics(DAQNodeTree& tree) override;
    double progress() const override;
    void runOnce() override;

private:
    // Parameter transfer at the start of a turn, under `settingsMutex`.
    void transferParams();
    void transferTriggerParams(TriggerSettings& settings, const TriggerParams& params);
    // Raises when a trigger node or path does not resolve; then nothing is taken.
    void transferTriggerNodeSettings();
    // A setting that cannot be used: logged and shown in "error"; the setting in force stays.
    void refuseSetting(const std::string& reason);
    // Under `settingsMutex`.
    void resetRecording();
    void resizeHistory(uint64_t n);
    void detectDeviceFamily();

    // A turn that failed ends the recording, not the thread: the results stay and "error" says why.
    void stopOnError(const std::exception& error);
    void idleTurn();
    void runningTurn();
    void takeIn(const QOEvent& event);
    // False when the node cannot hold this value type (the path is then ignored).
    bool addNode(const std::string& path, uint32_t valueType, bool appendNow);
    qoNodePtr createResultNode(const qoNode& bufferNode) const;
    void advanceModuleTime(qoNode& node);
    void detect(const std::string& path, uint32_t valueType);
    void takeFoundLevel(TriggerSettings& settings, qoTrigger& trigger);
    void queueForcedTrigger();

    // Once per buffer period.
    void evaluate(SteadyTime now);
    void publishLowpassTraces();
    double evaluationClockBase();
    void processRecord(TriggerSettings& settings, double clockBase);
    // Cuts one event's window out of every buffered signal; returns (appended, completed).
    std::pair<bool, bool> processEvent(const TriggerSettings& settings, const TriggerEvent& event,
                                       bool firstEvent, double clockBase);
    bool appendGridRow(const TriggerSettings& settings, const TriggerEvent& event, const std::string& path,
                       const qoNode& bufferNode, qoNode& resultNode, double clockBase, bool& completed);
    // Writes the results when a counted recording ended; a failure is reported in "error", the thread
    // goes on.
    void saveToFile();
    // The read hand-over: takes the results away, or copies them when the read keeps them ("flat").
    void handOverResults();

    std::string lowpassPath(const TriggerSettings& settings) const;

    std::unique_ptr<QOEvent> pollEvent_;
    double bufferSize_;
    DAQNodeTree bufferTree_;
    DAQNodeTree resultTree_;
    DAQNodeTree readTree_;
    std::map<std::string, std::shared_ptr<qoTrigger>> triggerObjects_;
    std::map<std::string, GridCounts> gridStates_;
    // Paths whose events no node can hold: warned about once, then dropped.
    std::set<std::string> ignoredPaths_;
    uint32_t flags_;
    int32_t deviceFamily_ = 1;
    SteadyTime lastEvaluation_;
    SteadyTime nextEvaluation_;
    std::atomic<bool> forceTrigger_{false};
    bool aligned_ = false;
    int64_t moduleTime_ = 1;
    int64_t evaluatedUpTo_ = 1;
    std::atomic<int64_t> lastResultTime_{0};
    uint64_t segmentNumber_ = 0;
    std::atomic<uint64_t> recordedCount_{0};
    uint64_t gridRow_ = 0;
    bool triggeredFlag_ = false;
    bool awgControl_ = false;
    bool endless_ = false;
    bool clearHistory_ = false;
    uint64_t historyLength_ = 100000;
    std::string device_;
    std::string fileName_;
    std::vector<TriggerSettings> triggerSettings_;
    std::vector<TriggerParams> triggerParams_;

    std::shared_ptr<ModuleParamDouble> bufferSizeParam_;
    std::shared_ptr<ModuleParamInt> flagsParam_;
    std::shared_ptr<ModuleParamString> deviceParam_;
    std::shared_ptr<ModuleParamInt> clearHistoryParam_;
    std::shared_ptr<ModuleParamInt> historyLengthParam_;
    std::shared_ptr<ModuleParamString> directoryParam_;
    std::shared_ptr<ModuleParamString> fileNameParam_;
    std::shared_ptr<ModuleParamInt> fileFormatParam_;
    std::shared_ptr<ModuleParamInt> endlessParam_;
    std::shared_ptr<ModuleParamInt> triggeredParam_;
    std::shared_ptr<ModuleParamInt> forceTriggerParam_;
    std::shared_ptr<ModuleParamInt> awgControlParam_;
    std::shared_ptr<ModuleParamString> errorParam_;
};

}  // namespace impl
}  // namespace kelvor
