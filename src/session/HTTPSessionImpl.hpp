#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "base/ExceptionSink.hpp"
#include "base/QOBaseImpl.hpp"
#include "base/WebServerProperties.hpp"
#include "daq/DAQConnection.hpp"
#include "dialog/DirMonitor.hpp"
#include "model/Device.hpp"
#include "model/LocalizeMap.hpp"
#include "model/SessionContext.hpp"
#include "model/UIConfig.hpp"
#include "node/NodeTree.hpp"
#include "session/HTMLObjectRoot.hpp"
#include "session/ModuleContainer.hpp"
#include "session/RootParameters.hpp"
#include "session/SessionBuffer.hpp"
#include "session/SessionLimits.hpp"
#include "session/SessionTimers.hpp"
#include "session/StreamNews.hpp"
#include "session/TurnWake.hpp"
#include "session/UnitCalculatorParameters.hpp"
#include "ui/HTMLIdMap.hpp"
#include "ui/ResponseChunk.hpp"

namespace kelvor {
class AsyncMulticastDiscovery;
class CmdParser;
class HTMLPathSubscriptionImpl;
class SignalProps;
}  // namespace kelvor

namespace kelvor::impl {

// "session_" + file-style local time + "_" + the id, a one-character id padded with a "0".
std::string makeSessionName(const std::string& sessionId, const std::string& fileStyleTime);

class HTTPSessionImpl : public QOBaseImpl {
public:
    // How the session stands with its data server: not asked to connect; trying to reach it (the page
    // has no server yet); connected; lost after it was connected (the page is kept, reconnecting).
    enum class ServerLink { notRequested, connecting, connected, lost };

    HTTPSessionImpl(std::shared_ptr<ExceptionSink> sink, const WebServerProperties& settings, std::string id,
                    AsyncMulticastDiscovery* discoveryClient, std::shared_ptr<DirMonitor> sharedDirMonitor);
    ~HTTPSessionImpl() override;

    void onThreadStart() override;
    // Reads the configuration and the texts of the session's pages, off the server's I/O thread; a
    // missing or malformed file raises, and the session is not started.
    void loadConfiguration();
    // Asks the update thread for the first connection to the data server (unless the session dialog
    // chooses one): neither building nor starting a session, nor its first page, waits on a peer.
    void connectAtStart();
    // One turn of the update thread: waits for its time or its data, takes what the data server has sent
    // into a tree of its own without the session lock, then takes the lock to hand the data over.
    void runOnce() override;
    // Also wakes the update thread, so that it ends without finishing its wait. While the session records,
    // the update thread first ends the recording and has its files written, then stops the session itself.
    void stop() override;

    // Wakes the update thread for a turn at full pace (a browser command may have subscribed data).
    void wake();
    // After a command: stops the session when its page unloaded. The caller holds the session lock.
    void endWhenPageClosed();
    ServerLink serverLinkState() const { return serverLink; }
    // Writes the update answer; with frames, rendered images go there as binary frames. The caller holds
    // the session lock.
    void renderXhtmlPage(std::ostream& answer, BinaryFrames* frames);
    // The page's frame (ns): one over its target frame rate. The caller holds the session lock.
    int64_t pageFrame();
    // Owned here so that it lives as long as the thread that may put into it.
    const std::shared_ptr<ExceptionSink> sessionExceptionSink;
    const WebServerProperties properties;
    const std::string sessionId;
    const std::string token;
    AsyncMulticastDiscovery* const discovery;
    // Serialises itself: the update thread polls it while the page's work and the dialog use it. The
    // session lock may be held around it, never taken inside it.
    DAQConnection connection;
    const std::string sessionName;
    SessionSaveSettings saveSettings;
    // The session lock: serialises the commands, polls, uploads and downloads with the update thread's
    // hand-over.
    std::mutex sessionMutex;
    SessionBuffer buffer;
    std::deque<std::shared_ptr<CmdParser>> commandQueue;
    // Under the session lock: news for the page after its last poll (data reached the buffer, or the update
    // thread told the page of the data server), and who waits for the next.
    bool newsSincePoll = false;
    std::function<void()> newDataListener;
    // Under the session lock: whether the data of a turn is news (quiet for a frame after an empty answer).
    StreamNews streamNews;
    SessionDisplaySettings displaySettings;
    std::atomic<int64_t> lastAccess{0};
    // Set once the page unloaded and the session stopped for it.
    std::atomic<bool> closedByPage{false};
    SessionTimers timers;
    // The share of the machine's memory in use (percent), for the recording's memory guard.
    std::function<float()> memoryLoad;
    // Read when the session starts: a missing or malformed configuration stops it. (Shared: its header
    // cannot meet the path subscription's in one file.)
    std::unique_ptr<UIConfig> uiConfig;
    LocalizeMap localisation;
    std::shared_ptr<SignalProps> signalProps;
    std::shared_ptr<Device> device;
    std::unique_ptr<ModuleContainer> modules;
    // Reaches the modules' parameters: built after them, released before them.
    std::unique_ptr<HTMLPathSubscriptionImpl> pathSubscription;
    // The device model's tracked values as session parameters, made anew for each detected device.
    std::shared_ptr<UnitCalculatorParameters> unitParameters;
    // Watches the settings folder for the session dialog; shared by all sessions, null when inotify
    // refused (nothing is watched). Kept until the dialog has released its watch.
    std::shared_ptr<DirMonitor> dirMonitor;
    HTMLIdMap elementIds;
    SuidSource elementSuids;
    // Bound once they are read (`loadConfiguration`), under the session lock.
    SessionRules rules;
    // What the page's elements reach of the services above.
    SessionContext context;
    std::shared_ptr<HTMLObjectRoot> root;

private:
    // Sleeps until a command wakes the thread, the data server sends (looked at one turn interval after
    // the last turn, at once after a command's) or the next duty is due. True when a command woke it.
    bool waitForTurn();
    void scheduleTurn(int64_t when);
    // Active: woken by a command, or data came in the previous turn.
    void pollTurn(int64_t now, bool active);
    // Hands what the buffer holds to the save engine with the recording's end and waits for the files.
    void finishRecording();
    // Tries the data server without the session lock, then hands the connection to the page under it.
    void connectWhenDue(int64_t now);
    void reconnectWhenDue(int64_t now);
    // The next attempt to reach the data server, after a delay that doubles up to the longest.
    void backOff(int64_t now);
    // How long to sleep after this turn: one turn interval while data flow, then doubling up to the longest
    // idle interval; an active turn starts the doubling again.
    int64_t nextIdleSleep(bool active);
    // The wait until the open question to the server is late, so that an idle session shows a stall after
    // the limit however long it would sleep; once it is late, the short recheck; unbounded when no
    // question waits.
    int64_t untilAnswerCheck(bool late) const;
    // Hands news that came in this turn to the poll waiting for it.
    void answerWaitingPoll();
    // Drops the broken connection and tells the user; the thread then tries again now and then.
    void loseConnection(const std::string& reason, int64_t now);
    // Under the session lock: tells the page when the server stops or starts answering again.
    void followAnswers(bool late);
    std::string serverName() const;
    // The machine's memory load, read at most once per interval: every turn would be too often.
    float currentMemoryLoad(int64_t now);
    std::shared_ptr<UnitCalculator> newUnitCalculator();
    // Binds what depends on the detected device: its units, its signal lists and its configuration.
    void followDetectedDevice();
    // Follows what the page's connect and disconnect controls did to the connection.
    void followServerLink(ServerConnectionParameters::ServerLinkEvent event, const std::string& reason);
    // What the page shows once the data server is reached.
    std::string connectedMessage() const;

    // Update thread only.
    DAQNodeTree intake;
    // The wait between turns while data flow (ns): the turn interval, longer while the page's answers show
    // nothing of the data and no recording runs.
    int64_t turnInterval = std::chrono::nanoseconds(session_limits::kTurnInterval).count();
    // The previous turn brought data.
    bool dataFlowing = false;
    // Sleep after the next turn that brings nothing (ns).
    int64_t idleInterval = 0;
    // When the server is next asked for an answer (ns).
    int64_t nextAnswerCheck = 0;
    // Under the session lock: the page shows the server as not answering.
    bool answersLate = false;
    // Set under the session lock. The update thread reads it without the lock to choose its turn, so what a
    // turn found is acted on only while the link is still connected under the lock: the page's controls
    // may have closed it meanwhile.
    std::atomic<ServerLink> serverLink{ServerLink::notRequested};
    // Written by the update thread: a recording is under way; a stop asked for meanwhile waits for its end.
    std::atomic<bool> recordingActive{false};
    std::atomic<bool> finishRecordingFirst{false};
    // The next attempt to reach the data server and the wait before the one after it (ns): the update
    // thread backs off; a connect of the page that failed starts the waits again.
    std::atomic<int64_t> nextReconnect{0};
    std::atomic<int64_t> reconnectDelay{0};
    // Under the session lock: the page has been told that the server is not reached; later attempts fail
    // quietly.
    bool unreachableTold = false;
    float lastMemoryLoad = 0.0F;
    int64_t nextMemoryRead = 0;

    TurnWake turnWake;
    // When the next timed duty is due (ns): written by the update thread and by the page's connect.
    std::atomic<int64_t> nextTurn{0};
    // Update thread only: when the last turn started (ns), whether a command woke it, and whether its poll
    // ran out of time with data still waiting.
    int64_t lastTurnStart = 0;
    bool lastTurnWoken = false;
    bool readBehind = false;
};

}  // namespace kelvor::impl
