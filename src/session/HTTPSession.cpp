#include "session/HTTPSession.hpp"

#include <boost/exception/diagnostic_information.hpp>
#include <boost/property_tree/exceptions.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <sstream>
#include <utility>

#include "base/Clock.hpp"
#include "base/Exception.hpp"
#include "base/Logging.hpp"
#include "base/RandomToken.hpp"
#include "base/TimeStamp.hpp"
#include "base/HTTPUpload.hpp"
#include "client/ConnectionState.hpp"
#include "client/QOAPIException.hpp"
#include "daq/AnswerLimits.hpp"
#include "model/CmdParser.hpp"
#include "model/HTMLPathSubscription.hpp"
#include "session/HTTPSessionImpl.hpp"
#include "session/MemoryLoad.hpp"
#include "session/RecordingParameters.hpp"
#include "session/SessionDialogSetup.hpp"
#include "session/SessionLimits.hpp"
#include "session/UpdateAnswer.hpp"
#include "ui/HTMLPathSubscriptionImpl.hpp"

namespace kelvor {

namespace {

constexpr const char* separatorLine = "**********************************************";

void logSessionError(const char* prefix, const std::string& diagnostics) {
    QO_LOG(logging::error) << separatorLine;
    QO_LOG(logging::error) << prefix << diagnostics;
    QO_LOG(logging::error) << separatorLine;
}

}  // namespace

namespace impl {

std::string makeSessionName(const std::string& sessionId, const std::string& fileStyleTime) {
    return "session_" + fileStyleTime + "_" + (sessionId.size() == 1 ? "0" + sessionId : sessionId);
}

HTTPSessionImpl::HTTPSessionImpl(std::shared_ptr<ExceptionSink> sink, const WebServerProperties& settings,
                                 std::string id, AsyncMulticastDiscovery* discoveryClient,
                                 std::shared_ptr<DirMonitor> sharedDirMonitor)
    : QOBaseImpl("HTTPSession", sink.get()),
      sessionExceptionSink(std::move(sink)),
      properties(settings),
      sessionId(std::move(id)),
      token(newSecretToken()),
      discovery(discoveryClient),
      connection(settings.serverIp, settings.serverPort, static_cast<QOAPIVersion_enum>(settings.apiLevel)),
      sessionName(makeSessionName(sessionId, formatLocalTimeNow(true))),
      saveSettings(nanosecondsSinceEpoch(Clock().now())),
      buffer(saveSettings),
      timers(nanosecondsSinceEpoch(Clock().now())),
      memoryLoad(machineMemoryLoad),
      device(std::make_shared<Device>()),
      modules(std::make_unique<ModuleContainer>(sessionExceptionSink.get(), &connection, this,
                                                properties.dataPath, sessionName, properties.settingPath)),
      // A refused instrument write reaches the user as every message of the session does.
      pathSubscription(std::make_unique<HTMLPathSubscriptionImpl>(
          OptionalService<DAQConnection>(&connection),
          [this](const std::string& message) { root->showMessage(message); },
          OptionalService<ModuleDirectory>(modules.get()))),
      dirMonitor(std::move(sharedDirMonitor)),
      context{{elementIds,
               *pathSubscription,
               elementSuids,
               localisation,
               commandQueue,
               rules,
               {properties, displaySettings}},
              {connection, *device, buffer.polled()},
              {OptionalService<DirMonitor>(dirMonitor.get()),
               OptionalService<AsyncMulticastDiscovery>(discovery),
               OptionalService<FolderWatch>(dirMonitor.get())}} {
    RootParameters::SessionServices services{properties,
                                             OptionalService<DAQConnection>(&connection),
                                             *device,
                                             OptionalService<ModuleContainer>(modules.get()),
                                             *sessionExceptionSink,
                                             displaySettings,
                                             saveSettings,
                                             {}};
    services.events.newUnitCalculator = [this] { return newUnitCalculator(); };
    services.events.deviceDetected = [this] { followDetectedDevice(); };
    services.events.serverLinkChanged = [this](ServerConnectionParameters::ServerLinkEvent event,
                                               const std::string& reason) {
        followServerLink(event, reason);
    };
    // The update pass visits the followers of the nodes that data came for, which the tree keeps.
    buffer.polled().keepFilledPaths();
    root = std::make_shared<HTMLObjectRoot>(context, sessionId, token, std::move(services));
    root->registerId();
    root->init();
    // Opens the session's logs with the first update.
    root->parameters().values().set("/local/sessionid", sessionId);
    // The plot math's netlink address carries it; never logged.
    root->parameters().values().set("/local/sessiontoken", token);
}

void HTTPSessionImpl::followServerLink(ServerConnectionParameters::ServerLinkEvent event,
                                       const std::string& reason) {
    using Event = ServerConnectionParameters::ServerLinkEvent;
    const int64_t now = nanosecondsSinceEpoch(Clock().now());
    newsSincePoll = true;
    switch (event) {
        case Event::connected:
            serverLink = ServerLink::connected;
            unreachableTold = false;
            root->setDataServerReached(true);
            // Replaces "Connecting to the data server ..." or the last failure on the page.
            root->showMessage(connectedMessage());
            scheduleTurn(now);
            break;
        case Event::failed: {
            // The update thread keeps trying the selected server, and hands it to the page once reached.
            serverLink = ServerLink::connecting;
            unreachableTold = true;
            const int64_t delay = std::chrono::nanoseconds(session_limits::kFirstReconnectDelay).count();
            reconnectDelay = delay;
            nextReconnect = now + delay;
            scheduleTurn(now + delay);
            root->setDataServerReached(false);
            root->showMessage(reason);
            break;
        }
        case Event::disconnected:
            serverLink = ServerLink::notRequested;
            // A later connection starts on time: the closed one's late answers are nobody's news.
            answersLate = false;
            root->setDataServerNotConnected();
            break;
    }
    wake();
}

void HTTPSessionImpl::connectAtStart() {
    if (properties.discovery) {
        QO_LOG(logging::debug) << "Discovery based session dialog enabled, not connecting server yet";
        // The page opens with the dialog choosing: only then does it list what discovery finds.
        std::lock_guard lock(sessionMutex);
        root->setDataServerNotConnected();
        pathSubscription->set("/local/seshdialog/show", int64_t{1});
        return;
    }
    // The update thread's first turn connects; it keeps trying when that fails.
    std::lock_guard lock(sessionMutex);
    root->setDataServerConnecting();
    root->showMessage("Connecting to the data server " + connection.host() + ":" +
                      std::to_string(connection.port()) + "...");
    serverLink = ServerLink::connecting;
}

HTTPSessionImpl::~HTTPSessionImpl() {
    QO_LOG(logging::debug) << "HTTPSessionImpl: Disconnecting ...";
    connection.disconnect();
    QO_LOG(logging::debug) << "HTTPSessionImpl: Disconnect successful.";
}

void HTTPSessionImpl::onThreadStart() {
    setThreadPriority(NORMAL);
}

void HTTPSessionImpl::stop() {
    if (recordingActive && isRunning() && !isFinished()) {
        finishRecordingFirst = true;
        wake();
        return;
    }
    QOBaseImpl::stop();
    wake();
}

void HTTPSessionImpl::finishRecording() {
    std::lock_guard lock(sessionMutex);
    QO_LOG(logging::status) << "Session " << sessionId
                            << ": the recording ends with the session, at time stamp "
                            << connection.lastTimestamp();
    if (buffer.finishRecording(connection.lastTimestamp(), nanosecondsSinceEpoch(Clock().now()), *root) &&
        !root->parameters().recording().waitUntilWritten(session_limits::kRecordingFinishLimit)) {
        QO_LOG(logging::error) << "Session " << sessionId
                               << ": the recording was not completely written before the session ended.";
    }
    recordingActive = false;
}

void HTTPSessionImpl::wake() {
    turnWake.wake();
}

void HTTPSessionImpl::endWhenPageClosed() {
    if (!root->pageClosed() || closedByPage) {
        return;
    }
    QO_LOG(logging::info) << "Closing session " << sessionId << ": its page was unloaded.";
    closedByPage = true;
    stop();
}

void HTTPSessionImpl::scheduleTurn(int64_t when) {
    nextTurn = when;
}

bool HTTPSessionImpl::waitForTurn() {
    const ServerLink link = serverLink;
    // Nothing to poll without a server: sleep until a command or the stop.
    const int64_t deadline = link == ServerLink::notRequested ? std::numeric_limits<int64_t>::max() : nextTurn.load();
    const int socket = link == ServerLink::connected ? connection.receiveHandle() : -1;
    // Data that come while a stream flows wait for the turn interval, so that a stream's blocks are taken
    // together; the reply to a command is taken as soon as it comes. A thread that fell behind the stream
    // (a starved machine) reads on at once: paced, it would never catch up, and the data server drops
    // what a lagging client leaves.
    const int64_t watchFrom = lastTurnWoken || readBehind ? 0 : lastTurnStart + turnInterval;
    return turnWake.wait(socket, watchFrom, deadline) == TurnWake::Cause::woken;
}

void HTTPSessionImpl::runOnce() {
    const bool woken = waitForTurn();
    lastTurnWoken = woken;
    if (finishRecordingFirst) {
        finishRecording();
        QOBaseImpl::stop();
        return;
    }
    if (!isRunning()) {
        return;
    }
    try {
        const int64_t now = nanosecondsSinceEpoch(Clock().now());
        lastTurnStart = now;
        switch (serverLink.load()) {
            case ServerLink::connecting:
                connectWhenDue(now);
                break;
            case ServerLink::connected:
                pollTurn(now, woken || dataFlowing);
                break;
            case ServerLink::lost:
                reconnectWhenDue(now);
                break;
            case ServerLink::notRequested:
                break;
        }
    } catch (const QOException& error) {
        QO_LOG(logging::error) << getExceptionMessage(error);
        stop();
    }
    answerWaitingPoll();
}

void HTTPSessionImpl::answerWaitingPoll() {
    std::function<void()> waitingPoll;
    {
        std::lock_guard lock(sessionMutex);
        if (newsSincePoll) {
            waitingPoll = std::exchange(newDataListener, nullptr);
        }
    }
    if (waitingPoll) {
        waitingPoll();
    }
}

void HTTPSessionImpl::pollTurn(int64_t now, bool active) {
    // This thread is the connection's only poller: nothing moves the time stamp between here and the poll.
    const uint64_t dataTimeStamp = connection.lastTimestamp();
    std::string failure;
    try {
        if (!connection.isConnected()) {
            BOOST_THROW_EXCEPTION(QOException("The connection was closed."));
        }
        // Takes what has come and never waits: the thread sleeps on the socket between turns.
        connection.poll(session_limits::kPollRecordingSeconds, ConnectionState::kArrivedOnly, intake, 0, 1);
        readBehind = !connection.readToTheEnd();
        if (now >= nextAnswerCheck) {
            // Asked after the poll, which has taken the answer to the last question: a server that is alive
            // always has one open, and the next turns look at it.
            connection.askForAnswer();
            nextAnswerCheck = now + std::chrono::nanoseconds(session_limits::kAnswerCheckInterval).count();
        }
    } catch (const std::exception& error) {
        failure = error.what();
    }
    const int64_t pollTime = connection.lastPollTime();
    if (!failure.empty()) {
        loseConnection(failure, now);
        return;
    }
    dataFlowing = !intake.empty();
    const bool late = connection.unansweredByServer() > kLateAnswerLimit;
    int64_t heldNews = StreamNews::kNone;
    {
        std::lock_guard lock(sessionMutex);
        if (serverLink != ServerLink::connected) {
            // The page's own controls have disconnected meanwhile: the closed connection answers nothing late.
            intake.clear();
            dataFlowing = false;
            return;
        }
        followAnswers(late);
        const bool streaming = root->streaming();
        if (buffer.updateStreamingState(streaming, dataTimeStamp, now)) {
            QO_LOG(logging::status) << "Session " << sessionId
                                    << (streaming ? ": recording from " : ": recording until ")
                                    << "time stamp " << dataTimeStamp;
        }
        // The memory guard stops a recording only: a page that records nothing never reads the load.
        buffer.checkBuffer(pollTime, streaming, *root, streaming ? currentMemoryLoad(now) : 0.0F);
        buffer.takeOver(intake, streaming);
        recordingActive = buffer.recording();
        newsSincePoll = streamNews.turn(dataFlowing, now) || newsSincePoll;
        heldNews = streamNews.heldUntil();
        const int64_t busyInterval = std::chrono::nanoseconds(session_limits::kTurnInterval).count();
        turnInterval = streaming ? busyInterval
                                 : std::max(busyInterval, pageFrame() / session_limits::kTurnsPerFrame);
    }
    scheduleTurn(std::min(now + std::min(nextIdleSleep(active), untilAnswerCheck(late)), heldNews));
}

int64_t HTTPSessionImpl::untilAnswerCheck(bool late) const {
    using std::chrono::nanoseconds;
    if (late) {
        return nanoseconds(session_limits::kLateAnswerRecheck).count();
    }
    const nanoseconds unanswered = connection.unansweredFor();
    if (unanswered == nanoseconds(0)) {
        return std::numeric_limits<int64_t>::max();
    }
    // Past the limit without proof (data still waiting to be read) the next turns look again.
    return nanoseconds(std::max(nanoseconds(kLateAnswerLimit) - unanswered, nanoseconds(0)) +
                       session_limits::kTurnInterval)
        .count();
}

int64_t HTTPSessionImpl::nextIdleSleep(bool active) {
    using std::chrono::nanoseconds;
    if (dataFlowing) {
        idleInterval = 0;
        return turnInterval;
    }
    const int64_t first = nanoseconds(session_limits::kFirstIdleInterval).count();
    const int64_t longest = nanoseconds(session_limits::kLongestIdleInterval).count();
    idleInterval = active ? first : std::min(std::max(2 * idleInterval, first), longest);
    return idleInterval;
}

float HTTPSessionImpl::currentMemoryLoad(int64_t now) {
    if (now >= nextMemoryRead) {
        lastMemoryLoad = memoryLoad();
        nextMemoryRead = now + std::chrono::nanoseconds(session_limits::kMemoryLoadInterval).count();
    }
    return lastMemoryLoad;
}

void HTTPSessionImpl::followAnswers(bool late) {
    if (late == answersLate) {
        return;
    }
    answersLate = late;
    newsSincePoll = true;
    const std::string server = serverName();
    if (late) {
        const auto limit = std::chrono::duration_cast<std::chrono::seconds>(kLateAnswerLimit);
        QO_LOG(logging::warning) << "Session " << sessionId << ": the data server " << server
                                 << " does not answer.";
        root->setDataServerNotAnswering();
        root->showMessage("The data server " + server + " does not answer: a reply is more than " +
                          std::to_string(limit.count()) + " s late.");
    } else {
        QO_LOG(logging::info) << "Session " << sessionId << ": the data server " << server
                              << " answers again.";
        root->setDataServerReached(true);
        root->showMessage("The data server " + server + " answers again.");
    }
}

std::string HTTPSessionImpl::serverName() const {
    return connection.host() + ":" + std::to_string(connection.port());
}

void HTTPSessionImpl::loseConnection(const std::string& reason, int64_t now) {
    std::lock_guard lock(sessionMutex);
    if (serverLink != ServerLink::connected) {
        // The page's own controls closed it meanwhile: nothing was lost, and no reconnect is wanted.
        return;
    }
    connection.disconnect();
    intake.clear();
    serverLink = ServerLink::lost;
    dataFlowing = false;
    reconnectDelay = std::chrono::nanoseconds(session_limits::kFirstReconnectDelay).count();
    nextReconnect = now + reconnectDelay;
    scheduleTurn(nextReconnect);
    const std::string server = serverName();
    QO_LOG(logging::warning) << "Session " << sessionId << ": connection to the data server " << server
                             << " lost: " << reason;
    answersLate = false;
    newsSincePoll = true;
    root->setDataServerReached(false);
    root->showMessage("The connection to the data server " + server + " was lost (" + reason +
                      "). Reconnecting...");
}

void HTTPSessionImpl::backOff(int64_t now) {
    using std::chrono::nanoseconds;
    const int64_t delay =
        std::clamp(2 * reconnectDelay.load(), nanoseconds(session_limits::kFirstReconnectDelay).count(),
                   nanoseconds(session_limits::kLongestReconnectDelay).count());
    reconnectDelay = delay;
    nextReconnect = now + delay;
    scheduleTurn(now + delay);
}

void HTTPSessionImpl::connectWhenDue(int64_t now) {
    if (now < nextReconnect) {
        scheduleTurn(nextReconnect);
        return;
    }
    std::string failure;
    try {
        connection.connect();
    } catch (const QOException& error) {
        failure = error.getMessage();
    }
    std::lock_guard lock(sessionMutex);
    if (serverLink != ServerLink::connecting) {
        // The page's own controls have connected or disconnected meanwhile.
        return;
    }
    if (failure.empty()) {
        // The connection is open to the selected server, so the page takes it as it is.
        root->connectServer();
        return;
    }
    if (!unreachableTold) {
        // Also starts the waits between the next attempts.
        root->parameters().connection().serverUnreachable(failure);
    } else {
        backOff(now);
        QO_LOG(logging::debug) << "Session " << sessionId << ": data server still unreachable: " << failure;
    }
}

void HTTPSessionImpl::reconnectWhenDue(int64_t now) {
    if (now < nextReconnect) {
        scheduleTurn(nextReconnect);
        return;
    }
    try {
        connection.connect();
    } catch (const QOException& error) {
        backOff(now);
        QO_LOG(logging::debug) << "Session " << sessionId
                               << ": data server still unreachable: " << error.getMessage();
        return;
    }
    std::lock_guard lock(sessionMutex);
    if (serverLink != ServerLink::lost) {
        // The page's own controls have connected or disconnected meanwhile; a disconnect holds.
        if (serverLink == ServerLink::notRequested) {
            connection.disconnect();
        }
        return;
    }
    serverLink = ServerLink::connected;
    scheduleTurn(now);
    QO_LOG(logging::info) << "Session " << sessionId << ": reconnected to the data server " << connection.host()
                          << ":" << connection.port();
    newsSincePoll = true;
    root->setDataServerReached(true);
    root->serverReached();
    root->showMessage(connectedMessage());
}

std::string HTTPSessionImpl::connectedMessage() const {
    return "Connected to the data server " + serverName() + ".";
}

int64_t HTTPSessionImpl::pageFrame() {
    // Read before its callback has put a refused rate right, the page's value may lie outside the range.
    const double chosen = root->parameters().logs().targetFrameRate();
    const double rate = std::isnan(chosen) ? session_limits::kDefaultTargetFrameRate
                                           : std::clamp(chosen, session_limits::kMinTargetFrameRate,
                                                        session_limits::kMaxTargetFrameRate);
    return static_cast<int64_t>(1e9 / rate);
}

void HTTPSessionImpl::renderXhtmlPage(std::ostream& answer, BinaryFrames* frames) {
    // Writes of the page and of code reach their callbacks here.
    pathSubscription->update(buffer.polled());
    root->checkModulesFinished();
    root->renderUpdate(answer, frames, timers.performanceFigures());
}

}  // namespace impl

HTTPSession::HTTPSession(const WebServerProperties* properties, const std::string& sessionId,
                         AsyncMulticastDiscovery* discovery, std::shared_ptr<DirMonitor> dirMonitor)
    : QOBase(std::make_shared<impl::HTTPSessionImpl>(std::make_shared<ExceptionSink>(), *properties,
                                                     sessionId, discovery, std::move(dirMonitor))) {}

HTTPSession::~HTTPSession() {
    impl->stop();
}

impl::HTTPSessionImpl& HTTPSession::implementation() const {
    return static_cast<impl::HTTPSessionImpl&>(*impl);
}

void HTTPSession::start() {
    session().loadConfiguration();
    session().connectAtStart();
    QOBase::start();
}

void HTTPSession::onThreadStart() {
    impl->onThreadStart();
}

void HTTPSession::runOnce() {
    impl->runOnce();
}

void HTTPSession::init(std::stringstream& page, const std::string& /*uiName*/) {
    try {
        std::lock_guard lock(session().sessionMutex);
        session().root->renderIndexHtml();
        page << session().root->indexHtml();
    } catch (const DORUZOSessionException&) {
        throw;
    } catch (const QOException& error) {
        BOOST_THROW_EXCEPTION(DORUZOSessionException(error));
    } catch (const boost::property_tree::ptree_error& error) {
        BOOST_THROW_EXCEPTION(
            DORUZOSessionException(std::string("The index page could not be read: ") + error.what()));
    }
}

void HTTPSession::runCommand(const std::string& command) {
    try {
        std::lock_guard lock(session().sessionMutex);
        session().root->link(command);
        session().endWhenPageClosed();
    } catch (const DORUZOSessionException&) {
        throw;
    } catch (const QOAPIException&) {
        // The command named what does not exist (a path, an element): the page's fault, not the session's.
        throw;
    } catch (const QOException& error) {
        // A command that cannot be applied (a value its element refuses) leaves the session as it was.
        QO_LOG(logging::warning) << "Refused command " << command << ": " << error.getMessage();
        BOOST_THROW_EXCEPTION(QOAPIException(error.getMessage()));
    }
    session().wake();
}

std::string HTTPSession::pollUpdates(BinaryOutput& binary, const std::string& commandBatch) {
    impl::HTTPSessionImpl& s = session();
    std::string updates;
    bool wakeUpdateThread = false;
    try {
        // Before the lock, so that the log shows how long a poll waits for it. The log belongs to the
        // session's lane, which runs this poll; the update thread never writes it.
        s.root->logPerformance(2, 0, s.timers.performanceFigures(), commandBatch);
        std::lock_guard lock(s.sessionMutex);
        s.root->logPerformance(3, 0, s.timers.performanceFigures(), "");
        const uint64_t instrumentMark = s.pathSubscription->instrumentChangeMark();
        s.root->runBatch(commandBatch);
        s.endWhenPageClosed();
        // Only a batch that reached the instrument or a module has work for the update thread.
        wakeUpdateThread = s.pathSubscription->instrumentChangeMark() != instrumentMark;
        s.newsSincePoll = false;
        // Built aside, so that a failure leaves no cut answer; what was not sent stays for the next one.
        std::ostringstream answer;
        BinaryFrames frames;
        s.renderXhtmlPage(answer, binary ? &frames : nullptr);
        updates = std::move(answer).str();
        const int64_t now = nanosecondsSinceEpoch(Clock().now());
        if (wakeUpdateThread) {
            s.streamNews.wrote(now, s.pageFrame());
        }
        // A page that shows the data again takes them at the full pace at once.
        wakeUpdateThread =
            s.streamNews.answered(frames.empty() && isEmptyUpdateText(updates), now, s.pageFrame()) ||
            wakeUpdateThread;
        if (binary) {
            std::move(frames.begin(), frames.end(), std::back_inserter(*binary));
        }
        s.buffer.clientFetched();
        s.root->logPerformance(4, 0, s.timers.performanceFigures(), "");
    } catch (const DORUZOSessionException& error) {
        logSessionError("Error: ", boost::diagnostic_information(error));
        throw;
    } catch (const QOException& error) {
        logSessionError("Error: ", boost::diagnostic_information(error));
        BOOST_THROW_EXCEPTION(DORUZOSessionException(error));
    } catch (const std::exception&) {
        logSessionError("Unknown exception: ", boost::current_exception_diagnostic_information());
        // A failure after the page was rendered keeps the rendered answer: its frames are already given.
        if (updates.empty()) {
            updates = std::string(kUpdateAnswerHead) + kUpdateAnswerTail;
        }
    }
    if (wakeUpdateThread) {
        s.wake();
    }
    return updates;
}

void HTTPSession::whenNewData(std::function<void()> notify) {
    impl::HTTPSessionImpl& s = session();
    {
        std::lock_guard lock(s.sessionMutex);
        if (!s.newsSincePoll) {
            s.newDataListener = std::move(notify);
            return;
        }
    }
    notify();
}

UploadOutcome HTTPSession::upload(const std::string& /*fieldName*/, const std::string& fileName,
                                  const std::string& contentType, const std::vector<unsigned char>& content,
                                  const std::string& requestUri, std::ostream& status) {
    std::lock_guard lock(session().sessionMutex);
    // The element works on the parsed parts themselves; a large body is not copied.
    return session().root->serveUpload(HTTPUpload(fileName, contentType, content), requestUri, status);
}

void HTTPSession::download(DownloadBody& data, std::string& extension, std::string& fileName,
                           const std::string& requestPath) {
    std::lock_guard lock(session().sessionMutex);
    session().root->serveDownload(data, extension, fileName, requestPath);
}

void HTTPSession::autoSaveSettings() {
    std::lock_guard lock(session().sessionMutex);
    session().root->autoSaveSettings();
}

void HTTPSession::updateTimers(int64_t now) {
    const SessionTimers::Due due = session().timers.update(now);
    std::lock_guard lock(session().sessionMutex);
    session().root->showSessionTimers(due);
}

int64_t HTTPSession::getLastAccess() const {
    return session().lastAccess;
}

void HTTPSession::setLastAccess(int64_t time) {
    session().lastAccess = time;
}

bool HTTPSession::closedByPage() const {
    return session().closedByPage;
}

const std::string& HTTPSession::getToken() const {
    return session().token;
}

ExceptionSink& HTTPSession::exceptionSink() {
    return *session().sessionExceptionSink;
}

void HTTPSession::setPreviousSessionMessage(const std::string& text) {
    std::lock_guard lock(session().sessionMutex);
    session().root->showPreviousSessionMessage(text);
}

}  // namespace kelvor
