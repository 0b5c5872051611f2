/*
 * Writes vectors to a server node, either as one caller-built block or as a whole array cut into
 * blocks of at most 1024 element bytes. For an array, blocks go out without waiting for each other
 * and their acknowledgements are matched by tag. tagCounter_ holds the tag of the last request,
 * and replyCursor_ marks how far the received messages have been searched. vectorWrite notes the
 * first tag before sending and the end tag after the last block, then reads until the two meet.
 */
#include <algorithm>
#include <cstring>

#include "client/CancelCallback.hpp"
#include "client/ConnectionStateImpl.hpp"
#include "client/IOSessionRaw.hpp"
#include "client/LittleEndian.hpp"
#include "client/QOAPIException.hpp"
#include "client/ReplyReader.hpp"

namespace kelvor {

namespace {

constexpr uint16_t vectorBlockRequest = 31;
constexpr uint16_t vectorBlockReply = 32;
constexpr uint16_t vectorStatusRequest = 33;
constexpr uint16_t vectorStatusReply = 34;
constexpr std::size_t vectorBlockBytes = 1024;
constexpr auto acknowledgementInterval = std::chrono::milliseconds(100);
constexpr auto writeIdleSlice = std::chrono::milliseconds(1);

// The tag that follows `tag`: request tags skip 0.
uint16_t tagAfter(uint16_t tag) {
    // Wraps past 0, so 65535 is followed by 1.
    return tag == 0xFFFF ? 1 : uint16_t(tag + 1);
}

void checkElementType(uint32_t type) {
    if (type > QO_VECTOR_ELEMENT_TYPE_ASCIIZ) {
        BOOST_THROW_EXCEPTION(QOAPILengthException());
    }
}

// A refused block is an error, whether the refusal came as an error reply or as a non-zero result code.
void checkAcknowledgement(const ConnectionStateImpl& connection, const SessionRawSeqRD_t& reply,
                          uint16_t expected) {
    connection.checkReplyType(reply, expected);
    ReplyReader reader(reply.data, reply.length);
    const uint16_t result = reader.read<uint16_t>();
    if (result != 0) {
        BOOST_THROW_EXCEPTION(QOAPIServerException(result));
    }
}

}  // namespace

void ConnectionStateImpl::vectorWriteSendBlock(const std::string& path, const QOVectorData* block) {
    if (block == nullptr) {
        BOOST_THROW_EXCEPTION(QOAPINullPointerException());
    }
    checkElementType(block->elementType);
    const std::size_t bytes = std::size_t(block->blockElements) * vectorElementSize(block->elementType);
    // The limit is the element room of an event's data area. The checks come before sendBuffer_ is
    // touched, so a rejected block sends nothing.
    if (bytes > QOEvent::kDataAreaSize - QOVectorData::kElementsOffset) {
        BOOST_THROW_EXCEPTION(QOAPILengthException());
    }
    checkConnected();
    sendBuffer_.clear();
    appendStringToMessage(path.c_str());
    appendLittleEndian<uint64_t>(sendBuffer_, block->totalElements);
    appendLittleEndian<uint64_t>(sendBuffer_, block->blockOffset);
    appendLittleEndian<uint32_t>(sendBuffer_, block->blockElements);
    appendLittleEndian<uint8_t>(sendBuffer_, block->elementType);
    sendBuffer_.insert(sendBuffer_.end(), block->elements(), block->elements() + bytes);
    session_->transfer(vectorBlockRequest, nextTag(), sendBuffer_);
}

void ConnectionStateImpl::vectorWriteBlock(const std::string& path, const QOVectorData* block) {
    vectorWriteSendBlock(path, block);
    session_->flush();
    // tagCounter_ still names the block just sent, because no other request was made in between.
    checkAcknowledgement(*this, pollAndWaitForMsgRef(tagCounter_, timeouts_.reply), vectorBlockReply);
}

void ConnectionStateImpl::vectorWriteGetStatus(const std::string& path, QOVectorWriteStatus_enum& status) {
    checkConnected();
    sendBuffer_.clear();
    appendStringToMessage(path.c_str());
    const SessionRawSeqRD_t& reply = request(vectorStatusRequest, vectorStatusReply, timeouts_.reply);
    ReplyReader reader(reply.data, reply.length);
    const uint16_t result = reader.read<uint16_t>();
    if (result != 0) {
        BOOST_THROW_EXCEPTION(QOAPIServerException(result));
    }
    // Assigned only after a zero result, so a refusal leaves the caller's value alone.
    status = QOVectorWriteStatus_enum(reader.read<uint16_t>());
}

// Expects replies in tag order: a message with another tag is passed over, and the cursor has
// moved beyond it. Returns the tag still awaited, so with expected 7, end 0 and replies 7 and 8
// present it returns 9.
std::uint16_t ConnectionStateImpl::collectAcknowledgements(std::uint16_t expected, std::uint16_t end) {
    replyCursor_.adjust(messages_);
    while (expected != end && replyCursor_.index < messages_.size()) {
        SessionRawSeqRD_t& message = messages_[replyCursor_.index++];
        if (message.isDone() || message.ref != expected) {
            continue;
        }
        // Marked before the check, so a refusal is consumed even though it raises.
        message.markDone();
        checkAcknowledgement(*this, message, vectorBlockReply);
        expected = tagAfter(expected);
    }
    return expected;
}

void ConnectionStateImpl::vectorWrite(const std::string& path, const void* data,
                                      QOVectorElementType_enum type, std::uint64_t count) {
    checkElementType(type);
    if (data == nullptr && count > 0) {
        BOOST_THROW_EXCEPTION(QOAPINullPointerException());
    }
    const auto* elements = static_cast<const uint8_t*>(data);
    // A string lacking its closing zero gets one: the three characters abc give a total of 4,
    // while abc with its zero, count 4, stays at 4. An empty string becomes a single zero.
    const bool appendTerminator =
        type == QO_VECTOR_ELEMENT_TYPE_ASCIIZ && (count == 0 || elements[count - 1] != 0);
    const uint64_t total = appendTerminator ? count + 1 : count;
    const std::size_t elementSize = vectorElementSize(type);
    // Elements of 8 bytes give 128 to a block, so 300 of them go out as 128, 128 and 44.
    const uint64_t perBlock = vectorBlockBytes / elementSize;

    // Room for one block: the record and at most 1024 element bytes.
    std::vector<uint64_t> storage((QOVectorData::kElementsOffset + vectorBlockBytes) / sizeof(uint64_t));
    auto* block = reinterpret_cast<QOVectorData*>(storage.data());

    const std::shared_ptr<CancelCallback> owner = owner_.lock();
    const auto cancelled = [&owner] { return owner && owner->cancel(); };
    uint16_t expected = tagAfter(tagCounter_);
    Clock::time_point collectAt = clock_.now() + acknowledgementInterval;

    uint64_t offset = 0;
    bool abandoned = false;
    for (uint64_t remaining = total; remaining > 0;) {
        const uint64_t k = std::min(perBlock, remaining);
        block->elementType = type;
        block->totalElements = total;
        block->blockOffset = offset;
        block->blockElements = uint32_t(k);
        // The last block takes one element fewer from the caller. For 1024 characters without a
        // zero, the second block has k = 1, copies nothing and carries just the terminator.
        if (appendTerminator && remaining <= perBlock) {
            std::memcpy(block->elements(), elements + offset * elementSize, (k - 1) * elementSize);
            block->elements()[k - 1] = 0;
        } else {
            std::memcpy(block->elements(), elements + offset * elementSize, k * elementSize);
        }
        vectorWriteSendBlock(path, block);
        offset += k;
        remaining -= k;
        // Once the last block is out the server takes the whole vector: the owner can no longer stop it, and
        // a caller told otherwise would report a write that happened as interrupted.
        if (remaining > 0 && cancelled()) {
            abandoned = true;
            break;
        }
        if (const Clock::time_point now = clock_.now(); collectAt < now) {
            collectAt = now + acknowledgementInterval;
            session_->read(messages_);
            // No request carries tag 0, so this end never stops the search. A refusal found here
            // raises before the rest is sent.
            expected = collectAcknowledgements(expected, 0);
        }
    }

    session_->flush();
    const uint16_t end = tagAfter(tagCounter_);
    Clock::time_point deadline = clock_.now() + timeouts_.reply;
    while (expected != end) {
        session_->read(messages_);
        const uint16_t before = expected;
        expected = collectAcknowledgements(expected, end);
        const Clock::time_point now = clock_.now();
        if (expected != before) {
            // Progress restarts the timeout, so it limits the gap between acknowledgements and not
            // the whole wait.
            deadline = now + timeouts_.reply;
            continue;
        }
        if (deadline < now) {
            BOOST_THROW_EXCEPTION(QOAPITimeoutException());
        }
        // After a cancel the wait ends at the first pass that brings no new acknowledgement.
        if (abandoned) {
            return;
        }
        session_->waitForData(writeIdleSlice);
    }
}

}  // namespace kelvor
