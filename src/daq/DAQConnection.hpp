#pragma once

#include "client/ConnectionState.hpp"
#include "client/QOAPIVersion.hpp"
#include "client/QOEvent.hpp"
#include "daq/AsyncRequestTracker.hpp"
#include "daq/LogCommand.hpp"

#include <cstdint>
#include <fstream>
#include <map>
#include <memory>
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
// typed calls written to the API command log first, clock bases, and polling into node trees. One owner,
// one thread at a time; the I/O runs inside the owner's calls.
class DAQConnection {
public:
    static constexpr std::size_t kByteBufferSize = 65536;

    DAQConnection(const std::string& host, std::uint16_t port, QOAPIVersion_enum apiLevel);
    // With a connection state and a clock of the caller's (tests).
    DAQConnection(const std::string& host, std::uint16_t port, QOAPIVersion_enum apiLevel,
                  std::unique_ptr<ConnectionState> state, Clock clock);
    DAQConnection(const DAQConnection&) = delete;
    DAQConnection& operator=(const DAQConnection&) = delete;
    virtual ~DAQConnection();

    // Changes the parameters and connects; refused while connected.
    void connect(const std::string& host, std::uint16_t port, QOAPIVersion_enum apiLevel);
    void connect();
    // Opens the log file on the first call; every call sets the mask.
    void logOn(std::uint32_t flags, const std::string& fileName);
    void suspendCommandLog();
    void resumeCommandLog();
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

    std::vector<std::string> listNodes(const std::string& path, std::uint32_t flags);
    void subscribe(const std::string& path);
    void unsubscribe(const std::string& path);
    // The value arrives later as a polled event.
    void getAsEvent(const std::string& path);
    void sync();
    void echoDevice(const std::string& device);

    // False when the server has no asynchronous requests (the request was then served synchronously).
    bool asyncSubscribe(const std::string& path, std::uint32_t tag);
    bool asyncGetValueAsPollData(const std::string& path, std::uint32_t tag);
    // Asks for the node's value as poll data under a new tag and tracks the request.
    bool requestValueAsync(const std::string& path);
    // Counts up, never 0.
    std::uint32_t nextAsyncTag();
    // Tracks an accepted asynchronous request until its reply is polled or 60 s have passed.
    void registerAsyncRequest(std::uint16_t command, const std::string& path, std::uint32_t tag);

    void pollEvent(QOEvent* event, std::int64_t timeoutMs);
    // Stores the current value of every node below the path in the tree.
    void get(const std::string& path, DAQNodeTree& tree, int flags);
    // Collects everything that arrives during the recording time into the tree.
    void poll(double recordingTime, std::int64_t timeoutMs, DAQNodeTree& tree, std::uint32_t flags,
              std::uint64_t chunkCount);
    void handleAsyncReply(const QOAsyncReply& reply);

    std::unique_ptr<ConnectionState> state;
    std::string host;
    std::uint16_t port;
    QOAPIVersion_enum apiLevel;
    // Set by the first connect; the destructor then resets the connection. Owners that reset the
    // connection themselves clear it.
    bool connectRequested = false;
    std::map<std::string, double> clockBases;
    std::uint64_t lastTimestamp = 1;
    // Steady-clock nanoseconds, the session's unit.
    std::int64_t lastPollTime;
    std::vector<std::uint8_t> byteBuffer;
    std::ofstream logFile;
    std::string lastLogLine;
    LogCommand commandLog;
    bool logFileOpen = false;
    std::shared_ptr<QOEvent> event;
    std::uint32_t asyncTag = 0;
    Clock trackingClock;
    AsyncRequestTracker asyncTracker;

private:
    // Reads the clock base of the base path and caches seconds per tick.
    double readClockBase(const std::string& base);
    std::int32_t pollTimeout(std::int64_t timeoutMs) const;
    // The event's path, lower-cased, in a buffer that keeps its capacity between events.
    const std::string& eventPath();
    void storeGetEvent(std::set<std::string>& pending, DAQNodeTree& tree);
    void fillGetNode(qoNode& node, const std::string& path);
    void storePollEvent(DAQNodeTree& tree, std::uint32_t flags, std::uint64_t chunkCount, bool& aligned);
    void stampUntimedValue(qoNode& node, const std::string& path);
    void settleAsyncReplies();

    std::string eventPath_;
};

}  // namespace kelvor
