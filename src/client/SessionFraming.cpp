/*
 * Cuts a received byte stream into messages and appends them to a queue, wherever the frames
 * happen to fall across the read buffers. The state engine keeps its place between calls to
 * process, so buffers must be handed in in stream order. A payload that lies whole in one buffer
 * is passed on as a pointer into it, while one spread over several is gathered and moved into a
 * temporary slot. Each message carries the index of the buffer or slot it came from, and a slot
 * stays occupied until it is released.
 */
#include "client/SessionFraming.hpp"

#include "base/Exception.hpp"
#include "base/Logging.hpp"
#include "client/LittleEndian.hpp"

#include <algorithm>
#include <cstring>

namespace kelvor {

namespace {

constexpr std::size_t pathLengthFieldSize = 2;

std::string blockSizeError(std::uint64_t collected, std::uint64_t expected) {
    return "Illegal block size detected. Block size " + std::to_string(collected) + " is larger than " +
           std::to_string(expected) + " specified in header.";
}

}  // namespace

// Types not listed count as having a path, so for an unknown type the two bytes after the header
// are read as a path length.
bool frameTypeHasPath(std::uint16_t type) {
    switch (type) {
        case 1:
        case 3:
        case 6:
        case 10:
        case 12:
        case 14:
        case 15:
        case 16:
        case 22:
        case 23:
        case 24:
        case 25:
        case 32:
        case 34:
            return false;
        default:
            return true;
    }
}

// The stored length includes the header itself, which is what evaluateHeader expects. For a type
// with a path, bodyLength must also cover the path length field and the path.
void writeFrameHeader(std::uint8_t* out, std::uint16_t type, std::uint32_t bodyLength,
                      std::uint16_t reference) {
    writeLittleEndian<std::uint16_t>(out, type);
    writeLittleEndian<std::uint16_t>(out + 2, 0);
    writeLittleEndian<std::uint32_t>(out + 4, bodyLength + static_cast<std::uint32_t>(frameHeaderSize));
    writeLittleEndian<std::uint16_t>(out + 8, reference);
    writeLittleEndian<std::uint16_t>(out + 10, 0);
}

// Takes over the contents without copying and returns the index to release later. An empty slot
// counts as free, so bytes must not be empty. The search is skipped when all slots are occupied.
std::uint16_t TemporaryBuffers::swapIn(std::vector<std::uint8_t>& bytes) {
    for (std::size_t position = 0; slotsInUse_ < slots_.size() && position < slots_.size(); ++position) {
        if (slots_[position].empty()) {
            slots_[position].swap(bytes);
            ++slotsInUse_;
            return static_cast<std::uint16_t>(temporaryBase + position);
        }
    }
    // Indices travel as 16-bit values, so the table cannot grow past 0xFFFF.
    const std::size_t index = temporaryBase + slots_.size();
    if (index > 0xFFFF) {
        BOOST_THROW_EXCEPTION(QOIOInternalException("Too many temporary buffers (0x10000)."));
    }
    slots_.push_back(std::move(bytes));
    bytes.clear();
    ++slotsInUse_;
    return static_cast<std::uint16_t>(index);
}

// Indices below temporaryBase, beyond the table or of a slot already free are ignored, so
// releasing twice does not upset the count.
void TemporaryBuffers::release(std::uint16_t index) {
    const std::size_t position = index - temporaryBase;
    if (index < temporaryBase || position >= slots_.size() || slots_[position].empty()) {
        return;
    }
    slots_[position].clear();
    --slotsInUse_;
    // Only free slots at the end are dropped, because removing one in the middle would shift the
    // indices of occupied slots. With six slots and the last two free, the table shrinks to four
    // and stops there.
    while (slots_.size() > 4 && slots_.back().empty()) {
        slots_.pop_back();
    }
}

void StateEngineRD_SessionRaw::process(RawReadBuffer& buffer, MessageQueue& messages,
                                       std::uint64_t bufferIndex) {
    // A framing error is final: the position in the stream is lost, so each later call throws the
    // same message again.
    if (!failure_.empty()) {
        BOOST_THROW_EXCEPTION(QOIOInternalException(failure_));
    }
    currentBufferIndex_ = bufferIndex;
    const std::uint8_t* bytes = buffer.storage.data();
    while (buffer.readPosition < buffer.fill) {
        const std::size_t available = buffer.fill - buffer.readPosition;
        switch (state_) {
            case header:
                collected_ = 0;
                if (available < frameHeaderSize) {
                    headerAccumulator_.assign(bytes + buffer.readPosition, bytes + buffer.fill);
                    buffer.readPosition = buffer.fill;
                    state_ = headerContinued;
                } else {
                    const std::uint8_t* at = bytes + buffer.readPosition;
                    buffer.readPosition += frameHeaderSize;
                    evaluateHeader(at, messages);
                }
                break;
            case headerContinued: {
                // Takes only what the header still lacks; the rest of the buffer belongs to the
                // path or payload.
                const std::size_t take = std::min(available, frameHeaderSize - headerAccumulator_.size());
                headerAccumulator_.insert(headerAccumulator_.end(), bytes + buffer.readPosition,
                                          bytes + buffer.readPosition + take);
                buffer.readPosition += take;
                if (headerAccumulator_.size() == frameHeaderSize) {
                    evaluateHeader(headerAccumulator_.data(), messages);
                }
                break;
            }
            // The two length bytes have a state each because a buffer may end between them.
            case pathLengthLow:
                pathLength_ = bytes[buffer.readPosition++];
                state_ = pathLengthHigh;
                break;
            case pathLengthHigh:
                readPathLengthHigh(bytes[buffer.readPosition++], messages);
                break;
            case path:
                readPath(buffer, messages);
                break;
            case payload:
                readPayload(buffer, messages);
                break;
            default:
                fail("Illegal state of RD engine.");
        }
    }
    // A claimed buffer is left uncleared, since queued messages may still point into it. Otherwise
    // everything needed was copied out and it can be cleared at once.
    if (bufferClaimed_) {
        bufferClaimed_ = false;
    } else {
        buffer.clear();
    }
}

void StateEngineRD_SessionRaw::evaluateHeader(const std::uint8_t* bytes, MessageQueue& messages) {
    type_ = readLittleEndian<std::uint16_t>(bytes);
    totalLength_ = readLittleEndian<std::uint32_t>(bytes + 4);
    reference_ = readLittleEndian<std::uint16_t>(bytes + 8);
    path_.clear();
    // A frame without a body is delivered here, whatever its type. The loop in process runs only
    // while bytes remain, so waiting in the payload state would hold the message back until the
    // next frame arrives.
    if (totalLength_ == frameHeaderSize) {
        deliverFromCurrentBuffer(messages, 0, nullptr);
        state_ = header;
    } else if (totalLength_ > maxFrameLength) {
        fail("Message length " + std::to_string(totalLength_) + " exceeds the limit of " +
             std::to_string(maxFrameLength) + " bytes. Serious protocol error.");
    } else if (!frameTypeHasPath(type_)) {
        // The checks here need no return after fail, because it throws.
        if (totalLength_ < frameHeaderSize) {
            fail("Illegal message length detected. Serious protocol error.");
        }
        state_ = payload;
    } else if (totalLength_ < frameHeaderSize + pathLengthFieldSize) {
        fail("Illegal path length detected. Serious protocol error.");
    } else {
        state_ = pathLengthLow;
    }
}

void StateEngineRD_SessionRaw::readPathLengthHigh(std::uint8_t byte, MessageQueue& messages) {
    pathLength_ = static_cast<std::uint16_t>(pathLength_ | (byte << 8));
    // Widened to 64 bits so that the sum cannot wrap. This check also keeps the subtraction in
    // payloadLength from going below zero.
    if (totalLength_ < std::uint64_t{pathLength_} + frameHeaderSize + pathLengthFieldSize) {
        fail("Block length too short. Serious protocol error.");
    }
    if (pathLength_ != 0) {
        path_.reserve(pathLength_);
        state_ = path;
    } else if (totalLength_ == frameHeaderSize + pathLengthFieldSize) {
        deliverFromCurrentBuffer(messages, 0, nullptr);
        state_ = header;
    } else {
        state_ = payload;
    }
}

// Counts pathLength_ down to the bytes still missing, so the path may arrive in several pieces.
// Afterwards only path_.size() tells the full length.
void StateEngineRD_SessionRaw::readPath(RawReadBuffer& buffer, MessageQueue& messages) {
    const std::size_t take = std::min<std::size_t>(pathLength_, buffer.fill - buffer.readPosition);
    path_.append(reinterpret_cast<const char*>(buffer.storage.data() + buffer.readPosition), take);
    buffer.readPosition += take;
    pathLength_ = static_cast<std::uint16_t>(pathLength_ - take);
    if (pathLength_ != 0) {
        return;
    }
    if (totalLength_ == path_.size() + frameHeaderSize + pathLengthFieldSize) {
        deliverFromCurrentBuffer(messages, 0, nullptr);
        state_ = header;
    } else {
        state_ = payload;
    }
}

// Entered with at least one payload byte due, as empty payloads are delivered earlier. For a
// payload of 100 bytes and buffers holding 30, 50 and 40 bytes, it takes 30, 50 and then 20; the
// last 20 are left for the next header.
void StateEngineRD_SessionRaw::readPayload(RawReadBuffer& buffer, MessageQueue& messages) {
    const std::uint32_t total = payloadLength();
    const std::size_t available = buffer.fill - buffer.readPosition;
    const std::uint8_t* at = buffer.storage.data() + buffer.readPosition;
    std::size_t taken;
    // A count above zero means an earlier buffer held the first part, so the rest must be appended
    // even if this buffer could hold it all.
    if (collected_ > 0) {
        taken = std::min<std::uint64_t>(available, total - collected_);
        payloadAccumulator_.insert(payloadAccumulator_.end(), at, at + taken);
        if (collected_ + taken == total) {
            const std::uint16_t slot = temporaryBuffers_.swapIn(payloadAccumulator_);
            payloadAccumulator_.clear();
            deliver(messages, total, temporaryBuffers_.slotData(slot), slot);
        }
    } else if (available < total) {
        payloadAccumulator_.assign(at, at + available);
        taken = available;
    } else {
        // The whole payload is in this buffer, so the message points straight into it.
        deliverFromCurrentBuffer(messages, total, at);
        taken = total;
    }
    collected_ += taken;
    buffer.readPosition += taken;
    if (collected_ > total) {
        fail(blockSizeError(collected_, total));
    }
    if (collected_ == total) {
        state_ = header;
    }
}

std::uint32_t StateEngineRD_SessionRaw::payloadLength() const {
    if (!frameTypeHasPath(type_)) {
        return totalLength_ - static_cast<std::uint32_t>(frameHeaderSize);
    }
    return totalLength_ - static_cast<std::uint32_t>(frameHeaderSize + pathLengthFieldSize + path_.size());
}

// Numbers the messages consecutively in the order they are queued. data must stay valid for as
// long as the message is used, as only the pointer is stored.
void StateEngineRD_SessionRaw::deliver(MessageQueue& messages, std::uint32_t length, const std::uint8_t* data,
                                       std::uint16_t bufferIndex) {
    SessionRawSeqRD_t& message = messages.emplace_back();
    message.type = type_;
    message.length = length;
    message.ref = reference_;
    message.data = length == 0 ? nullptr : data;
    message.path = path_;
    message.bufferIndex = bufferIndex;
    message.sequence = sequence_++;
}

// Claims the buffer even for a message without payload, because that message carries the buffer's
// index too. Several messages may share one buffer.
void StateEngineRD_SessionRaw::deliverFromCurrentBuffer(MessageQueue& messages, std::uint32_t length,
                                                        const std::uint8_t* data) {
    deliver(messages, length, data, static_cast<std::uint16_t>(currentBufferIndex_));
    bufferClaimed_ = true;
}

// Records the text before throwing, which is what makes process refuse further input.
void StateEngineRD_SessionRaw::fail(const std::string& message) {
    QO_LOG(logging::error) << message;
    failure_ = message;
    BOOST_THROW_EXCEPTION(QOIOInternalException(message));
}

}  // namespace kelvor
