#pragma once

#include "base/FairMutex.hpp"
#include "client/ConnectionState.hpp"
#include "client/QOAPIVersion.hpp"
#include "client/QOEvent.hpp"
#include "daq/AsyncRequestTracker.hpp"
#include "daq/CommandLogFile.hpp"
#include "daq/DeviceJournal.hpp"
#include "daq/SubscriptionJournal.hpp"
#include "node/VectorData.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace kelvor {

class CancelCallback;
class DAQNodeTree;
class qoNode;
struct QOAsyncReply;

// "telnet", "matlab" and "python" for the command log styles 0, 1 and 2; empty otherwise.
std::string logStyleName(std::uint32_t style);

// The connection through which a session, a module or the feature detection talks to the data server:
// typed calls written to the API command log first, clock bases, and polling into node trees. The I/O
// runs inside the callers' calls; there is no thread of its own.
//
// Thread safety: every public call may come from any thread. The connection serialises itself:
// - `mutex_` is held by each call for its whole exchange with the server (a request and its reply, a
//   get's listing and its value events, a poll's whole recording time, a connect's handshake), so a reply
//   is only ever taken by the call that sent its request, and a poll never runs inside a get. It guards
//   every field below that is not named otherwise, and the connection state with its session, which
//   nothing else reaches. It is a leaf: nothing called under it takes another lock of the program (an
//   owner's `CancelCallback::cancel` must not call the connection). It is handed over in arrival order,
//   so an update thread polling in a loop cannot starve a page command.
// - `target_` (host, port, API level) is written under `mutex_` and `targetMutex_` together and read
//   under either, so that the parameters can be asked for while a connect waits on the server.
// - `connected_` mirrors the state's session after every call; reading it never waits. So do
//   `questionAskedAt_` (the clock's nanoseconds when the open liveness question was asked, 0 for none),
//   written under `mutex_` together with `questionTag_`, and `caughtUpAt_` (when a poll last found nothing
//   more to read) and `readToTheEnd_`, written under `mutex_` by the poll.
// - The API command log (`log_`) guards itself with a leaf lock: taken inside `mutex_` to log a call, and
//   alone to set the log up, so that neither waits on the server. `log_` and `remembersLines_` are set at
//   construction or by `shareCommandLog` before the connection is used by another thread, and not changed
//   afterwards.
// Callers hold no lock of their own for the connection; a sequence of calls is not atomic unless one
// call here does the whole of it (`requestValueAsync`, `requestSubscribeAsync`, `connectTo`).
class DAQConnection {
public:
    static constexpr std::size_t kByteBufferSize = 65536;

    // Host, port and API level of a data server.
    struct Target {
        std::string host;
        std::uint16_t port = 0;
        QOAPIVersion_enum apiLevel = QO_API_LEVEL_1;
    };

    DAQConnection(const std::string& host, std::uint16_t port, QOAPIVersion_enum apiLevel);
    // With a connection state and a clock of the caller's (tests).
    DAQConnection(const std::string& host, std::uint16_t port, QOAPIVersion_enum apiLevel,
                  std::unique_ptr<ConnectionState> state, Clock clock);
    DAQConnection(const DAQConnection&) = delete;
    DAQConnection& operator=(const DAQConnection&) = delete;
    virtual ~DAQConnection();

    // Changes the parameters and connects; refused while connected.
    void connect(const std::string& host, std::uint16_t port, QOAPIVersion_enum apiLevel);
    // A connect to the server this connection was subscribed on (one that restarted, or one it left)
    // connects again the devices it connected, subscribes again what is still subscribed here, and asks
    // again for the values it had asked for with its subscriptions; a device or path the server now
    // refuses is logged and left out. Another server starts with nothing connected or subscribed.
    void connect();
    // Connects to this server: a connection open to it is kept, one open to another server is dropped.
    void connectTo(const Target& target);
    // Drops the session when a connect was requested, and forgets the request.
    void disconnect();
    bool isConnected() const { return connected_.load(); }
    // Set by the first connect; a disconnect clears it.
    bool connectRequested() const;
    Target target() const;
    std::string host() const { return target().host; }
    std::uint16_t port() const { return target().port; }
    QOAPIVersion_enum apiLevel() const { return target().apiLevel; }

    // Opens the log file on the first call; every call sets the mask.
    void logOn(std::uint32_t flags, const std::string& fileName);
    // From now on this connection's calls go to another connection's log (a module's to its session's), in
    // that log's mask and style, without becoming its last line. Call it before another thread uses the
    // connection.
    void shareCommandLog(std::shared_ptr<CommandLogFile> log);
    const std::shared_ptr<CommandLogFile>& commandLogFile() const { return log_; }
    // While suspended, no call of this connection is logged, whichever thread makes it.
    void suspendCommandLog();
    void resumeCommandLog();
    // 0 telnet, 1 matlab, 2 python; another number raises and keeps the style.
    void setCommandLogStyle(std::uint32_t style);
    // Writes a finished line of a module's log, whatever the mask; true when it reached the file.
    bool writeCommandLogLine(const std::string& line);
    // The last line the command log wrote; empty afterwards.
    std::string takeLastLogLine();
    void setOwner(const std::shared_ptr<CancelCallback>& owner);

    void setDouble(const std::string& path, double value);
    void setInt(const std::string& path, std::int64_t value);
    void setByte(const std::string& path, std::vector<unsigned char> data);
    void setDoubleNoWait(const std::string& path, double value);
    void setIntNoWait(const std::string& path, std::int64_t value);
    // Returns the value the instrument took.
    double syncSetDouble(const std::string& path, double value);
    double getDouble(const std::string& path);
    std::int64_t getInt(const std::string& path);
    void getByte(const std::string& path, std::vector<unsigned char>& out);
    // Seconds per clock tick of the device or server the path belongs to; cached per base path.
    double getTimeBase(const std::string& path);
    // Writes a whole vector in blocks; returns when every block is acknowledged, or when the owner cancels
    // while blocks remain to be sent.
    void vectorWrite(const std::string& path, const void* data, QOVectorElementType_enum type,
                     std::uint64_t count);

    std::vector<std::string> listNodes(const std::string& path, std::uint32_t flags);
    void subscribe(const std::string& path);
    // Without a connection only forgets the path: the next connect does not subscribe it again.
    void unsubscribe(const std::string& path);
    // The value arrives later as a polled event.
    void getAsEvent(const std::string& path);
    void sync();
    void echoDevice(const std::string& device);
    void connectDevice(const std::string& serial, const std::string& interface);
    void disconnectDevice(const std::string& serial);

    // False when the server has no asynchronous requests (the request was then served synchronously).
    bool asyncSubscribe(const std::string& path, std::uint32_t tag);
    bool asyncGetValueAsPollData(const std::string& path, std::uint32_t tag);
    // Asks for the node's value as poll data under a new tag and tracks the request.
    bool requestValueAsync(const std::string& path);
    // Subscribes the node under a new tag and tracks the request.
    bool requestSubscribeAsync(const std::string& path);
    // Counts up, never 0.
    std::uint32_t nextAsyncTag();
    // Tracks an accepted asynchronous request until its reply is polled or 60 s have passed.
    void registerAsyncRequest(std::uint16_t command, const std::string& path, std::uint32_t tag);
    std::size_t trackedAsyncRequests() const;

    void pollEvent(QOEvent* event, std::int64_t timeoutMs);
    // Stores the current value of every node below the path in the tree.
    void get(const std::string& path, DAQNodeTree& tree, int flags);
    // Collects everything that arrives during the recording time into the tree. A negative time-out takes
    // only what has arrived (for at most the recording time) and never waits: for a caller that waits for
    // the data itself (`receiveHandle`).
    void poll(double recordingTime, std::int64_t timeoutMs, DAQNodeTree& tree, std::uint32_t flags,
              std::uint64_t chunkCount);
    void handleAsyncReply(const QOAsyncReply& reply);

    // Asks the server for an answer that changes nothing (a subscription of its revision, which never
    // changes) unless such a question is still open; not written to the command log. Nothing is asked of a
    // server without asynchronous requests.
    void askForAnswer();
    // How long the open question has waited for its answer (by the connection's clock); zero when none is
    // open. Read without waiting for a call in progress.
    std::chrono::nanoseconds unansweredFor() const;
    // How long the server has left the open question unanswered for sure: its age when a poll last found
    // nothing more to read. The answer comes in the stream's order, so while a slow reader has data waiting
    // it may stand behind them, and that time is the reader's, not the server's. Read without waiting.
    std::chrono::nanoseconds unansweredByServer() const;
    // Whether the last poll read everything that had come: false when its recording time ran out first.
    bool readToTheEnd() const;
    // The descriptor of the socket to the data server, to wait for its data with poll(2); -1 when not
    // connected. A reconnect changes it.
    int receiveHandle() const;

    // The newest time stamp taken from the data stream; stamps values that carry none of their own.
    std::uint64_t lastTimestamp() const;
    // Steady-clock nanoseconds of the last turn of a poll, the session's unit.
    std::int64_t lastPollTime() const;
    // Whether a clock base is cached under this base path ("/dev1/").
    bool hasClockBase(const std::string& base) const;
    // A clock base known without asking the server (a peer that only streams).
    void cacheClockBase(const std::string& base, double secondsPerTick);

private:
    template <typename... Args>
    void logCall(const Args&... args) {
        log_->log(remembersLines_, args...);
    }
    void connectLocked();
    void disconnectLocked();
    // Devices first: their nodes are what the subscriptions name.
    void restoreDevices();
    void restoreSubscriptions();
    void forgetQuestion();
    void restoreSubscription(const SubscriptionJournal::Entry& entry);
    // Forgets the subscriptions when the target changes.
    void setTarget(const Target& target);
    bool sameTarget(const Target& target) const;
    // Holds `mutex_` for one exchange and keeps `connected_` in step with the state afterwards, also when
    // the exchange raised.
    class Exchange {
    public:
        explicit Exchange(DAQConnection& connection) : connection_(connection), lock_(connection.mutex_) {}
        ~Exchange() { connection_.connected_ = connection_.state_->isConnected(); }
        Exchange(const Exchange&) = delete;
        Exchange& operator=(const Exchange&) = delete;

    private:
        DAQConnection& connection_;
        std::lock_guard<FairMutex> lock_;
    };

    double timeBaseOf(const std::string& path);
    // Reads the clock base of the base path and caches seconds per tick.
    double readClockBase(const std::string& base);
    std::uint32_t newAsyncTag();
    bool sendAsyncGetValue(const std::string& path, std::uint32_t tag);
    bool sendAsyncSubscribe(const std::string& path, std::uint32_t tag);
    void track(std::uint16_t command, const std::string& path, std::uint32_t tag);
    std::int32_t pollTimeout(std::int64_t timeoutMs) const;
    // The event's path, lower-cased, in a buffer that keeps its capacity between events.
    const std::string& eventPath();
    void storeGetEvent(std::set<std::string>& pending, DAQNodeTree& tree);
    void fillGetNode(qoNode& node, const std::string& path);
    void storePollEvent(DAQNodeTree& tree, std::uint32_t flags, std::uint64_t chunkCount, bool& aligned);
    // A vector's blocks may be shared by two polls into trees that are emptied in between: the transfer
    // waits here between its events, and the node of its path takes it up with the next block.
    void appendVectorBlock(qoNode& node, const std::string& path);
    void stampUntimedValue(qoNode& node, const std::string& path);
    void settleAsyncReplies();
    void handleAsyncReplyLocked(const QOAsyncReply& reply);

    mutable FairMutex mutex_;
    mutable std::mutex targetMutex_;
    std::unique_ptr<ConnectionState> state_;
    Target target_;
    std::atomic<bool> connected_{false};
    bool connectRequested_ = false;
    std::map<std::string, double> clockBases_;
    std::uint64_t lastTimestamp_ = 1;
    std::int64_t lastPollTime_;
    // Left uninitialised: a connection that never reads bytes keeps none of it resident.
    std::unique_ptr<std::uint8_t[]> byteBuffer_;
    std::shared_ptr<CommandLogFile> log_;
    bool remembersLines_ = true;
    std::shared_ptr<QOEvent> event_;
    std::uint32_t asyncTag_ = 0;
    Clock trackingClock_;
    AsyncRequestTracker asyncTracker_;
    std::string eventPath_;
    std::map<std::string, CoreVectorData::BlockAssembler> unfinishedVectors_;
    SubscriptionJournal subscriptions_;
    DeviceJournal devices_;
    std::uint32_t questionTag_ = 0;
    std::atomic<std::int64_t> questionAskedAt_{0};
    std::atomic<std::int64_t> caughtUpAt_{0};
    std::atomic<bool> readToTheEnd_{true};
};

}  // namespace kelvor
