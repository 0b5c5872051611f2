/*
 * Runs the part that measurement modules share: a data server connection, named parameters, and
 * the exchange between the session thread and the module thread. A session call changes state
 * under `settingsMutex`, wakes the module thread and, where it needs an answer, waits with a
 * time-out until that thread serves the request at its next turn. An idle module thread sleeps in
 * `waitForWork` until such a wake. Failed polls and calls drop the connection, and later turns try
 * to connect again at intervals while settings and results stay in place.
 */
#include "module/DAQBaseImpl.hpp"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <thread>
#include <utility>

#include "base/Exception.hpp"
#include "base/Folders.hpp"
#include "base/Logging.hpp"
#include "base/QOFolder.hpp"
#include "client/QOAPIException.hpp"
#include "module/ModuleWildcard.hpp"
#include "node/Data.hpp"

namespace kelvor::impl {

namespace {

// How often a module tries a data server that went away.
constexpr std::chrono::seconds kModuleReconnectInterval{1};
// How long a module turn that failed for want of a connection waits before the next turn.
constexpr std::chrono::milliseconds kModuleReconnectWait{100};
// The longest idle wait: every request wakes the thread, this only bounds a wake that went astray.

QOAPIVersion_enum apiLevelOf(int32_t level) {
    // Level 0, the default of `ModuleServer`, becomes level 1; other levels pass through as they
    // are.
    return static_cast<QOAPIVersion_enum>(level == 0 ? 1 : level);
}

std::string initialDirectory(const std::string& directory) {
    // An empty directory gives, below the documents folder, Norvale/Velmar/WebServer; a given one
    // is used unchanged.
    return directory.empty()
               ? DAQBaseImpl::defaultDirectory("WebServer", QOFolder::getQOFolder(QOFolder::DOCUMENTS), "")
               : directory;
}

}  // namespace

DAQBaseImpl::DAQBaseImpl(std::string moduleName, ExceptionSink* sink, const ModuleServer& server,
                         ModuleFolders folders, QOPriority priority)
    : QOBaseImpl(std::move(moduleName), sink),
      connection(server.host, server.port, apiLevelOf(server.apiLevel)),
      priority_(priority),
      directory_(initialDirectory(folders.directory)),
      sessionFolder_(std::move(folders.sessionFolder)) {
    // Attached before the connect below, so that the log is in place from the first call on.
    if (server.commandLog) {
        connection.shareCommandLog(server.commandLog);
    }
    // An error here leaves the constructor, and the destructor of this class then does not run:
    // there is no subscription to undo yet.
    connection.connect();
}

DAQBaseImpl::~DAQBaseImpl() {
    // Two separate try blocks: a failed unsubscribe must not skip the stop below, and an exception
    // leaving a destructor would end the program.
    try {
        if (connection.isConnected()) {
            connection.unsubscribe("*");
        }
    } catch (const QOException&) {
        QO_LOG(logging::error) << "Could not unsubscribe.";
    }
    try {
        // Named with its class: the base's stop runs here, without the mark and the wake that
        // `DAQBaseImpl::stop` adds.
        QOBaseImpl::stop();
    } catch (...) {
        QO_LOG(logging::error) << name << ": ~DAQBaseImpl destructor did throw.";
    }
}

void DAQBaseImpl::ensureConnected() {
    if (!connection.isConnected()) {
        connection.connect();
    }
}

void DAQBaseImpl::pollServer(QOEvent& event, int64_t timeoutMs) {
    // Emptied before anything can return, so that a caller handling the event after a skipped poll
    // finds no data in it.
    event.valueType = QO_VALUE_TYPE_NONE;
    event.count = 0;
    if (!reconnectWhenDue(timeoutMs)) {
        return;
    }
    try {
        connection.pollEvent(&event, timeoutMs);
    } catch (const QOException& error) {
        dropConnection(error);
        // Emptied again, since the failed poll may have filled part of the event before it raised.
        event.valueType = QO_VALUE_TYPE_NONE;
        event.count = 0;
    }
}

// May block the module thread for up to `waitMs`, but does not raise a `QOException`: a failed
// attempt just sets the time of the next one.
bool DAQBaseImpl::reconnectWhenDue(int64_t waitMs) {
    if (connection.connectRequested()) {
        return true;
    }
    const auto now = std::chrono::steady_clock::now();
    if (now < nextReconnect_) {
        // Sleeps for the shorter of the two times: with waitMs = 100 and 400 ms to go it sleeps
        // 100 ms, with 30 ms to go it sleeps 30 ms. Returning at once instead would let a polling
        // thread spin while the server is away.
        std::this_thread::sleep_for(std::min(
            std::chrono::milliseconds(waitMs),
            std::chrono::duration_cast<std::chrono::milliseconds>(nextReconnect_ - now)));
        return false;
    }
    try {
        connection.connect();
        QO_LOG(logging::info) << name << ": reconnected to the data server " << connection.host() << ":"
                              << connection.port();
        // An empty reason means connected again; `connectionLoss` reports it to the session.
        setConnectionLoss({});
        return true;
    } catch (const QOException& error) {
        // Counted from the start of the attempt, not its end: an attempt that itself took a second
        // or longer leaves the next one due at once.
        nextReconnect_ = now + kModuleReconnectInterval;
        QO_LOG(logging::debug) << name << ": data server still unreachable: " << error.getMessage();
        return false;
    }
}

void DAQBaseImpl::dropConnection(const QOException& error) {
    // The module keeps its settings and results, and gets its data again once the server is back.
    QO_LOG(logging::warning) << name << ": connection to the data server lost: " << error.getMessage();
    connection.disconnect();
    // The first attempt comes one interval after the loss, not in the same turn.
    nextReconnect_ = std::chrono::steady_clock::now() + kModuleReconnectInterval;
    setConnectionLoss(error.getMessage());
}

void DAQBaseImpl::setConnectionLoss(std::string reason) {
    // The reason is written by the module thread and read through `connectionLoss`, which returns
    // a copy, so no reference outlives the lock.
    std::lock_guard lock(lossMutex_);
    connectionLoss_ = std::move(reason);
}

std::string DAQBaseImpl::connectionLoss() const {
    std::lock_guard lock(lossMutex_);
    return connectionLoss_;
}

// True tells the caller that the error came from a lost connection and has been dealt with here;
// false leaves any other error to the caller.
bool DAQBaseImpl::outlives(const QOException& error) {
    // An error counts as a loss when the connection is already down, or when its type is a
    // time-out, a connection error or an I/O error, even if the connection still reports itself as
    // connected.
    const bool lost = !connection.isConnected() || dynamic_cast<const QOAPITimeoutException*>(&error) != nullptr ||
                      dynamic_cast<const QOAPIConnectionException*>(&error) != nullptr ||
                      dynamic_cast<const QOIOException*>(&error) != nullptr;
    if (!lost) {
        return false;
    }
    // The first error after a loss drops the connection; further ones come here while it is
    // already dropped and must not push the next attempt back again.
    if (connection.connectRequested()) {
        dropConnection(error);
    } else {
        // Not connected since the loss: wait for the next attempt rather than fail the turns at full pace.
        reconnectWhenDue(kModuleReconnectWait.count());
    }
    return true;
}

std::string DAQBaseImpl::defaultDirectory(const std::string& programFolder, const std::string& baseFolder,
                                          const std::string& subFolder) {
    std::string folder = baseFolder;
    // An exact comparison: "/data" with "WebServer" gives /data/Velmar/WebServer, while "/home/x"
    // gives /home/x/Norvale/Velmar/WebServer. "/data/" with a trailing slash counts as an ordinary
    // base.
    if (baseFolder != "/data" && baseFolder != "/settings") {
        folder = joinPath(folder, "Norvale");
    }
    folder = joinPath(joinPath(folder, "Velmar"), programFolder);
    return subFolder.empty() ? folder : joinPath(folder, subFolder);
}

void DAQBaseImpl::onThreadStart() {
    if (priority_ == TIME_CRITICAL) {
        try {
            setPriorityOfCurrentThread(TIME_CRITICAL);
            return;
        } catch (const QOException&) {
            // Static, so the warning comes once per process, however many modules fall back.
            static std::once_flag logged;
            std::call_once(logged, [] {
                QO_LOG(logging::warning) << "Time-critical thread priority needs privileges on this system: "
                                            "measurement modules run at normal priority.";
            });
        }
    }
    // Reached after a refused time-critical request and for every other configured priority.
    setThreadPriority(NORMAL);
}

void DAQBaseImpl::stop() {
    QOBaseImpl::stop();
    // A long computation (an auto-tune) polls only the mark: it ends too, or a session's end waits for it.
    parametersSet_ = true;
    // Without the wake an idle thread could sleep on until its cap has passed.
    wakeModuleThread();
}

void DAQBaseImpl::waitForWork(std::chrono::milliseconds cap) {
    ++idleTurns_;
    std::unique_lock lock(wakeMutex_);
    // A wake that came before the wait is still marked in `wakePending_`, so the wait returns at
    // once. Several wakes before one wait merge into a single turn, which therefore has to look at
    // every kind of request.
    wakeCondition_.wait_for(lock, cap, [this] { return wakePending_ || !isRunning(); });
    wakePending_ = false;
}

void DAQBaseImpl::wakeModuleThread() {
    {
        // The mark changes under the mutex: set without it, it could fall between the waiter's
        // check and its sleep, and the notification would be lost.
        std::lock_guard lock(wakeMutex_);
        wakePending_ = true;
    }
    wakeCondition_.notify_all();
}

void DAQBaseImpl::addParam(const ModuleParamPtr& parameter) {
    // The counter is attached before the subscribe, so that the subscribe is counted as well. A
    // second parameter of the same name would replace the first in the map.
    parameter->countEventsIn(parameterEvents_);
    parameter->subscribe();
    params_[parameter->getName()] = parameter;
}

void DAQBaseImpl::addDeprecatedParam(const ModuleParamPtr& parameter) {
    parameter->markDeprecated();
    addParam(parameter);
}

bool DAQBaseImpl::addressesModule(const std::string& path) const {
    // A path shorter than the name compares unequal, so the `substr` calls that follow a
    // successful check stay in range.
    return path.compare(0, name.size(), name) == 0;
}

std::string DAQBaseImpl::relativePath(const std::string& path) const {
    if (!addressesModule(path)) {
        BOOST_THROW_EXCEPTION(
            QOAPIException("The path \"" + path + "\" does not address the module \"" + name + "\""));
    }
    return path.substr(name.size());
}

ModuleParamBase& DAQBaseImpl::parameterAt(const std::string& path, const std::string& relative) const {
    // An exact look-up without wildcards, so a set addresses one parameter. It needs no lock, as
    // the map stays unchanged after construction.
    const auto found = params_.find(relative);
    if (found == params_.end()) {
        BOOST_THROW_EXCEPTION(QOAPIException("Path " + path + " not found."));
    }
    return *found->second;
}

void DAQBaseImpl::set(const std::string& path, const std::string& value) {
    ModuleParamBase& parameter = parameterAt(path, relativePath(path));
    std::unique_lock lock(settingsMutex);
    auto* text = dynamic_cast<ModuleParamString*>(&parameter);
    // Checked before the marks below change, so a refused set neither counts as a request nor
    // wakes the module thread.
    if (text == nullptr) {
        BOOST_THROW_EXCEPTION(QOAPIException("Path " + path + " is not a string parameter."));
    }
    text->setString(value);
    settingsChanged_ = true;
    // Gives this set its own number, which `waitForSettingsUpdate` waits for; the lock is held
    // from here until that wait, so no other set can slip in between.
    ++settingsRequests_;
    parametersSet_ = true;
    wakeModuleThread();
    waitForSettingsUpdate(lock);
}

template <typename Value>
void DAQBaseImpl::setNumber(const std::string& path, Value value) {
    ModuleParamBase& parameter = parameterAt(path, relativePath(path));
    std::unique_lock lock(settingsMutex);
    // Numeric sets of both types come through here; the steps after the change match those of the
    // string set and have to stay in step with it.
    parameter.warnIfDeprecated();
    parameter.set(value);
    settingsChanged_ = true;
    ++settingsRequests_;
    parametersSet_ = true;
    wakeModuleThread();
    waitForSettingsUpdate(lock);
}

void DAQBaseImpl::set(const std::string& path, double value) {
    // No parameter means "not a number": a NaN start would move the stop, an infinite length ends up cast
    // to an integer.
    if (!std::isfinite(value)) {
        BOOST_THROW_EXCEPTION(QOAPIException("The value of " + path + " must be a finite number."));
    }
    setNumber(path, value);
}

void DAQBaseImpl::set(const std::string& path, int64_t value) {
    setNumber(path, value);
}

void DAQBaseImpl::waitForSettingsUpdate(std::unique_lock<std::mutex>& lock) {
    // Without the handshake, or with no thread left to answer, the set returns at once; the value
    // stays marked as changed for the next `takeSettings`.
    if (!settingsHandshake_ || threadEnded()) {
        return;
    }
    const uint64_t request = settingsRequests_;
    // `takeSettings` needs `settingsMutex` to answer, so the wait must give the lock up meanwhile.
    // The test is >= because one take-over can answer several sets: with requests 4 and 5 pending
    // it moves `settingsTaken_` to 5 and both waits end.
    const HandOverOutcome outcome = waitForHandOver(
        lock, settingsUpdateCondition_, handshakeTimeout_, [this, request] { return settingsTaken_ >= request; },
        [this] { return threadEnded(); });
    if (outcome == HandOverOutcome::threadEnded) {
        QO_LOG(logging::warning) << "Thread exited during transfer lock of settings update.";
    } else if (outcome == HandOverOutcome::timedOut) {
        // The new value is not rolled back: it stays stored and marked, and a later turn of the
        // module thread still takes it.
        BOOST_THROW_EXCEPTION(QOAPIException("Settings update timed out"));
    }
}

void DAQBaseImpl::get(const std::string& path, DAQNodeTree& tree) {
    // Raises on a path of another module before the tree is cleared, so the caller's tree is then
    // untouched.
    const std::string relative = relativePath(path);
    std::lock_guard lock(settingsMutex);
    tree.clear();
    if (hasWildcard(relative)) {
        const boost::regex expression = wildcardToRegex(relative);
        for (const auto& [stored, parameter] : params_) {
            if (matchesWildcard(expression, stored)) {
                tree[stored] = parameter->toNode();
            }
        }
    } else if (const auto found = params_.find(relative); found != params_.end()) {
        // Keys are the stored names, without the module's name. An unknown name leaves the tree
        // empty and raises nothing, unlike a set.
        tree[relative] = found->second->toNode();
    }
}

void DAQBaseImpl::markParameters(const std::string& path, bool subscribed) {
    // Cut without a check: both callers have tested the path with `addressesModule` first.
    const std::string relative = path.substr(name.size());
    const char* logText = subscribed ? "Module: subscribed to " : "Module: unsubscribed to ";
    const auto mark = [subscribed](ModuleParamBase& parameter) {
        subscribed ? parameter.subscribe() : parameter.unsubscribe();
    };
    if (hasWildcard(relative)) {
        const boost::regex expression = wildcardToRegex(relative);
        for (const auto& [stored, parameter] : params_) {
            if (matchesWildcard(expression, stored)) {
                mark(*parameter);
                QO_LOG(logging::debug) << logText << stored;
            }
        }
    } else if (const auto found = params_.find(relative); found != params_.end()) {
        mark(*found->second);
        QO_LOG(logging::debug) << logText << path;
    }
}

void DAQBaseImpl::subscribe(const std::string& path) {
    // The module's own parameters just switch a mark, which is allowed during a recording too; the
    // refusal below concerns data paths.
    if (addressesModule(path)) {
        markParameters(path, true);
        return;
    }
    if (!finished_) {
        BOOST_THROW_EXCEPTION(QOAPIException("Subscribing during a running recording is not supported."));
    }
    {
        std::lock_guard lock(settingsMutex);
        // Subscribed before it is recorded: if the connection raises, the sets do not list a path
        // that brings no data.
        connection.subscribe(path);
        if (hasWildcard(path)) {
            wildcardSubscriptions_.insert(path);
        } else {
            subscribedPaths_.insert(path);
        }
        onSubscribe(path);
    }
    // An idle module thread has to start draining the data that now arrives.
    wakeModuleThread();
}

void DAQBaseImpl::unsubscribe(const std::string& path) {
    if (addressesModule(path)) {
        markParameters(path, false);
        return;
    }
    if (!finished_) {
        BOOST_THROW_EXCEPTION(QOAPIException("Unsubscribing during a running recording is not supported."));
    }
    std::lock_guard lock(settingsMutex);
    // A path that is neither recorded nor a wildcard causes no call to the connection, yet the
    // hook below still runs.
    if (subscribedPaths_.erase(path) != 0) {
        connection.unsubscribe(path);
    } else if (hasWildcard(path)) {
        connection.unsubscribe(path);
        const boost::regex expression = wildcardToRegex(path);
        const auto matches = [&expression](const std::string& known) { return matchesWildcard(expression, known); };
        // One wildcard also removes the individually subscribed paths it matches, so that
        // `subscribedToData` does not go on reporting them.
        std::erase_if(subscribedPaths_, matches);
        std::erase_if(wildcardSubscriptions_, matches);
    }
    onUnsubscribe(path);
}

void DAQBaseImpl::subscribeNode(const std::string& path) {
    // Repeated calls for one path reach the connection once. No lock is taken here: the hooks run
    // with `settingsMutex` held, and locking it again in the same thread would deadlock.
    if (subscribedPaths_.count(path) == 0) {
        connection.subscribe(path);
        subscribedPaths_.insert(path);
    }
}

void DAQBaseImpl::unsubscribeNode(const std::string& path) {
    if (subscribedPaths_.count(path) != 0) {
        connection.unsubscribe(path);
        subscribedPaths_.erase(path);
    }
}

void DAQBaseImpl::read(DAQNodeTree& tree, bool flat) {
    // Stored first, because the module's half of the read may ask for it through `flatRead`.
    flat_ = flat;
    // Called before `settingsMutex` is taken: a module that waits in `requestRead` needs its
    // thread to finish a turn, and `serveFinishRequest` and `takeSettings` lock that mutex.
    // Holding it here would run the read into its time-out.
    readSpecifics(tree);
    std::lock_guard lock(settingsMutex);
    for (const auto& [stored, parameter] : params_) {
        parameter->writeToTree(tree);
    }
}

void DAQBaseImpl::reportCorrection(const ModuleParamBase& parameter, std::string reason) {
    QO_LOG(logging::warning) << reason;
    std::lock_guard lock(correctionsMutex_);
    // Makes room before adding, so at most 16 corrections wait; the 17th pushes out the oldest.
    if (corrections_.size() >= kMaxPendingCorrections) {
        corrections_.erase(corrections_.begin());
    }
    corrections_.push_back({parameter.getName(), std::move(reason)});
}

std::vector<ParameterCorrection> DAQBaseImpl::takeCorrections() {
    std::lock_guard lock(correctionsMutex_);
    // Emptied under the same lock that reads it, so a correction reported meanwhile goes to the
    // next call and none is handed out twice.
    return std::exchange(corrections_, {});
}

void DAQBaseImpl::finish() {
    std::unique_lock lock(settingsMutex);
    // With no measurement running there is nothing to wait for, even if the module thread has not
    // started.
    if (finished_) {
        return;
    }
    finishRequested_ = true;
    wakeModuleThread();
    const HandOverOutcome outcome = waitForHandOver(
        lock, finishCondition_, handshakeTimeout_, [this] { return finished_.load(); },
        [this] { return threadEnded(); });
    // Withdrawn after a time-out as well: a request left standing would end the next measurement
    // at its first turn.
    finishRequested_ = false;
    // An ended thread raises here just like a time-out, whereas the settings wait only logs it.
    if (outcome != HandOverOutcome::done) {
        BOOST_THROW_EXCEPTION(QOAPIException("Could not stop the module thread."));
    }
}

void DAQBaseImpl::serveFinishRequest() {
    std::lock_guard lock(settingsMutex);
    if (finishRequested_) {
        // Set under the mutex that the waiting `finish` uses, so the change cannot slip between
        // its check and its sleep.
        finished_ = true;
        finishCondition_.notify_one();
    }
}

std::pair<bool, bool> DAQBaseImpl::checkNewData(uint64_t& lastTimestamp, uint64_t resultTimestamp) {
    // The exchange consumes the mark, so one clearing is reported as a reset to one call. The time
    // stamp does not go back here: 100 with a result at 80 stays 100.
    if (historyCleared_.exchange(false)) {
        lastTimestamp = std::max(lastTimestamp, resultTimestamp);
        return {true, true};
    }
    if (resultTimestamp > lastTimestamp) {
        lastTimestamp = resultTimestamp;
        if (finished_) {
            QO_LOG(logging::debug) << "Measurement finished. Timestamp change.";
        }
        return {true, false};
    }
    // Follows the result backwards too: from 100 with a result at 80 it becomes 80, and a later
    // result at 90 then counts as new.
    lastTimestamp = resultTimestamp;
    // Taken before the look: a change made meanwhile moves the count past it.
    const uint64_t events = parameterEvents_->load();
    // No parameter event since the last look that found nothing, so the walk over the parameters
    // and its lock are spared.
    if (events == quietAtEvents_) {
        return {false, false};
    }
    bool changed = false;
    {
        std::lock_guard lock(settingsMutex);
        for (const auto& [stored, parameter] : params_) {
            // Changes of parameters that are not subscribed do not count as new data.
            changed = changed || (parameter->isSubscribed() && parameter->changedSinceRead());
        }
    }
    // Only "nothing changed" is kept: a read clears a change without moving the count.
    quietAtEvents_ = changed ? kNoQuietLook : events;
    return {changed, false};
}

void DAQBaseImpl::setWavePropertiesImpl(DAQNodeTree& tree, const std::string& path,
                                        const std::vector<qoWaveProperty>& properties) {
    const std::size_t slash = path.rfind('/');
    // Just the last part of the path is the key, with its slash: "sweep/history" looks up
    // "/history".
    const std::string key = slash == std::string::npos ? path : path.substr(slash);
    const auto found = tree.find(key);
    if (found == tree.end() || !found->second) {
        BOOST_THROW_EXCEPTION(QOAPIException("Path " + path + " not found."));
    }
    std::lock_guard lock(settingsMutex);
    auto* waves = dynamic_cast<qoData<qoWaveProperty>*>(found->second.get());
    // A node of another type is left alone without an error, unlike a missing node, which raises
    // above.
    if (waves == nullptr) {
        return;
    }
    for (const qoWaveProperty& property : properties) {
        bool replaced = false;
        for (const auto& chunk : waves->chunks) {
            // The last entry of each chunk is the one compared. The first chunk with the same id
            // has that entry replaced as a whole and ends the search; an id without a match is
            // just logged.
            if (!chunk->data.empty() && chunk->data.back().id == property.id) {
                chunk->data.back() = property;
                replaced = true;
                break;
            }
        }
        if (!replaced) {
            QO_LOG(logging::debug) << "Wave property with id = " << property.id << " not found";
        }
    }
}

void DAQBaseImpl::updateHistory(DAQNodeTree& tree, uint64_t timestamp) {
    const uint64_t count = tree.firstChunkCount();
    // The index operator adds an empty pointer when the node is missing, which the next lines
    // fill.
    qoNodePtr& history = tree["/history"];
    if (!history) {
        history.reset(new qoData<qoWaveProperty>(1));
        history->setFlag(true);
    }
    history->resizeChunks(count);
    auto& waves = static_cast<qoData<qoWaveProperty>&>(*history);
    // An entry already in the newest chunk stays as it is, so repeated calls for the same chunk do
    // not add to it or change its time.
    if (count == 0 || waves.chunks.empty() || !waves.chunks.back()->data.empty()) {
        return;
    }
    waves.chunks.back()->data.push_back(qoWaveProperty{timestamp, "", timestamp, 1, 0, 0});
    waves.setLastTimestamp(timestamp);
}

bool DAQBaseImpl::serveSaveRequest(const DAQNodeTree& results) {
    return save_.serve([this, &results] {
        // Cleared first, so that nodes of an earlier save do not reach this one. The copy lets the
        // module thread go on changing its results while the file is written.
        saveTree_.clear();
        results.copyFrom(saveTree_);
    });
}

void DAQBaseImpl::reportFailedRead(HandOverOutcome outcome, const std::string& what) {
    // The outcome is not `done` here; an ended thread is logged and makes `requestRead` return
    // false, anything else is a time-out.
    if (outcome == HandOverOutcome::threadEnded) {
        QO_LOG(logging::warning) << "Thread exited during transfer lock of " << what << ".";
        return;
    }
    BOOST_THROW_EXCEPTION(QOAPIException("Timeout during read."));
}

void DAQBaseImpl::requestRestart() {
    // Held across the wake, so that the woken thread cannot serve the hand-over before the request
    // below is placed.
    std::unique_lock lock(restart_.mutex());
    wakeModuleThread();
    const HandOverOutcome outcome =
        restart_.request(lock, handshakeTimeout_, [this] { return threadEnded(); });
    if (outcome == HandOverOutcome::threadEnded) {
        QO_LOG(logging::warning) << "Thread exited during transfer lock of restart.";
        return;
    }
    if (outcome == HandOverOutcome::timedOut) {
        BOOST_THROW_EXCEPTION(QOAPIException("Timeout during restart."));
    }
    // The error was caught in the module thread by `serveRestartRequest`. Taking it out while
    // rethrowing keeps the next restart from raising it again.
    if (restartError_) {
        std::rethrow_exception(std::exchange(restartError_, nullptr));
    }
}

void DAQBaseImpl::setDirectory(const std::string& directory) {
    // Setting the same folder again does not raise the mark, so the next save has no folder to
    // make. An empty name is stored as it is, without the default the constructor applies.
    if (directory != directory_) {
        directory_ = directory;
        directoryChanged_ = true;
    }
}

}  // namespace kelvor::impl
