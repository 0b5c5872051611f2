#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/QOBaseImpl.hpp"
#include "daq/DAQConnection.hpp"
#include "module/FileFormatProperties.hpp"
#include "module/ModuleHandOver.hpp"
#include "module/ModuleParam.hpp"
#include "node/NodeTree.hpp"

namespace kelvor {

struct qoWaveProperty;

// Where a module reaches its data server: each module opens a connection of its own, which writes its
// calls into the session's API command log when one is given.
struct ModuleServer {
    std::string host;
    uint16_t port = 0;
    int32_t apiLevel = 0;
    std::shared_ptr<CommandLogFile> commandLog = {};
};

// Where a module saves: below directory/sessionFolder (no sub-folder for an empty session folder).
struct ModuleFolders {
    std::string directory;
    std::string sessionFolder;
};

namespace impl {

// The implementation base of every measurement module. The session thread calls the operations below
// through the module's handle; the module's own thread runs `runOnce` and serves the hand-overs at the
// start of its turns. Lock order: the restart hand-over's mutex before `settingsMutex`.
//
// `settingsMutex` guards the parameter values, the derived module's working settings, `subscribedPaths_`,
// `wildcardSubscriptions_`, `directoryChanged_`, `fileFormat_`, `finishRequested_` and the settings marks
// (`settingsChanged_`, `settingsRequests_`, `settingsTaken_`); each hand-over guards its own exchange.
// `wakeMutex_`, a leaf taken after any other lock, guards `wakePending_`; `correctionsMutex_`, a leaf as
// well, guards `corrections_`; `lossMutex_`, a leaf too, guards `connectionLoss_`.
// `params_` is filled in the constructor and not changed afterwards.
class DAQBaseImpl : public QOBaseImpl {
public:
    // Connects the module's connection; its error leaves the constructor.
    DAQBaseImpl(std::string moduleName, ExceptionSink* sink, const ModuleServer& server,
                ModuleFolders folders, QOPriority priority);
    ~DAQBaseImpl() override;

    virtual void registerParams() {}
    virtual void execute() = 0;
    virtual void trigger() = 0;
    // (new data, results reset); the caller's time stamp is updated in place.
    virtual std::pair<bool, bool> checkNewData(uint64_t& lastTimestamp) = 0;
    virtual void setWaveProperties(DAQNodeTree& tree, const std::string& path,
                                   const std::vector<qoWaveProperty>& properties) = 0;
    virtual void onSubscribe(const std::string& /*path*/) {}
    virtual void onUnsubscribe(const std::string& /*path*/) {}
    // The module's half of `read`.
    virtual void readSpecifics(DAQNodeTree& tree) = 0;
    virtual double progress() const { return 0.0; }
    // Why the module's connection to the data server is down while it waits to connect again, or nothing.
    std::string connectionLoss() const;

    // Sets the priority the module was made with; time-critical falls back to normal (logged once).
    void onThreadStart() override;
    // Asks the module thread to stop and wakes it from an idle wait.
    void stop() override;
    // How often the module thread has waited for work: an idle module turns only when asked something.
    uint64_t idleTurns() const { return idleTurns_; }

    // Stops the current measurement: the module thread acknowledges at its next turn.
    void finish();
    bool finished() const { return finished_; }
    void set(const std::string& path, const std::string& value);
    void set(const std::string& path, double value);
    void set(const std::string& path, int64_t value);
    void get(const std::string& path, DAQNodeTree& tree);
    void subscribe(const std::string& path);
    void unsubscribe(const std::string& path);
    void read(DAQNodeTree& tree, bool flat);
    // Writes the results the module thread hands over under `saveAs` as it stands; raises on any failure
    // to write, and with the reason on a name that is not one plain name.
    void save(const std::string& saveAs, const FileFormatProperties& properties);

    // The corrections the module made since the last call, oldest first.
    std::vector<ParameterCorrection> takeCorrections();

    // base/[Norvale/]Velmar/program[/sub]: "/data" and "/settings" are used without the company folder.
    static std::string defaultDirectory(const std::string& programFolder, const std::string& baseFolder,
                                        const std::string& subFolder);
    // Set the hand-over time-out before the module thread starts (tests).
    void setHandshakeTimeout(double seconds) { handshakeTimeout_ = seconds; }

protected:
    void addParam(const ModuleParamPtr& parameter);
    void addDeprecatedParam(const ModuleParamPtr& parameter);
    std::pair<bool, bool> checkNewData(uint64_t& lastTimestamp, uint64_t resultTimestamp);
    void setWavePropertiesImpl(DAQNodeTree& tree, const std::string& path,
                               const std::vector<qoWaveProperty>& properties);
    // Adds a "/history" node with one entry per result chunk (the newest stamped with the time).
    static void updateHistory(DAQNodeTree& tree, uint64_t timestamp);
    // For the subscription hooks, which run under `settingsMutex`.
    void subscribeNode(const std::string& path);
    void unsubscribeNode(const std::string& path);

    // Module thread, at the start of a turn: acknowledges a finish request.
    void serveFinishRequest();
    // Module thread, with a corrected value written back: logs the reason as a warning and keeps it for
    // the session (the oldest go once kMaxPendingCorrections wait).
    void reportCorrection(const ModuleParamBase& parameter, std::string reason);
    // Module thread, under `settingsMutex`: a new name in `parameter` takes effect in `inForce` only when
    // it is one plain name or empty (an empty name saves nothing); any other shows `inForce` again, and
    // the reason is reported. True when `inForce` changed.
    bool takeSaveName(ModuleParamString& parameter, std::string& inForce);
    // Module thread: when parameters changed, runs `copy` under `settingsMutex` and acknowledges.
    template <typename Copy>
    bool takeSettings(Copy copy) {
        std::lock_guard lock(settingsMutex);
        if (!settingsChanged_) {
            return false;
        }
        copy();
        settingsChanged_ = false;
        settingsTaken_ = settingsRequests_;
        if (settingsHandshake_) {
            settingsUpdateCondition_.notify_all();
        }
        return true;
    }
    // Module thread: writes results under "fileformat" after a measurement of its own; raises on any
    // failure to write, and on a name that is not one plain name.
    void saveOwnResults(const DAQNodeTree& results, const std::string& saveAs);
    // Module thread: hands a copy of its results over to a waiting save.
    bool serveSaveRequest(const DAQNodeTree& results);
    // Session side of a module's read: runs `take` once the module thread answered; false when that thread
    // has ended (logged, not waited for); raises after the time-out.
    template <typename Take>
    bool requestRead(const std::string& what, Take take) {
        std::unique_lock lock(read_.mutex());
        wakeModuleThread();
        const HandOverOutcome outcome =
            read_.request(lock, handshakeTimeout_, [this] { return threadEnded(); });
        if (outcome == HandOverOutcome::done) {
            take();
            return true;
        }
        reportFailedRead(outcome, what);
        return false;
    }
    // Module thread: when a read waits, runs `give` under the read hand-over's lock.
    template <typename Give>
    bool serveReadRequest(Give give) {
        return read_.serve(give);
    }
    // Session side of a restart; raises the module thread's restart error in the caller's thread.
    void requestRestart();
    // Module thread: restarts under the restart and settings locks; an error is kept for the caller.
    template <typename Restart>
    bool serveRestartRequest(Restart restart) {
        return restart_.serve([this, &restart] {
            std::lock_guard lock(settingsMutex);
            try {
                restart();
            } catch (...) {
                restartError_ = std::current_exception();
            }
        });
    }

    // Module thread, when a turn found nothing to do: sleeps until the session asks something (a setting,
    // execute, a subscription, a read, a save, a finish) or the module is stopped; the cap bounds a missed
    // wake.
    static constexpr std::chrono::milliseconds kIdleWakeCap{1000};
    void waitForWork(std::chrono::milliseconds cap = kIdleWakeCap);
    // Ends the module thread's idle wait (its next wait returns at once when none runs now).
    void wakeModuleThread();

    // Clears the finished mark (execute) or sets it (module thread).
    void setFinished(bool value) { finished_ = value; }
    void markHistoryCleared() { historyCleared_ = true; }
    void useSettingsHandshake() { settingsHandshake_ = true; }
    bool flatRead() const { return flat_; }
    // Under settingsMutex.
    void setDirectory(const std::string& directory);
    const std::string& directory() const { return directory_; }
    const std::string& sessionFolder() const { return sessionFolder_; }
    void setFileFormat(int32_t format) { fileFormat_ = format; }
    bool threadEnded() const { return isFinished(); }
    // Connects again after the data server went away.
    void ensureConnected();
    // Module thread: polls the module's connection. A connection that failed is dropped and connected again
    // (its subscriptions with it) at most once per reconnect interval; until then the poll brings nothing.
    void pollServer(QOEvent& event, int64_t timeoutMs);
    // Module thread: a call that failed because the data server went away is dropped like a failed poll;
    // the thread goes on with its settings and results and connects again.
    bool outlives(const QOException& error) override;
    // Whether a session set a parameter since the module thread last acknowledged; read without a lock, so
    // that a connection's cancel callback may ask it.
    bool parametersSetSinceAcknowledged() const { return parametersSet_; }
    // The same mark as an interrupt flag that a long computation polls; a stop of the module thread raises it.
    const std::atomic<bool>& parametersSetMark() const { return parametersSet_; }
    void acknowledgeParameterSets() { parametersSet_ = false; }
    // Whether the connection carries a data subscription, which an idle module still has to drain. Under
    // settingsMutex.
    bool subscribedToData() const { return !subscribedPaths_.empty() || !wildcardSubscriptions_.empty(); }


    DAQConnection connection;
    mutable std::mutex settingsMutex;

private:
    void dropConnection(const QOException& error);
    void setConnectionLoss(std::string reason);
    // Connects a dropped connection when its attempt is due, else waits up to waitMs; true when connected.
    bool reconnectWhenDue(int64_t waitMs);
    bool addressesModule(const std::string& path) const;
    // Switches the subscribed mark of the parameters the module path names.
    void markParameters(const std::string& path, bool subscribed);
    // The parameter's stored name ("/start" for "sweep/start"); raises unless the path begins with the
    // module's name.
    std::string relativePath(const std::string& path) const;
    ModuleParamBase& parameterAt(const std::string& path, const std::string& relative) const;
    template <typename Value>
    void setNumber(const std::string& path, Value value);
    void waitForSettingsUpdate(std::unique_lock<std::mutex>& lock);
    // Logs an ended thread; raises "Timeout during read." after a time-out.
    static void reportFailedRead(HandOverOutcome outcome, const std::string& what);
    // The save folder (made when it changed) and the format in force.
    std::pair<std::string, int32_t> saveDirectory();
    uint64_t scanFileCounter(const std::string& saveName) const;
    // Raises with the reason on a name that is not one plain name.
    static void requirePlainSaveName(const std::string& saveAs);
    // Format 0 stands for the module's format. Under the save hand-over's mutex.
    void writeTree(const DAQNodeTree& tree, const std::string& saveAs, int32_t format);
    void saveToFormat(const DAQNodeTree& tree, const std::string& basePath, int32_t format,
                      const std::string& saveName);

    const QOPriority priority_;
    double handshakeTimeout_ = 8.0;
    // Module thread only: when a lost connection is tried again.
    std::chrono::steady_clock::time_point nextReconnect_{};
    std::map<std::string, ModuleParamPtr> params_;
    // Moved by every change and subscribe of a parameter (ModuleParamBase::countEventsIn).
    const std::shared_ptr<std::atomic<uint64_t>> parameterEvents_ = std::make_shared<std::atomic<uint64_t>>(0);
    static constexpr uint64_t kNoQuietLook = std::numeric_limits<uint64_t>::max();
    // The event count at which checkNewData last found no parameter changed; atomic since the caller's
    // thread may differ from one call to the next.
    std::atomic<uint64_t> quietAtEvents_{kNoQuietLook};
    std::atomic<bool> finished_{true};
    std::atomic<bool> historyCleared_{false};
    std::atomic<bool> flat_{false};
    std::atomic<bool> parametersSet_{false};
    bool finishRequested_ = false;
    bool settingsHandshake_ = false;
    bool settingsChanged_ = false;
    // Sets counted since construction, and how many of them the module thread had when it last took the
    // settings over. A set waits for its own count: a take-over that no set waited for (the sets made
    // before the thread ran, a wait that timed out) then never answers a later set.
    uint64_t settingsRequests_ = 0;
    uint64_t settingsTaken_ = 0;
    std::condition_variable finishCondition_;
    std::condition_variable settingsUpdateCondition_;
    std::set<std::string> subscribedPaths_;
    std::set<std::string> wildcardSubscriptions_;
    std::string directory_;
    const std::string sessionFolder_;
    bool directoryChanged_ = true;
    int32_t fileFormat_ = 0;

    ModuleHandOver read_;
    // Guarded by the save hand-over's mutex, which a save holds for its whole length.
    ModuleHandOver save_;
    DAQNodeTree saveTree_;
    std::string csvDelimiter_ = ";";
    std::string locale_;
    uint64_t fileCounter_ = 0;
    uint64_t saveCount_ = 0;
    ModuleHandOver restart_;
    std::exception_ptr restartError_;

    // A session takes them at each of its passes; a module that no session reads keeps only the newest.
    static constexpr std::size_t kMaxPendingCorrections = 16;
    std::mutex correctionsMutex_;
    mutable std::mutex lossMutex_;
    std::string connectionLoss_;
    std::vector<ParameterCorrection> corrections_;

    std::mutex wakeMutex_;
    std::condition_variable wakeCondition_;
    bool wakePending_ = false;
    std::atomic<uint64_t> idleTurns_{0};
};

}  // namespace impl
}  // namespace kelvor
