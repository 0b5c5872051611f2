#include "daq/DAQConnection.hpp"

#include "base/Exception.hpp"
#include "client/QOAPIException.hpp"
#include "daq/CommandLogCodes.hpp"
#include "daq/LogFormaterTelnet.hpp"

#include <cmath>
#include <limits>
#include <regex>
#include <sstream>

namespace kelvor {

namespace {

std::string connectionFailureText(const std::string& host, std::uint16_t port) {
    return "Could not connect to a Norvale data server on host '" + host + "' and port " +
           std::to_string(port) + ". Make sure that the server is running, host / port names are correct" +
           ", API / DataServer versions match.";
}

}  // namespace

std::string logStyleName(std::uint32_t style) {
    switch (style) {
        case 0:
            return "telnet";
        case 1:
            return "matlab";
        case 2:
            return "python";
        default:
            return {};
    }
}

DAQConnection::DAQConnection(const std::string& serverHost, std::uint16_t serverPort, QOAPIVersion_enum level)
    : DAQConnection(serverHost, serverPort, level, createConnectionState(), Clock()) {}

DAQConnection::DAQConnection(const std::string& serverHost, std::uint16_t serverPort, QOAPIVersion_enum level,
                             std::unique_ptr<ConnectionState> connectionState, Clock clock)
    : state(std::move(connectionState)),
      host(serverHost),
      port(serverPort),
      apiLevel(level),
      lastPollTime(nanosecondsSinceEpoch(clock.now())),
      byteBuffer(kByteBufferSize),
      commandLog(logFile, lastLogLine, 0, std::make_unique<LogFormaterTelnet>()),
      event(std::make_shared<QOEvent>()),
      trackingClock(std::move(clock)) {}

DAQConnection::~DAQConnection() {
    if (connectRequested) {
        try {
            state->reset();
        } catch (const std::exception&) {
            // The connection is going away either way.
        }
        connectRequested = false;
    }
}

void DAQConnection::connect(const std::string& newHost, std::uint16_t newPort, QOAPIVersion_enum newLevel) {
    if (state->isConnected()) {
        BOOST_THROW_EXCEPTION(
            QOAPIException("Host, port and API level can only be changed if socket is disconnected."));
    }
    host = newHost;
    port = newPort;
    apiLevel = newLevel;
    connect();
}

void DAQConnection::connect() {
    connectRequested = true;
    if (state->isConnected()) {
        return;
    }
    lastTimestamp = 1;
    try {
        state->connect(host.c_str(), port, apiLevel);
    } catch (const QOAPILevelException&) {
        BOOST_THROW_EXCEPTION(QOAPIException("Unsupported API level for specified server on host '" + host +
                                             "' and port " + std::to_string(port) +
                                             ". Make sure that the selected API level " +
                                             std::to_string(apiLevel) + " is supported."));
    } catch (const QOAPIConnectionException&) {
        BOOST_THROW_EXCEPTION(QOAPIException(connectionFailureText(host, port)));
    } catch (const std::exception& error) {
        BOOST_THROW_EXCEPTION(QOAPIException(connectionFailureText(host, port) + " " + error.what()));
    }
}

void DAQConnection::logOn(std::uint32_t flags, const std::string& fileName) {
    if (!logFileOpen) {
        logFile.open(fileName, std::ios::out | std::ios::trunc);
        if (!logFile.is_open()) {
            BOOST_THROW_EXCEPTION(QOException("Cannot open log file."));
        }
        logFileOpen = true;
    }
    commandLog.mask = flags;
}

void DAQConnection::suspendCommandLog() {
    ++commandLog.suppressCount;
}

void DAQConnection::resumeCommandLog() {
    --commandLog.suppressCount;
}

void DAQConnection::setOwner(const std::shared_ptr<CancelCallback>& owner) {
    state->setOwner(owner);
}

void DAQConnection::setDouble(const std::string& path, double value) {
    commandLog.log(command_log::setDouble, path, value);
    state->setDouble(path.c_str(), value, ConnectionState::SET_ACKNOWLEDGED);
}

void DAQConnection::setInt(const std::string& path, std::int64_t value) {
    commandLog.log(command_log::setInt, path, value);
    state->setInteger(path.c_str(), value, ConnectionState::SET_ACKNOWLEDGED);
}

void DAQConnection::setByte(const std::string& path, std::vector<unsigned char> data) {
    commandLog.log(command_log::setByte, path, std::string(data.begin(), data.end()));
    if (data.size() > std::numeric_limits<std::uint32_t>::max()) {
        BOOST_THROW_EXCEPTION(QOAPILengthException());
    }
    const auto length = static_cast<std::uint32_t>(data.size());
    state->setBinaryData(path.c_str(), data.empty() ? nullptr : data.data(), length, 0,
                         ConnectionState::SET_ACKNOWLEDGED);
}

void DAQConnection::setDoubleNoWait(const std::string& path, double value) {
    commandLog.log(command_log::setDouble, path, value);
    state->setDouble(path.c_str(), value, ConnectionState::SET_NO_WAIT);
}

void DAQConnection::setIntNoWait(const std::string& path, std::int64_t value) {
    commandLog.log(command_log::setInt, path, value);
    state->setInteger(path.c_str(), value, ConnectionState::SET_NO_WAIT);
}

double DAQConnection::syncSetDouble(const std::string& path, double value) {
    commandLog.log(command_log::syncSetDouble, path, value);
    state->setDouble(path.c_str(), value, ConnectionState::SET_SYNCHRONISED);
    // The synchronised set has returned, so the node now holds what the instrument took.
    double applied = 0.0;
    state->getDouble(path.c_str(), applied);
    return applied;
}

double DAQConnection::getDouble(const std::string& path) {
    commandLog.log(command_log::getDouble, path);
    double value = 0.0;
    state->getDouble(path.c_str(), value);
    return value;
}

std::int64_t DAQConnection::getInt(const std::string& path) {
    commandLog.log(command_log::getInt, path);
    std::int64_t value = 0;
    state->getInteger(path.c_str(), value);
    return value;
}

void DAQConnection::getByte(const std::string& path, std::vector<unsigned char>& out) {
    commandLog.log(command_log::getByte, path);
    std::uint32_t length = 0;
    state->getBinaryData(path.c_str(), byteBuffer.data(), length, kByteBufferSize);
    out.assign(byteBuffer.begin(), byteBuffer.begin() + std::min<std::size_t>(length, kByteBufferSize));
}

double DAQConnection::getTimeBase(const std::string& path) {
    static const std::regex basePath(R"(^(\/(qo|dev[0-9]+|session)\/).*)", std::regex::icase);
    std::smatch match;
    if (!std::regex_match(path, match, basePath)) {
        BOOST_THROW_EXCEPTION(QOAPIException("Could not extract base path from " + path));
    }
    const std::string base = match[1];
    if (const auto cached = clockBases.find(base); cached != clockBases.end()) {
        return cached->second;
    }
    return readClockBase(base);
}

double DAQConnection::readClockBase(const std::string& base) {
    const std::string clockBasePath = (base == "/session/" ? std::string("/qo/") : base) + "clockbase";
    commandLog.log(command_log::getDouble, clockBasePath);
    double ticksPerSecond = 0.0;
    state->getDouble(clockBasePath.c_str(), ticksPerSecond);
    // A broken clock base would stamp every later sample of the device with nonsense times.
    if (!std::isfinite(ticksPerSecond) || ticksPerSecond <= 0.0) {
        std::ostringstream text;
        text << "Invalid clock base " << ticksPerSecond << " on " << clockBasePath
             << ": it must be a positive finite number of ticks per second.";
        BOOST_THROW_EXCEPTION(QOAPIException(text.str()));
    }
    const double secondsPerTick = 1.0 / ticksPerSecond;
    clockBases[base] = secondsPerTick;
    return secondsPerTick;
}

std::vector<std::string> DAQConnection::listNodes(const std::string& path, std::uint32_t flags) {
    commandLog.log(command_log::listNodes, path, flags);
    std::vector<std::string> nodes;
    state->listNodes(path, flags, nodes);
    return nodes;
}

void DAQConnection::subscribe(const std::string& path) {
    commandLog.log(command_log::subscribe, path);
    state->subscribe(path.c_str(), true);
}

void DAQConnection::unsubscribe(const std::string& path) {
    commandLog.log(command_log::unsubscribe, path);
    state->subscribe(path.c_str(), false);
}

void DAQConnection::getAsEvent(const std::string& path) {
    commandLog.log(command_log::getAsEvent, path);
    state->getValueAsPollData(path.c_str());
}

void DAQConnection::sync() {
    commandLog.log(command_log::sync);
    state->sync();
}

void DAQConnection::echoDevice(const std::string& device) {
    commandLog.log(command_log::echoDevice, device);
    state->echoDevice(device.c_str());
}

bool DAQConnection::asyncSubscribe(const std::string& path, std::uint32_t tag) {
    commandLog.log(command_log::subscribe, path);
    try {
        state->asyncSubscribe(path.c_str(), true, tag);
    } catch (const QOAPINoAsyncException&) {
        return false;
    }
    return true;
}

bool DAQConnection::asyncGetValueAsPollData(const std::string& path, std::uint32_t tag) {
    commandLog.log(command_log::getAsEvent, path);
    try {
        state->asyncGetValueAsPollData(path.c_str(), tag);
    } catch (const QOAPINoAsyncException&) {
        return false;
    }
    return true;
}

bool DAQConnection::requestValueAsync(const std::string& path) {
    const std::uint32_t tag = nextAsyncTag();
    if (!asyncGetValueAsPollData(path, tag)) {
        return false;
    }
    registerAsyncRequest(AsyncRequestTracker::kGetAsEventCommand, path, tag);
    return true;
}

std::uint32_t DAQConnection::nextAsyncTag() {
    if (++asyncTag == 0) {
        ++asyncTag;
    }
    return asyncTag;
}

void DAQConnection::registerAsyncRequest(std::uint16_t command, const std::string& path, std::uint32_t tag) {
    asyncTracker.add(trackingClock.now(), command, path, tag);
}

void DAQConnection::pollEvent(QOEvent* target, std::int64_t timeoutMs) {
    state->poll(target, pollTimeout(timeoutMs));
}

std::int32_t DAQConnection::pollTimeout(std::int64_t timeoutMs) const {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(
        timeoutMs, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

}  // namespace kelvor
