/*
 * Carries typed calls to a data server through one session object and keeps a local record from
 * which devices and subscriptions are rebuilt after a reconnect. A call that talks to the server
 * first takes an Exchange, which holds the connection's mutex to the end of the call and then
 * refreshes the connected flag; helpers such as connectLocked, timeBaseOf and track expect that
 * lock to be held already. Set and get calls go to the command log and then to the session, while
 * subscriptions and device connects also update a journal. connectLocked replays both journals,
 * and setTarget empties them when the server changes.
 */
#include "daq/DAQConnection.hpp"

#include "base/Exception.hpp"
#include "base/Logging.hpp"
#include "client/QOAPIException.hpp"
#include "daq/CommandLogCodes.hpp"

#include <cmath>
#include <limits>
#include <algorithm>
#include <cctype>
#include <string_view>
#include <sstream>
#include <utility>

namespace kelvor {

namespace {

// A server node that never changes: subscribing it again asks for an answer and nothing else.
constexpr const char* kAnswerProbePath = "/qo/about/revision";

// Shared by two handlers of connectLocked: a connection exception reports this text alone, any
// other standard exception has its own what() appended.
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

// Opens no session; that waits for a connect. Members are initialised in the order the class
// declares them, and lastPollTime_ stands before trackingClock_ there, so the clock is read before
// it is moved away. Swapping the two declarations would read a moved-from clock.
DAQConnection::DAQConnection(const std::string& serverHost, std::uint16_t serverPort, QOAPIVersion_enum level,
                             std::unique_ptr<ConnectionState> connectionState, Clock clock)
    : state_(std::move(connectionState)),
      target_{serverHost, serverPort, level},
      lastPollTime_(nanosecondsSinceEpoch(clock.now())),
      byteBuffer_(std::make_unique_for_overwrite<std::uint8_t[]>(kByteBufferSize)),
      log_(std::make_shared<CommandLogFile>()),
      event_(std::make_shared<QOEvent>()),
      trackingClock_(std::move(clock)) {}

DAQConnection::~DAQConnection() {
    // The guard ends with this body, so the mutex is free again before the members are destroyed.
    // disconnectLocked swallows standard exceptions of the reset, which would otherwise end the
    // program when leaving a destructor.
    std::lock_guard lock(mutex_);
    disconnectLocked();
}

void DAQConnection::connect(const std::string& newHost, std::uint16_t newPort, QOAPIVersion_enum newLevel) {
    Exchange exchange(*this);
    // Tested under the same lock as the change below, so no other thread can connect in between.
    if (state_->isConnected()) {
        BOOST_THROW_EXCEPTION(
            QOAPIException("Host, port and API level can only be changed if socket is disconnected."));
    }
    // Must come before connectLocked, which reads target_ and replays whatever the journals still
    // hold. The new target stays in place if the connect fails, so a later connect() without
    // arguments tries it again.
    setTarget({newHost, newPort, newLevel});
    connectLocked();
}

void DAQConnection::connect() {
    Exchange exchange(*this);
    connectLocked();
}

void DAQConnection::connectTo(const Target& wanted) {
    Exchange exchange(*this);
    // All three must hold to keep the session. If the session to the same server has died, the
    // code below drops it and connects anew; setTarget then finds an equal target and leaves the
    // journals alone, so the devices and subscriptions come back.
    if (connectRequested_ && state_->isConnected() && sameTarget(wanted)) {
        return;
    }
    disconnectLocked();
    setTarget(wanted);
    connectLocked();
}

void DAQConnection::connectLocked() {
    // Set before the attempt, so a connect that fails still counts as requested and a later
    // disconnect resets the state.
    connectRequested_ = true;
    if (state_->isConnected()) {
        return;
    }
    // Back to the field's initial value, so that a stamp from an earlier session is not given to
    // values of the new one.
    lastTimestamp_ = 1;
    // A new session of the server starts every vector transfer again.
    unfinishedVectors_.clear();
    // A question sent in the old session gets no answer in this one. Left open, it would keep
    // askForAnswer from asking again and let unansweredFor grow without end.
    forgetQuestion();
    const Target& server = target_;
    try {
        // Standard exceptions from here leave as QOAPIException with the server named in the text.
        // The reference to target_ stays valid and unchanged throughout, because target_ is only
        // written under the lock held here.
        state_->connect(server.host.c_str(), server.port, server.apiLevel);
    } catch (const QOAPILevelException&) {
        BOOST_THROW_EXCEPTION(QOAPIException("Unsupported API level for specified server on host '" +
                                             server.host + "' and port " + std::to_string(server.port) +
                                             ". Make sure that the selected API level " +
                                             std::to_string(server.apiLevel) + " is supported."));
    } catch (const QOAPIConnectionException&) {
        BOOST_THROW_EXCEPTION(QOAPIException(connectionFailureText(server.host, server.port)));
    } catch (const std::exception& error) {
        BOOST_THROW_EXCEPTION(
            QOAPIException(connectionFailureText(server.host, server.port) + " " + error.what()));
    }
    // Kept apart from the try above so that a failed restore is not reported as a failed connect.
    // Refusals of single entries are handled inside the two calls; a QOException that gets out of
    // them gives up the whole session.
    try {
        restoreDevices();
        restoreSubscriptions();
    } catch (const QOException&) {
        // Half restored is not connected: the next connect starts over.
        try {
            state_->reset();
        } catch (const std::exception&) {
            // The connection is going away either way.
        }
        // The inner handler has ended by now, so this passes on the exception of the restore and
        // not one raised by reset.
        throw;
    }
}

void DAQConnection::restoreSubscriptions() {
    for (const SubscriptionJournal::Entry& entry : subscriptions_.entries()) {
        try {
            // The replay uses the send helpers and the session directly. Going through
            // requestSubscribeAsync would write to the journal while this loop walks it.
            restoreSubscription(entry);
        } catch (const QOAPIServerException& error) {
            // Only a refusal by the server is passed over, and the entry stays in the journal, so
            // the next connect tries it again. Other exceptions leave the loop and make
            // connectLocked drop the session.
            QO_LOG(logging::warning) << "Could not subscribe again to " << entry.path << ": "
                                     << error.getMessage();
        }
    }
}

void DAQConnection::restoreDevices() {
    for (const DeviceJournal::Entry& device : devices_.entries()) {
        try {
            // Sent without a command log line, unlike the subscriptions replayed afterwards.
            state_->connectDevice(device.serial.c_str(), device.interface.c_str(), "");
        } catch (const QOAPIServerException& error) {
            QO_LOG(logging::warning) << "Could not connect the device " << device.serial << " again: "
                                     << error.getMessage();
        }
    }
}

void DAQConnection::restoreSubscription(const SubscriptionJournal::Entry& entry) {
    const char* path = entry.path.c_str();
    switch (entry.kind) {
        case SubscriptionJournal::Kind::unsubscribe:
            logCall(command_log::unsubscribe, entry.path);
            state_->subscribe(path, false);
            return;
        case SubscriptionJournal::Kind::subscribe:
            logCall(command_log::subscribe, entry.path);
            state_->subscribe(path, true);
            return;
        case SubscriptionJournal::Kind::subscribeWithValue:
            // Each of the two requests gets its own tag and its own fallback. When the session has
            // no asynchronous requests, the helper returns false, nothing is tracked and the
            // synchronous call is made instead; it needs no log line, since the helper has already
            // written one.
            if (const std::uint32_t tag = newAsyncTag(); sendAsyncSubscribe(entry.path, tag)) {
                track(AsyncRequestTracker::kSubscribeCommand, entry.path, tag);
            } else {
                state_->subscribe(path, true);
            }
            // Asked for after the subscription, so that a change between the two requests is
            // covered by the subscription.
            if (const std::uint32_t tag = newAsyncTag(); sendAsyncGetValue(entry.path, tag)) {
                track(AsyncRequestTracker::kGetAsEventCommand, entry.path, tag);
            } else {
                state_->getValueAsPollData(path);
            }
            return;
    }
}

void DAQConnection::disconnect() {
    Exchange exchange(*this);
    disconnectLocked();
}

void DAQConnection::disconnectLocked() {
    // Done even when no connect was requested, so no question is open after any disconnect. The
    // journals are left untouched, which is what lets a later connect to the same server restore
    // them.
    forgetQuestion();
    if (!connectRequested_) {
        return;
    }
    try {
        state_->reset();
    } catch (const std::exception&) {
        // The connection is going away either way.
    }
    // Reached also when reset raised a standard exception, so the connection never stays marked as
    // requested because of a failed close.
    connectRequested_ = false;
}

bool DAQConnection::connectRequested() const {
    std::lock_guard lock(mutex_);
    return connectRequested_;
}

DAQConnection::Target DAQConnection::target() const {
    std::lock_guard lock(targetMutex_);
    return target_;
}

void DAQConnection::setTarget(const Target& wanted) {
    // Compared before target_ is overwritten. A change of the API level alone also counts as
    // another server and empties both journals. These need only mutex_, which the caller holds;
    // targetMutex_ is taken just for the write, so target() waits very briefly.
    if (!sameTarget(wanted)) {
        subscriptions_.clear();
        devices_.clear();
    }
    std::lock_guard lock(targetMutex_);
    target_ = wanted;
}

bool DAQConnection::sameTarget(const Target& wanted) const {
    // The host is compared as text, case included, so two names of one machine count as different
    // servers.
    return target_.host == wanted.host && target_.port == wanted.port && target_.apiLevel == wanted.apiLevel;
}

void DAQConnection::logOn(std::uint32_t flags, const std::string& fileName) {
    log_->open(flags, fileName);
}

// After this, takeLastLogLine on this connection takes the last line of the shared log, not one of
// its own calls.
void DAQConnection::shareCommandLog(std::shared_ptr<CommandLogFile> log) {
    log_ = std::move(log);
    remembersLines_ = false;
}

void DAQConnection::suspendCommandLog() {
    log_->suspend();
}

void DAQConnection::resumeCommandLog() {
    log_->resume();
}

void DAQConnection::setCommandLogStyle(std::uint32_t style) {
    log_->setStyle(style);
}

bool DAQConnection::writeCommandLogLine(const std::string& line) {
    return log_->writeLine(line);
}

std::string DAQConnection::takeLastLogLine() {
    return log_->takeLastLine();
}

void DAQConnection::setOwner(const std::shared_ptr<CancelCallback>& owner) {
    // Waits for a call in progress, so the owner cannot change in the middle of an exchange.
    std::lock_guard lock(mutex_);
    state_->setOwner(owner);
}

void DAQConnection::setDouble(const std::string& path, double value) {
    Exchange exchange(*this);
    // Logged before it is sent, here and in the other setters, so a set that fails still stands in
    // the log.
    logCall(command_log::setDouble, path, value);
    state_->setDouble(path.c_str(), value, ConnectionState::SET_ACKNOWLEDGED);
}

void DAQConnection::setInt(const std::string& path, std::int64_t value) {
    Exchange exchange(*this);
    logCall(command_log::setInt, path, value);
    state_->setInteger(path.c_str(), value, ConnectionState::SET_ACKNOWLEDGED);
}

void DAQConnection::setByte(const std::string& path, std::vector<unsigned char> data) {
    Exchange exchange(*this);
    logCall(command_log::setByte, path, std::string(data.begin(), data.end()));
    // Keeps the cast below from wrapping: 4294967296 bytes would otherwise be sent as length 0.
    if (data.size() > std::numeric_limits<std::uint32_t>::max()) {
        BOOST_THROW_EXCEPTION(QOAPILengthException());
    }
    const auto length = static_cast<std::uint32_t>(data.size());
    // data() of an empty vector may be null or not, so an empty value is passed as a definite null
    // pointer with length 0.
    state_->setBinaryData(path.c_str(), data.empty() ? nullptr : data.data(), length, 0,
                          ConnectionState::SET_ACKNOWLEDGED);
}

void DAQConnection::setDoubleNoWait(const std::string& path, double value) {
    Exchange exchange(*this);
    // Uses the same log code as the acknowledged set, so the command log does not tell the two
    // apart.
    logCall(command_log::setDouble, path, value);
    state_->setDouble(path.c_str(), value, ConnectionState::SET_NO_WAIT);
}

void DAQConnection::setIntNoWait(const std::string& path, std::int64_t value) {
    Exchange exchange(*this);
    logCall(command_log::setInt, path, value);
    state_->setInteger(path.c_str(), value, ConnectionState::SET_NO_WAIT);
}

double DAQConnection::syncSetDouble(const std::string& path, double value) {
    // The set and the read-back share one hold of the lock, so no other call of this connection
    // can change the node between them. The read-back gets no log line of its own.
    Exchange exchange(*this);
    logCall(command_log::syncSetDouble, path, value);
    state_->setDouble(path.c_str(), value, ConnectionState::SET_SYNCHRONISED);
    // The synchronised set has returned, so the node now holds what the instrument took.
    double applied = 0.0;
    state_->getDouble(path.c_str(), applied);
    return applied;
}

double DAQConnection::getDouble(const std::string& path) {
    Exchange exchange(*this);
    logCall(command_log::getDouble, path);
    double value = 0.0;
    state_->getDouble(path.c_str(), value);
    return value;
}

std::int64_t DAQConnection::getInt(const std::string& path) {
    Exchange exchange(*this);
    logCall(command_log::getInt, path);
    std::int64_t value = 0;
    state_->getInteger(path.c_str(), value);
    return value;
}

void DAQConnection::getByte(const std::string& path, std::vector<unsigned char>& out) {
    Exchange exchange(*this);
    logCall(command_log::getByte, path);
    std::uint32_t length = 0;
    // The buffer is shared by all calls of this connection, which is possible because the lock is
    // held until its content has been copied out.
    state_->getBinaryData(path.c_str(), byteBuffer_.get(), length, kByteBufferSize);
    // Never reads past the buffer: a reported length of 70000 copies 65536 bytes. The old content
    // of out is replaced, and length 0 leaves it empty.
    out.assign(byteBuffer_.get(), byteBuffer_.get() + std::min<std::size_t>(length, kByteBufferSize));
}

double DAQConnection::getTimeBase(const std::string& path) {
    Exchange exchange(*this);
    return timeBaseOf(path);
}

namespace {

// Only the first argument is lower-cased, so the second must be lower case already or it cannot
// match. The cast matters because tolower is undefined for negative char values.
bool equalsIgnoringCase(std::string_view text, std::string_view lower) {
    return text.size() == lower.size() && std::equal(text.begin(), text.end(), lower.begin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) == b;
           });
}

// "/qo/", "/devN/" or "/session/" (any case) at the path's start, as the path wrote it; empty when the path
// has none or holds a line break (a poll creates a node per path and turn: no regular expression here).
std::string_view basePathOf(std::string_view path) {
    // For "/DEV12/demods/0" the second slash is at 6, the name is "DEV12" and the result
    // "/DEV12/". A path without a second slash, such as "/dev1", has no base. The result points
    // into the caller's text and must not outlive it.
    const std::size_t end = path.size() > 1 && path[0] == '/' ? path.find('/', 1) : std::string_view::npos;
    if (end == std::string_view::npos || path.find_first_of("\r\n") != std::string_view::npos) {
        return {};
    }
    const std::string_view name = path.substr(1, end - 1);
    // The length test demands at least one digit: all_of is true for an empty range, so "/dev/"
    // would pass as a device without it.
    const bool device = name.size() > 3 && equalsIgnoringCase(name.substr(0, 3), "dev") &&
                        std::all_of(name.begin() + 3, name.end(),
                                    [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; });
    if (!device && !equalsIgnoringCase(name, "qo") && !equalsIgnoringCase(name, "session")) {
        return {};
    }
    return path.substr(0, end + 1);
}

}  // namespace

double DAQConnection::timeBaseOf(const std::string& path) {
    const std::string_view basePath = basePathOf(path);
    if (basePath.empty()) {
        BOOST_THROW_EXCEPTION(QOAPIException("Could not extract base path from " + path));
    }
    // The key keeps the spelling of the path, so "/DEV1/" and "/dev1/" are separate entries and
    // each is read from the server once.
    const std::string base(basePath);
    if (const auto cached = clockBases_.find(base); cached != clockBases_.end()) {
        return cached->second;
    }
    return readClockBase(base);
}

double DAQConnection::readClockBase(const std::string& base) {
    // Values below "/session/" use the clock of "/qo/", but the result is cached under the base
    // that was asked for, so the next lookup finds it.
    const std::string clockBasePath = (base == "/session/" ? std::string("/qo/") : base) + "clockbase";
    logCall(command_log::getDouble, clockBasePath);
    double ticksPerSecond = 0.0;
    state_->getDouble(clockBasePath.c_str(), ticksPerSecond);
    // A broken clock base would stamp every later sample of the device with nonsense times.
    if (!std::isfinite(ticksPerSecond) || ticksPerSecond <= 0.0) {
        std::ostringstream text;
        text << "Invalid clock base " << ticksPerSecond << " on " << clockBasePath
             << ": it must be a positive finite number of ticks per second.";
        BOOST_THROW_EXCEPTION(QOAPIException(text.str()));
    }
    // The node gives ticks per second and the cache holds the inverse: 1000000 becomes 0.000001.
    // Only a value that passed the check gets here, so a failed read leaves nothing behind and the
    // next call asks again.
    const double secondsPerTick = 1.0 / ticksPerSecond;
    clockBases_[base] = secondsPerTick;
    return secondsPerTick;
}

bool DAQConnection::hasClockBase(const std::string& base) const {
    std::lock_guard lock(mutex_);
    return clockBases_.count(base) != 0;
}

// Takes seconds per tick, not the ticks per second that the server's node gives. An existing entry
// for the base is replaced, and timeBaseOf then answers from it without a request.
void DAQConnection::cacheClockBase(const std::string& base, double secondsPerTick) {
    std::lock_guard lock(mutex_);
    clockBases_[base] = secondsPerTick;
}

void DAQConnection::vectorWrite(const std::string& path, const void* data, QOVectorElementType_enum type,
                                std::uint64_t count) {
    // Held for the whole transfer, so polls and other calls wait until the last block is done. No
    // command log line is written.
    Exchange exchange(*this);
    state_->vectorWrite(path, data, type, count);
}

std::vector<std::string> DAQConnection::listNodes(const std::string& path, std::uint32_t flags) {
    Exchange exchange(*this);
    logCall(command_log::listNodes, path, flags);
    std::vector<std::string> nodes;
    state_->listNodes(path, flags, nodes);
    return nodes;
}

void DAQConnection::subscribe(const std::string& path) {
    Exchange exchange(*this);
    logCall(command_log::subscribe, path);
    // Recorded before sending, so if the connection breaks during the call the path is subscribed
    // at the next connect. Only a refusal by the server takes the entry out again.
    subscriptions_.subscribed(path, SubscriptionJournal::Kind::subscribe);
    try {
        state_->subscribe(path.c_str(), true);
    } catch (const QOAPIServerException&) {
        subscriptions_.unsubscribed(path);
        throw;
    }
}

void DAQConnection::unsubscribe(const std::string& path) {
    Exchange exchange(*this);
    // Forgotten first, so the path is not subscribed again at the next connect even if the request
    // below fails.
    subscriptions_.unsubscribed(path);
    if (!state_->isConnected()) {
        return;
    }
    logCall(command_log::unsubscribe, path);
    state_->subscribe(path.c_str(), false);
}

void DAQConnection::getAsEvent(const std::string& path) {
    Exchange exchange(*this);
    logCall(command_log::getAsEvent, path);
    state_->getValueAsPollData(path.c_str());
}

void DAQConnection::sync() {
    Exchange exchange(*this);
    logCall(command_log::sync);
    state_->sync();
}

void DAQConnection::echoDevice(const std::string& device) {
    Exchange exchange(*this);
    logCall(command_log::echoDevice, device);
    state_->echoDevice(device.c_str());
}

void DAQConnection::connectDevice(const std::string& serial, const std::string& interface) {
    Exchange exchange(*this);
    logCall(command_log::connectDevice, serial, interface);
    state_->connectDevice(serial.c_str(), interface.c_str(), "");
    // Recorded only after the server accepted the device, so one it refused is not tried again at
    // each connect. disconnectDevice goes the other way round and forgets first, so the device
    // stays forgotten even if its request fails.
    devices_.connected(serial, interface);
}

void DAQConnection::disconnectDevice(const std::string& serial) {
    Exchange exchange(*this);
    logCall(command_log::disconnectDevice, serial);
    devices_.disconnected(serial);
    state_->disconnectDevice(serial.c_str());
}

bool DAQConnection::asyncSubscribe(const std::string& path, std::uint32_t tag) {
    Exchange exchange(*this);
    // Only the journal is updated here; tracking the tag is left to the caller, through
    // registerAsyncRequest.
    subscriptions_.subscribed(path, SubscriptionJournal::Kind::subscribe);
    return sendAsyncSubscribe(path, tag);
}

bool DAQConnection::asyncGetValueAsPollData(const std::string& path, std::uint32_t tag) {
    Exchange exchange(*this);
    return sendAsyncGetValue(path, tag);
}

// Needs the lock held. It turns only the missing support for asynchronous requests into false;
// other failures pass through as exceptions. Journal and tracker are the caller's business.
bool DAQConnection::sendAsyncSubscribe(const std::string& path, std::uint32_t tag) {
    logCall(command_log::subscribe, path);
    try {
        state_->asyncSubscribe(path.c_str(), true, tag);
    } catch (const QOAPINoAsyncException&) {
        return false;
    }
    return true;
}

bool DAQConnection::sendAsyncGetValue(const std::string& path, std::uint32_t tag) {
    logCall(command_log::getAsEvent, path);
    try {
        state_->asyncGetValueAsPollData(path.c_str(), tag);
    } catch (const QOAPINoAsyncException&) {
        return false;
    }
    return true;
}

// Tag, request and tracking under one hold, so that no poll can meet the reply before its record.
bool DAQConnection::requestValueAsync(const std::string& path) {
    Exchange exchange(*this);
    const std::uint32_t tag = newAsyncTag();
    if (!sendAsyncGetValue(path, tag)) {
        return false;
    }
    // Only an accepted request is tracked, since no reply would ever settle the record of one that
    // was not sent.
    track(AsyncRequestTracker::kGetAsEventCommand, path, tag);
    return true;
}

bool DAQConnection::requestSubscribeAsync(const std::string& path) {
    Exchange exchange(*this);
    // Its owner asks for the value with it (a page control shows it at once).
    subscriptions_.subscribed(path, SubscriptionJournal::Kind::subscribeWithValue);
    const std::uint32_t tag = newAsyncTag();
    if (!sendAsyncSubscribe(path, tag)) {
        return false;
    }
    track(AsyncRequestTracker::kSubscribeCommand, path, tag);
    return true;
}

std::uint32_t DAQConnection::nextAsyncTag() {
    std::lock_guard lock(mutex_);
    return newAsyncTag();
}

// Needs mutex_ held, as it changes the shared counter. Zero is left out because questionTag_ uses
// it for "no open question".
std::uint32_t DAQConnection::newAsyncTag() {
    return nextNonZeroTag(asyncTag_);
}

// For a caller that sent the request itself; the tag must be the one it sent with.
void DAQConnection::registerAsyncRequest(std::uint16_t command, const std::string& path, std::uint32_t tag) {
    std::lock_guard lock(mutex_);
    track(command, path, tag);
}

void DAQConnection::track(std::uint16_t command, const std::string& path, std::uint32_t tag) {
    asyncTracker_.add(trackingClock_.now(), command, path, tag);
}

std::size_t DAQConnection::trackedAsyncRequests() const {
    std::lock_guard lock(mutex_);
    return asyncTracker_.size();
}

void DAQConnection::pollEvent(QOEvent* target, std::int64_t timeoutMs) {
    Exchange exchange(*this);
    // The lock is held while waiting, so other calls on this connection may be delayed by up to
    // the time-out.
    state_->poll(target, pollTimeout(timeoutMs));
}

std::int32_t DAQConnection::pollTimeout(std::int64_t timeoutMs) const {
    // A plain cast would wrap: 3000000000 ms would turn into -1294967296, a negative time-out
    // instead of a long one. Clamped, it becomes 2147483647, and negative values stay negative.
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(
        timeoutMs, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

void DAQConnection::askForAnswer() {
    Exchange exchange(*this);
    // One question at a time: asking again would restart the age of the one still waiting.
    if (questionTag_ != 0 || !state_->isConnected()) {
        return;
    }
    const std::uint32_t tag = newAsyncTag();
    try {
        // Sent directly, since sendAsyncSubscribe would write a log line. It also stays out of the
        // subscription journal, so a reconnect does not replay it.
        state_->asyncSubscribe(kAnswerProbePath, true, tag);
    } catch (const QOAPINoAsyncException&) {
        return;
    }
    track(AsyncRequestTracker::kSubscribeCommand, kAnswerProbePath, tag);
    // Set only after the request was accepted; an exception above leaves no question open.
    questionTag_ = tag;
    // Zero means that no question is open, so a clock that stands at 0 is recorded as 1.
    questionAskedAt_ = std::max<std::int64_t>(nanosecondsSinceEpoch(trackingClock_.now()), 1);
}

std::chrono::nanoseconds DAQConnection::unansweredFor() const {
    // Read once into a local: another call may clear the field at any moment, and a second read
    // could then give 0 and make the age the clock's whole value.
    const std::int64_t asked = questionAskedAt_;
    if (asked == 0) {
        return std::chrono::nanoseconds(0);
    }
    return std::chrono::nanoseconds(
        std::max<std::int64_t>(nanosecondsSinceEpoch(trackingClock_.now()) - asked, 0));
}

std::chrono::nanoseconds DAQConnection::unansweredByServer() const {
    const std::int64_t asked = questionAskedAt_;
    if (asked == 0) {
        return std::chrono::nanoseconds(0);
    }
    // Asked at 100 and caught up at 400 gives 300. If the last catch-up was at 80, before the
    // question, the difference is -20 and the result 0: nothing is certain yet.
    return std::chrono::nanoseconds(std::max<std::int64_t>(caughtUpAt_ - asked, 0));
}

bool DAQConnection::readToTheEnd() const {
    return readToTheEnd_;
}

// Needs mutex_ held, so tag and time change together for other calls. The tracker's record of the
// request is left as it is.
void DAQConnection::forgetQuestion() {
    questionTag_ = 0;
    questionAskedAt_ = 0;
}

int DAQConnection::receiveHandle() const {
    std::lock_guard lock(mutex_);
    // Taken under the lock, so it waits for a call in progress and never sees a session halfway
    // through a connect.
    return state_->isConnected() ? state_->receiveHandle() : -1;
}

std::uint64_t DAQConnection::lastTimestamp() const {
    std::lock_guard lock(mutex_);
    return lastTimestamp_;
}

// Before the first poll this is the time of construction, so an age computed from it does not
// start at the clock's epoch.
std::int64_t DAQConnection::lastPollTime() const {
    std::lock_guard lock(mutex_);
    return lastPollTime_;
}

}  // namespace kelvor
