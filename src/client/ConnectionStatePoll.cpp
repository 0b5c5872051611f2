/*
 * Delivers server events to the caller one at a time, by reading the session into the message
 * queue and decoding the next event found there. A plain poll moves the shared poll cursor and
 * discards stray replies; a filtered poll scans with a copy and leaves what it does not want.
 * Scope data goes through one tracker per path, and the trackers are asked for pending data after
 * each read. Other events are decoded into the caller's event before returning, because message
 * memory lasts only until the next session read.
 */
#include <cstring>

#include "base/Logging.hpp"
#include "client/ConnectionStateImpl.hpp"
#include "client/EventPayload.hpp"
#include "client/IOSessionRaw.hpp"
#include "client/LittleEndian.hpp"
#include "client/QOAPIException.hpp"
#include "client/ReplyReader.hpp"
#include "client/ScopeFramesTracker.hpp"

namespace kelvor {

namespace {

// Value replies use the same number, so the poll also tests that the reference is 0.
constexpr uint16_t eventMessageType = 15;
constexpr std::size_t eventHeaderSize = 8;  // value type, count, path length
constexpr uint16_t maxEventPathLength = 255;
constexpr auto idleSlice = std::chrono::milliseconds(1);

}  // namespace

void ConnectionStateImpl::poll(QOEvent* event, std::int32_t timeoutMilliseconds) {
    pollEvents(event, timeoutMilliseconds, nullptr);
}

void ConnectionStateImpl::poll(QOEvent* event, std::int32_t timeoutMilliseconds,
                               const EventPathFilter& wanted) {
    pollEvents(event, timeoutMilliseconds, &wanted);
}

int ConnectionStateImpl::receiveHandle() const {
    return session_ ? session_->receiveHandle() : -1;
}

void ConnectionStateImpl::pollEvents(QOEvent* event, std::int32_t timeoutMilliseconds,
                                     const EventPathFilter* wanted) {
    checkConnected();
    if (event == nullptr) {
        BOOST_THROW_EXCEPTION(QOAPINullPointerException());
    }
    // Clearing first means that a poll ending without an event does not hand back the previous
    // one.
    event->clear();
    // A negative timeout looks through what can be read without waiting; zero or more sets a
    // deadline.
    const bool mayWait = timeoutMilliseconds >= 0;
    // A filtered poll must leave what it skips to the next plain poll, so it scans with a cursor of its own.
    MessageCursor filteredCursor = pollCursor_;
    MessageCursor& cursor = wanted != nullptr ? filteredCursor : pollCursor_;
    bool firstPass = true;
    Clock::time_point deadline;
    for (;;) {
        const Clock::time_point now = clock_.now();
        cursor.adjust(messages_);
        while (cursor.index < messages_.size()) {
            SessionRawSeqRD_t& message = messages_[cursor.index++];
            // Messages taken by a filtered poll or by a waiting request may still stand in the
            // queue, marked done.
            if (message.isDone()) {
                continue;
            }
            if (message.type != eventMessageType || message.ref != 0) {
                // Late replies and acknowledgements nobody waits for any more.
                if (wanted == nullptr) {
                    message.markDone();
                }
                continue;
            }
            if (takeEvent(message, *event, cursor, wanted)) {
                return;
            }
        }
        if (mayWait && !messages_.empty()) {
            session_->waitForData(idleSlice);
        }
        session_->read(messages_);
        if (deliverPendingScopeData(*event, wanted)) {
            return;
        }
        if (!mayWait) {
            // Until a read brings nothing more to look at.
            cursor.adjust(messages_);
            if (cursor.index >= messages_.size()) {
                return;
            }
            continue;
        }
        if (firstPass) {
            firstPass = false;
            // The deadline counts from the start of the first pass: with a timeout of 100 it lies
            // 100 ms after that, and the loop gives up in the first pass that began later and
            // found nothing.
            deadline = now + std::chrono::milliseconds(timeoutMilliseconds);
            continue;
        }
        if (deadline < now) {
            return;
        }
        session_->waitForData(idleSlice);
    }
}

bool ConnectionStateImpl::deliverPendingScopeData(QOEvent& event, const EventPathFilter* wanted) {
    // At most one event is delivered per call, from the first path in map order with something
    // pending. The filter is asked first, so unwanted trackers keep their data.
    for (auto& [path, tracker] : scopeTrackers_) {
        if ((wanted == nullptr || (*wanted)(path)) && tracker->deliverPending(event)) {
            return true;
        }
    }
    return false;
}

bool ConnectionStateImpl::takeEvent(SessionRawSeqRD_t& message, QOEvent& event, MessageCursor& cursor,
                                    const EventPathFilter* wanted) {
    // A malformed event is consumed before its error is raised, so that it cannot block the stream.
    if (message.length < eventHeaderSize) {
        message.markDone();
        checkBoundary(eventHeaderSize, message.length);
    }
    const uint16_t valueType = readLittleEndian<uint16_t>(message.data);
    const uint32_t count = readLittleEndian<uint32_t>(message.data + 2);
    const uint16_t pathLength = readLittleEndian<uint16_t>(message.data + 6);
    if (pathLength > maxEventPathLength) {
        message.markDone();
        BOOST_THROW_EXCEPTION(QOAPILengthException());
    }
    // With a path of 20 bytes the payload begins at 8 + 20 = 28; a message that ends exactly there
    // passes the check with an empty payload.
    const std::size_t dataOffset = eventHeaderSize + pathLength;
    if (dataOffset > message.length) {
        message.markDone();
        checkBoundary(dataOffset, message.length);
    }
    // A view into the read buffer: the path is copied only into the event, never into a string.
    const std::string_view path(reinterpret_cast<const char*>(message.data) + eventHeaderSize, pathLength);
    if (wanted != nullptr && !(*wanted)(path)) {
        return false;
    }
    if (valueType == QO_VALUE_TYPE_SCOPE_WAVE) {
        // The map's transparent comparison allows a lookup by view; a string is built only when a
        // path is first seen.
        auto tracker = scopeTrackers_.find(path);
        if (tracker == scopeTrackers_.end()) {
            tracker = scopeTrackers_
                          .emplace(std::string(path), std::make_shared<ScopeFramesTracker>(
                                                          messages_, clock_, std::string(path), apiLevel_))
                          .first;
        }
        return tracker->second->processPacket(message, event, cursor);
    }
    // Marking comes before decoding, so an event refused below is not offered again; its bytes
    // stay readable until the next session read.
    message.markDone();
    std::memcpy(event.path, path.data(), pathLength);
    event.path[pathLength] = '\0';
    event.data = event.dataArea;
    const uint8_t* data = message.data + dataOffset;
    const std::size_t size = message.length - dataOffset;
    if (valueType == QO_VALUE_TYPE_VECTOR_DATA) {
        decodeVectorBlock(data, size, event);
        return true;
    }
    if (size > QOEvent::kDataAreaSize) {
        BOOST_THROW_EXCEPTION(QOAPILengthException());
    }
    // Consumers read `count` samples from the data area: the count must be backed by the bytes received.
    if (!eventDataFits(valueType, count, data, size)) {
        QO_LOG(logging::error) << "Corrupt reply data";
        BOOST_THROW_EXCEPTION(QOException());
    }
    std::memcpy(event.dataArea, data, size);
    event.valueType = valueType;
    event.count = count;
    return true;
}

}  // namespace kelvor
