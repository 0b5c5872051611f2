#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "client/QOEvent.hpp"
#include "module/DAQBaseImpl.hpp"
#include "module/DAQBwTc.hpp"
#include "module/DemodSweepInfo.hpp"
#include "module/SweepPoints.hpp"
#include "module/SweepResultShare.hpp"
#include "module/SweepSettings.hpp"
#include "module/SweepStatistics.hpp"
#include "node/NodeTree.hpp"

namespace kelvor {

// What the sweep keeps per impedance channel of its instrument.
struct ImpSweepInfo {
    // The channel's current demodulator (and in mode 0 its voltage demodulator) follows the swept oscillator.
    bool active = false;
    // An impedance sample node of this channel is subscribed.
    bool enabled = false;
    double rate = std::numeric_limits<double>::quiet_NaN();
    uint64_t currentDemod = 0;
};

namespace impl {

// The sweep module: steps one instrument node through a grid and records, per point, the statistics of
// every subscribed signal after it settled. The session thread sets parameters, subscribes, executes and
// reads; the module's own thread prepares the sweep, polls its connection and stores the points.
//
// `settingsMutex` guards the parameters, the subscription marks (`demods_`' subscribed, `imps_`' enabled,
// `boxcars_`), `clearHistory_`, `historyLength_`, and the history tree and `share_` while the module is finished
// (a running sweep's history belongs to the module thread; reads of it go through the read hand-over,
// which guards the transfer tree). Everything else belongs to the module thread; `completedPoints_` and
// `pointCount_` are atomic for progress.
class DAQSweeperImpl : public DAQBaseImpl {
public:
    DAQSweeperImpl(ExceptionSink* sink, const ModuleServer& server, const ModuleFolders& folders);
    ~DAQSweeperImpl() override;

    void execute() override;
    void trigger() override {}
    std::pair<bool, bool> checkNewData(uint64_t& lastTimestamp) override;
    void setWaveProperties(DAQNodeTree& tree, const std::string& path,
                           const std::vector<qoWaveProperty>& properties) override;
    void onSubscribe(const std::string& path) override;
    void onUnsubscribe(const std::string& path) override;
    void readSpecifics(DAQNodeTree& tree) override;
    double progress() const override;
    void runOnce() override;

private:
    // Configuration (DAQSweeperSettings.cpp); under settingsMutex.
    bool transferModuleParams();
    void readDeviceLimits();
    bool transferGridNode();
    void limitFrequency(const std::shared_ptr<ModuleParamDouble>& parameter, double& value, const char* which);
    void orderStartAndStop(bool startChanged);
    void checkBandwidthMode(int32_t previousControl);
    std::string expandGridPath() const;

    // Preparation (DAQSweeperExecute.cpp).
    void executeImpl();
    void checkParameters() const;
    void listDemodulators();
    void findActiveDemodulators();
    void findImpedanceChannels(bool& anyLocked);
    void controlBandwidth();
    void readDemodulatorDetails(bool& sincSeen, double& maxRate);
    void readBoxcars(PointPlan& plan);
    void prepareImpedanceRanging(double maxMinSettle);
    void resetLoop();
    void startHistoryEntry();
    double probeMinTimeConstant(const std::string& path);
    void setupAwgSweep();
    bool takesPart(const DemodSweepInfo& demod) const { return demod.subscribed || demod.usedByImpedance; }
    void writeSwept(double value, bool synchronise);

    // The point loop (DAQSweeperLoop.cpp); module thread.
    void applyParamChanges();
    void serveRestart();
    void serveClearHistory();
    void serveTransfer();
    void feedEvent();
    EventStatisticsBase* statisticsFor(const std::string& path);
    bool updateStatsList(const std::string& path);
    void runPointMachine(EventStatisticsBase& statistics);
    void setPoint();
    bool detectSetPoint(const EventStatisticsBase& statistics);
    bool setPointTimedOut();
    bool processAwgTriggers();
    void collect(EventStatisticsBase& statistics);
    // A signal whose samples never count passes the points whose settled time its data has reached: it
    // stores nothing and holds no other signal back, but alone it still carries the sweep on.
    void passSettledPoints(EventStatisticsBase& statistics);
    uint64_t requiredSamples(const EventStatisticsBase& statistics) const;
    uint64_t storedLimit() const;
    void completePoints(uint64_t limit);
    void startPass();
    void endPass();
    void triggerAutoRange();
    void noteEventTime();
    uint64_t estimatedDeviceTime() const;

    // Results (DAQSweeperResults.cpp).
    void storePoint(const std::string& path, uint64_t point, const EventStatisticsBase& statistics);
    void saveToFile();
    // Keeps at most `historyLength_` entries and at most kMaxHistoryBytes.
    void trimHistory(uint64_t keepAtMost);
    uint64_t historyEntriesAllowed() const;
    // The signals the module rewrites whole at each point.
    std::vector<std::string> rewrittenSignals() const;

    SweepParameters params_;
    SweepSettings settings_;
    SweepDeviceLimits limits_;
    // The "gridnode" value last taken over.
    std::string gridNode_;
    bool oscillatorGrid_ = true;
    bool fast_ = false;
    bool limitsTransferred_ = false;
    std::set<std::string> boxcars_;
    DemodSweepInfos demods_;
    std::vector<ImpSweepInfo> imps_;
    bool clearHistory_ = false;
    uint64_t historyLength_ = 100000;

    DAQNodeTree history_;
    DAQNodeTree transfer_;
    // Flat reads: what the reader holds of history_.
    SweepResultShare share_;

    // The sweep as prepared.
    SweepPoints points_;
    std::vector<uint64_t> visitOrder_;
    std::vector<int64_t> setTimes_;
    std::vector<int64_t> settledTimes_;
    std::vector<uint8_t> done_;
    std::optional<HwTimeConstant> timeConstants_;
    uint64_t sweptOscillator_ = 0;
    int32_t order_ = 1;
    double settlingFactor_ = 5.0;
    double pointOverhead_ = 0.0;
    double totalTime_ = 0.0;
    double remainingTime_ = std::numeric_limits<double>::quiet_NaN();
    // Settling and averaging of every point, and of the points completed in this pass, seconds; with the
    // start of the pass they give the overhead per point the remaining time is estimated with.
    double busyTotal_ = 0.0;
    double busyDone_ = 0.0;
    std::chrono::steady_clock::time_point passStart_;
    bool autoRangeOne_ = false;
    bool autoRangeAny_ = false;
    bool modeOne_ = false;
    bool anyImpedance_ = false;
    double slowestRate_ = 0.0;

    // The point loop.
    std::map<std::string, EventStatisticsPtr> statistics_;
    std::unique_ptr<QOEvent> event_;
    std::string eventPath_;
    int32_t runState_ = 0;
    uint64_t currentPoint_ = 0;
    std::atomic<uint64_t> completedPoints_{0};
    std::atomic<uint64_t> pointCount_{0};
    uint64_t timedPoints_ = 0;
    uint64_t loopCounter_ = 0;
    double lastSetValue_ = 0.0;
    double expectedValue_ = 0.0;
    bool reportedFlag_ = false;
    double lastTimeconstant_ = std::numeric_limits<double>::quiet_NaN();
    bool sincOn_ = false;
    uint64_t latestDemodTime_ = 0;
    uint32_t lastTriggerBits_ = 0;
    uint64_t lastTriggerTime_ = 0;
    std::chrono::steady_clock::time_point nextSuppressTime_;
    std::atomic<uint64_t> lastCompletedTime_{0};
    // When the newest time stamp arrived: the device time of a write is estimated from it.
    uint64_t newestTimestamp_ = 0;
    std::chrono::steady_clock::time_point newestTimestampArrival_;
    std::chrono::steady_clock::time_point setWall_;
    uint64_t setEstimate_ = 0;
};

}  // namespace impl
}  // namespace kelvor
