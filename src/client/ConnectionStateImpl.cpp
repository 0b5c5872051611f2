/*
 * Turns client calls into binary requests and their replies into values or exceptions. A blocking
 * call checks the session, rebuilds the shared send buffer, sends it under a fresh tag and then
 * takes the replies with that tag from the message queue, which session reads fill. Get and set
 * requests are answered by a count first and the values after it, all under one tag. A returned
 * message stays valid only until the next session read, so a method must finish with one reply
 * before it waits for the next. Asynchronous requests go out with tag 0 and wait for nothing.
 */
#include "client/ConnectionStateImpl.hpp"

#include "base/Exception.hpp"
#include "client/IOSessionRaw.hpp"
#include "client/QOAPIException.hpp"
#include "client/ReplyReader.hpp"

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>

#include <cmath>
#include <cstring>

namespace kelvor {

namespace {

namespace request {
constexpr std::uint16_t list = 2;
constexpr std::uint16_t get = 4;
constexpr std::uint16_t getAsPollData = 5;
constexpr std::uint16_t setInteger = 7;
constexpr std::uint16_t setDouble = 8;
constexpr std::uint16_t setBytes = 9;
constexpr std::uint16_t subscribe = 11;
constexpr std::uint16_t unsubscribe = 13;
constexpr std::uint16_t update = 17;
constexpr std::uint16_t syncSetInteger = 19;
constexpr std::uint16_t syncSetDouble = 20;
constexpr std::uint16_t syncSetBytes = 21;
constexpr std::uint16_t asyncSubscribe = 28;
constexpr std::uint16_t asyncUnsubscribe = 29;
constexpr std::uint16_t asyncGetAsPollData = 30;
}  // namespace request

namespace reply {
constexpr std::uint16_t list = 3;
constexpr std::uint16_t valueCount = 6;
constexpr std::uint16_t setCount = 10;
constexpr std::uint16_t subscribe = 12;
constexpr std::uint16_t unsubscribe = 14;
// Events carry this type too; a reply is told from an event by its tag, which is not 0.
constexpr std::uint16_t value = 15;
constexpr std::uint16_t error = 16;
constexpr std::uint16_t update = 18;
}  // namespace reply

namespace valueType {
constexpr std::uint16_t doubleValue = 1;
constexpr std::uint16_t integerValue = 2;
constexpr std::uint16_t bytes = 7;
constexpr std::uint16_t doubleWithTimestamp = 32;
constexpr std::uint16_t integerWithTimestamp = 33;
constexpr std::uint16_t bytesWithTimestamp = 38;
}  // namespace valueType

// The length prefix of a string in a message is 16 bits wide, which sets this limit.
constexpr std::size_t maxStringLength = 0xFFFF;

[[noreturn]] void throwMalformedReply() {
    BOOST_THROW_EXCEPTION(QOException());
}

bool carriesTimestamp(std::uint16_t type) {
    return type == valueType::doubleWithTimestamp || type == valueType::integerWithTimestamp ||
           type == valueType::bytesWithTimestamp;
}

// The head of every value record in a reply: value type (refused unless `accepted`), a value count of one,
// the path, and the time stamp of the time-stamped types. Leaves the reader at the value.
template <typename Accepted>
std::uint16_t readValueRecordHead(ReplyReader& reader, Accepted accepted) {
    const std::uint16_t type = reader.read<std::uint16_t>();
    if (!accepted(type) || reader.read<std::uint32_t>() != 1) {
        throwMalformedReply();
    }
    reader.readString();
    if (carriesTimestamp(type)) {
        // The time stamp takes eight bytes between path and value; skipping it lets callers read
        // the value the same way for stamped and plain types.
        reader.skip(8);
    }
    return type;
}

bool isDoubleType(std::uint16_t type) {
    return type == valueType::doubleValue || type == valueType::doubleWithTimestamp;
}

bool isIntegerType(std::uint16_t type) {
    return type == valueType::integerValue || type == valueType::integerWithTimestamp;
}

// The value record of a numeric set: only the head is checked; the value is not read.
void checkNumericSetValue(ReplyReader& reader) {
    const std::uint16_t type = reader.read<std::uint16_t>();
    if ((type != valueType::doubleValue && type != valueType::integerValue) ||
        reader.read<std::uint32_t>() != 1) {
        throwMalformedReply();
    }
}

bool isSynchronisedMode(ConnectionState::SetValueMode_enum mode) {
    return mode == ConnectionState::SET_SYNCHRONISED;
}

// Turns a listing payload into its text as the buffer form leaves it: up to the first zero byte, without
// one trailing line feed.
std::string listingText(const SessionRawSeqRD_t& message) {
    const char* text = reinterpret_cast<const char*>(message.data);
    std::string listing(text, text == nullptr ? 0 : strnlen(text, message.length));
    // A listing cut short by a zero byte keeps its line feed: the four bytes "a\nb\n" become
    // "a\nb", while "a\n" followed by a zero byte stays "a\n".
    if (listing.size() == message.length && !listing.empty() && listing.back() == '\n') {
        listing.pop_back();
    }
    return listing;
}

}  // namespace

ConnectionStateImpl::ConnectionStateImpl(const ClientTimeouts& timeouts, Clock clock)
    : clock_(std::move(clock)), timeouts_(timeouts) {}

std::unique_ptr<ConnectionState> createConnectionState() {
    return std::make_unique<ConnectionStateImpl>();
}

void ConnectionStateImpl::setOwner(const std::shared_ptr<CancelCallback>& owner) {
    owner_ = owner;
}

void ConnectionStateImpl::checkConnected() const {
    if (!session_) {
        BOOST_THROW_EXCEPTION(QOAPIConnectionException());
    }
}

void ConnectionStateImpl::appendStringToMessage(const char* text) {
    if (text == nullptr) {
        BOOST_THROW_EXCEPTION(QOAPILengthException());
    }
    // Scanning stops one byte past the limit, so an overlong text is detected without walking all
    // of it: 65535 bytes pass, 65536 are refused.
    const std::size_t length = strnlen(text, maxStringLength + 1);
    if (length > maxStringLength) {
        BOOST_THROW_EXCEPTION(QOAPILengthException());
    }
    // The message holds the length and then the bytes, without a terminating zero.
    appendLittleEndian(sendBuffer_, static_cast<std::uint16_t>(length));
    sendBuffer_.insert(sendBuffer_.end(), text, text + length);
}

std::uint16_t ConnectionStateImpl::nextTag() {
    // After 65535 the counter wraps to 0 and is stepped once more to 1, because 0 marks events,
    // the handshake reply and requests sent without waiting.
    if (++tagCounter_ == 0) {
        ++tagCounter_;
    }
    return tagCounter_;
}

// The buffer is sent as it stands, so callers must have cleared it and filled it with this request
// alone. The flush has to come before any wait for the reply.
std::uint16_t ConnectionStateImpl::sendRequest(std::uint16_t type) {
    const std::uint16_t tag = nextTag();
    session_->transfer(type, tag, sendBuffer_);
    session_->flush();
    return tag;
}

SessionRawSeqRD_t& ConnectionStateImpl::request(std::uint16_t type, std::uint16_t expectedReply,
                                                std::chrono::milliseconds timeout) {
    const std::uint16_t tag = sendRequest(type);
    SessionRawSeqRD_t& message = pollAndWaitForMsgRef(tag, timeout);
    // The wait has already marked the message done, so an error reply is consumed even though this
    // check throws.
    checkReplyType(message, expectedReply);
    return message;
}

// Takes one more reply to a tag already sent, which lets a request with several replies collect
// them in order of arrival. The reply timeout starts anew for each call.
SessionRawSeqRD_t& ConnectionStateImpl::awaitReply(std::uint16_t tag, std::uint16_t expectedReply) {
    SessionRawSeqRD_t& message = pollAndWaitForMsgRef(tag, timeouts_.reply);
    checkReplyType(message, expectedReply);
    return message;
}

SessionRawSeqRD_t& ConnectionStateImpl::pollAndWaitForMsgRef(std::uint16_t tag,
                                                             std::chrono::milliseconds timeout) {
    bool firstPass = true;
    Clock::time_point deadline;
    for (;;) {
        replyCursor_.adjust(messages_);
        while (replyCursor_.index < messages_.size()) {
            // The index moves on before the match is tested and the cursor is a member, so a later
            // wait resumes after the message returned here.
            SessionRawSeqRD_t& message = messages_[replyCursor_.index++];
            if (!message.isDone() && message.ref == tag) {
                message.markDone();
                return message;
            }
        }
        const bool wasEmpty = messages_.empty();
        const std::uint64_t lastSequence = wasEmpty ? 0 : messages_.back().sequence;
        session_->read(messages_);
        const Clock::time_point now = clock_.now();
        // The deadline is set after the first read, so a reply that is already queued or arrives
        // with that read is returned even with a timeout of zero.
        if (firstPass) {
            deadline = now + timeout;
            firstPass = false;
        } else if (deadline < now) {
            BOOST_THROW_EXCEPTION(QOAPITimeoutException());
        }
        // Arrival is judged by the last sequence number rather than by the queue's size, which
        // could stay the same if entries left while others came.
        const bool arrived = !messages_.empty() && (wasEmpty || messages_.back().sequence != lastSequence);
        // After an arrival the wait is skipped, so that new messages are scanned at once.
        if (!arrived) {
            session_->waitForData(std::chrono::milliseconds(1));
        }
    }
}

void ConnectionStateImpl::checkReplyType(const SessionRawSeqRD_t& message, std::uint16_t expected) const {
    if (message.type == expected) {
        return;
    }
    // An error reply carries the server's 16-bit code, which travels on in the exception. Any
    // other unexpected type means the reply does not fit this step of the exchange.
    if (message.type == reply::error) {
        ReplyReader reader(message.data, message.length);
        BOOST_THROW_EXCEPTION(QOAPIServerException(reader.read<std::uint16_t>()));
    }
    BOOST_THROW_EXCEPTION(QOAPICommandException());
}

void ConnectionStateImpl::listNodes(const char* path, char* buffer, std::uint32_t size, std::uint32_t flags) {
    checkConnected();
    sendBuffer_.clear();
    appendStringToMessage(path);
    appendLittleEndian(sendBuffer_, flags);
    const std::uint16_t tag = sendRequest(request::list);
    const SessionRawSeqRD_t& message = pollAndWaitForMsgRef(tag, timeouts_.reply);
    // The size is judged only after the reply has been taken, so a refused buffer leaves no
    // unconsumed listing in the queue.
    if (size == 0) {
        BOOST_THROW_EXCEPTION(QOAPILengthException());
    }
    // From here on the caller holds an empty string if the reply is an error or the listing does
    // not fit.
    buffer[0] = '\0';
    checkReplyType(message, reply::list);
    const std::uint32_t length = message.length;
    if (length == 0) {
        return;
    }
    // One byte is kept for the terminator: a buffer of 10 takes at most 9 bytes, even when the
    // last one is a line feed that the terminator then replaces.
    if (length > size - 1) {
        BOOST_THROW_EXCEPTION(QOAPILengthException());
    }
    std::memcpy(buffer, message.data, length);
    if (buffer[length - 1] == '\n') {
        buffer[length - 1] = '\0';
    } else {
        buffer[length] = '\0';
    }
}

void ConnectionStateImpl::listNodes(const std::string& path, std::uint32_t flags,
                                    std::vector<std::string>& nodes) {
    // The listing is taken straight from the reply, however long (the frame size is capped), rather than
    // through a buffer of guessed size.
    checkConnected();
    sendBuffer_.clear();
    appendStringToMessage(path.c_str());
    appendLittleEndian(sendBuffer_, flags);
    const std::string listing = listingText(request(request::list, reply::list, timeouts_.reply));
    nodes.clear();
    // Runs of line feeds count as one separator, so no empty names appear between entries; an
    // empty listing yields a single empty string.
    boost::split(nodes, listing, boost::is_any_of("\n"), boost::token_compress_on);
}

void ConnectionStateImpl::update() {
    checkConnected();
    sendBuffer_.clear();
    // The name before the scope operator finds the namespace of message codes, while the call
    // itself finds the member function.
    request(request::update, reply::update, timeouts_.reply);
}

std::uint16_t ConnectionStateImpl::requestSingleValue(std::uint16_t type, const char* path) {
    checkConnected();
    sendBuffer_.clear();
    appendStringToMessage(path);
    const std::uint16_t tag = sendRequest(type);
    const SessionRawSeqRD_t& announcement = awaitReply(tag, reply::valueCount);
    ReplyReader reader(announcement.data, announcement.length);
    // No match and several matches both end here, since callers handle exactly one value.
    if (reader.read<std::uint32_t>() != 1) {
        BOOST_THROW_EXCEPTION(QOAPINotFoundException());
    }
    // The value message follows under the same tag, so the caller needs it for the next wait.
    return tag;
}

void ConnectionStateImpl::getDoubleIntegerData(const char* path, double* doubleValue,
                                               std::int64_t* integerValue) {
    const std::uint16_t tag = requestSingleValue(request::get, path);
    const SessionRawSeqRD_t& message = awaitReply(tag, reply::value);
    ReplyReader reader(message.data, message.length);
    reader.check(6);
    const std::uint16_t type =
        readValueRecordHead(reader, [](std::uint16_t t) { return isDoubleType(t) || isIntegerType(t); });
    // Either target may be null. A double is cut towards zero for the integer target, so -2.7
    // gives -2.
    if (isDoubleType(type)) {
        const double value = reader.read<double>();
        if (doubleValue != nullptr) {
            *doubleValue = value;
        }
        if (integerValue != nullptr) {
            *integerValue = static_cast<std::int64_t>(std::trunc(value));
        }
    } else {
        const std::int64_t value = reader.read<std::int64_t>();
        if (doubleValue != nullptr) {
            *doubleValue = static_cast<double>(value);
        }
        if (integerValue != nullptr) {
            *integerValue = value;
        }
    }
}

void ConnectionStateImpl::getDouble(const char* path, double& value) {
    getDoubleIntegerData(path, &value, nullptr);
}

void ConnectionStateImpl::getInteger(const char* path, std::int64_t& value) {
    getDoubleIntegerData(path, nullptr, &value);
}

void ConnectionStateImpl::getBinaryData(const char* path, std::uint8_t* buffer, std::uint32_t& length,
                                        std::uint32_t size) {
    const std::uint16_t tag = requestSingleValue(request::get, path);
    const SessionRawSeqRD_t& message = awaitReply(tag, reply::value);
    ReplyReader reader(message.data, message.length);
    readValueRecordHead(
        reader, [](std::uint16_t t) { return t == valueType::bytes || t == valueType::bytesWithTimestamp; });
    // The length is stored before the buffer size is judged, so the caller sees it even when the
    // buffer is refused.
    length = reader.read<std::uint32_t>();
    // The length comes from the message itself and must be backed by bytes received before
    // anything is copied.
    reader.check(length);
    if (size == 0 || length >= size - 1) {
        BOOST_THROW_EXCEPTION(QOAPILengthException());
    }
    std::memcpy(buffer, reader.position(), length);
}

void ConnectionStateImpl::getSample(const char* path, void* destination, std::uint64_t size,
                                    std::uint16_t valueType) {
    const std::uint16_t tag = requestSingleValue(request::get, path);
    const SessionRawSeqRD_t& message = awaitReply(tag, reply::value);
    ReplyReader reader(message.data, message.length);
    // The type must equal the requested one exactly, and no time stamp is skipped: whatever
    // follows the path is copied as it is.
    if (reader.read<std::uint16_t>() != valueType || reader.read<std::uint32_t>() != 1) {
        BOOST_THROW_EXCEPTION(QOAPINotFoundException());
    }
    reader.readString();
    reader.check(size);
    std::memcpy(destination, reader.position(), size);
}

void ConnectionStateImpl::getValueAsPollData(const char* path) {
    // Only the announcement is awaited; the value itself is not read here.
    requestSingleValue(request::getAsPollData, path);
}

void ConnectionStateImpl::setInteger(const char* path, const std::int64_t& value, SetValueMode_enum mode) {
    checkConnected();
    sendBuffer_.clear();
    appendStringToMessage(path);
    appendLittleEndian(sendBuffer_, value);
    const std::uint16_t tag =
        sendRequest(isSynchronisedMode(mode) ? request::syncSetInteger : request::setInteger);
    // Without a wait, the replies to this set are left to a plain poll, which marks them done as
    // it passes them.
    if (mode != SET_NO_WAIT) {
        awaitSetReplies(tag, checkNumericSetValue);
    }
}

void ConnectionStateImpl::setDouble(const char* path, const double& value, SetValueMode_enum mode) {
    checkConnected();
    sendBuffer_.clear();
    appendStringToMessage(path);
    appendLittleEndian(sendBuffer_, value);
    const std::uint16_t tag =
        sendRequest(isSynchronisedMode(mode) ? request::syncSetDouble : request::setDouble);
    if (mode != SET_NO_WAIT) {
        awaitSetReplies(tag, checkNumericSetValue);
    }
}

void ConnectionStateImpl::awaitSetReplies(std::uint16_t tag,
                                          const std::function<void(ReplyReader&)>& checkValue) {
    const SessionRawSeqRD_t& announcement = awaitReply(tag, reply::setCount);
    // The count is copied out before the loop, because the next wait may read the session and
    // invalidate the announcement.
    const std::uint32_t count = ReplyReader(announcement.data, announcement.length).read<std::uint32_t>();
    if (count == 0) {
        BOOST_THROW_EXCEPTION(QOAPINotFoundException());
    }
    // A path that set three nodes gives one count message and three value messages, all under this
    // tag.
    for (std::uint32_t i = 0; i < count; ++i) {
        const SessionRawSeqRD_t& message = awaitReply(tag, reply::value);
        ReplyReader reader(message.data, message.length);
        checkValue(reader);
    }
}

void ConnectionStateImpl::setBinaryData(const char* path, const std::uint8_t* bytes,
                                        const std::uint32_t& length, std::uint32_t, SetValueMode_enum mode) {
    checkConnected();
    sendBuffer_.clear();
    appendStringToMessage(path);
    appendLittleEndian(sendBuffer_, length);
    // With a length of 0 the pointer is not touched, so it may be null.
    if (length > 0) {
        sendBuffer_.insert(sendBuffer_.end(), bytes, bytes + length);
    }
    const std::uint16_t tag =
        sendRequest(isSynchronisedMode(mode) ? request::syncSetBytes : request::setBytes);
    if (mode == SET_NO_WAIT) {
        return;
    }
    // Each node set answers with the number of bytes it took.
    awaitSetReplies(tag, [length](ReplyReader& reader) {
        reader.check(6);
        readValueRecordHead(reader, [](std::uint16_t t) { return t == valueType::integerValue; });
        // After the head come two bytes that are passed over and a 64-bit count, ten bytes in all;
        // a set of 100 bytes must report 100.
        reader.check(10);
        reader.skip(2);
        if (reader.read<std::uint64_t>() != length) {
            BOOST_THROW_EXCEPTION(QOAPIInternalException());
        }
    });
}

void ConnectionStateImpl::subscribe(const char* path, bool subscribe) {
    checkConnected();
    sendBuffer_.clear();
    appendStringToMessage(path);
    if (subscribe) {
        request(request::subscribe, reply::subscribe, timeouts_.reply);
    } else {
        request(request::unsubscribe, reply::unsubscribe, timeouts_.reply);
    }
}

void ConnectionStateImpl::sendNoReplyRequest(std::uint16_t type, const char* path, std::uint32_t requestId) {
    checkConnected();
    sendBuffer_.clear();
    appendStringToMessage(path);
    appendLittleEndian(sendBuffer_, requestId);
    // Tag 0 is used and the tag counter is left alone; the id in the payload is what identifies
    // the request.
    session_->transfer(type, 0, sendBuffer_);
    session_->flush();
}

void ConnectionStateImpl::asyncSubscribe(const char* path, bool subscribe, std::uint32_t requestId) {
    if (legacyServer_) {
        // The parameter hides the method of the same name, hence the explicit this. The exception
        // below follows only once the blocking request has succeeded; if that fails, its own
        // exception is raised instead.
        this->subscribe(path, subscribe);
        BOOST_THROW_EXCEPTION(QOAPINoAsyncException());
    }
    sendNoReplyRequest(subscribe ? request::asyncSubscribe : request::asyncUnsubscribe, path, requestId);
}

void ConnectionStateImpl::asyncGetValueAsPollData(const char* path, std::uint32_t requestId) {
    if (legacyServer_) {
        // As with subscribing, the blocking request is completed before the exception tells the
        // caller that no asynchronous one was made.
        getValueAsPollData(path);
        BOOST_THROW_EXCEPTION(QOAPINoAsyncException());
    }
    sendNoReplyRequest(request::asyncGetAsPollData, path, requestId);
}

}  // namespace kelvor
