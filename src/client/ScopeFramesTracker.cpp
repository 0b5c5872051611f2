/*
 * Rebuilds scope shots from streamed packets and hands them out as events, block by block, with
 * zeros standing in for samples that did not arrive. For a packet passed to processPacket, decide
 * runs a state machine whose phase lasts between calls; accepted packets stay flagged in the
 * message queue until finishBlock decodes them. Until then blockSamples_ counts the zeros at the
 * front of the block and pendingSamples_ what the waiting packets announce. A packet that must
 * wait for the next block is given back by moving the poll cursor. deliverPending hands out what
 * is left waiting when no packet follows.
 */
#include "client/ScopeFramesTracker.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>

#include "base/Logging.hpp"
#include "client/LittleEndian.hpp"

namespace kelvor {

namespace {

// Levels other than 1 and 4 get the extended record.
uint32_t deliveredValueType(QOAPIVersion_enum level) {
    switch (level) {
        case QO_API_LEVEL_1:
            return QO_VALUE_TYPE_SCOPE_WAVE_OLD;
        case QO_API_LEVEL_4:
            return QO_VALUE_TYPE_SCOPE_WAVE;
        default:
            return QO_VALUE_TYPE_SCOPE_WAVE_EX;
    }
}

// Room the delivered form keeps in front of (and around) the samples.
uint32_t recordReserve(uint32_t valueType) {
    // The reserve must be no smaller than samplesOffset() for the same value type: the samples
    // start there, and a full block would otherwise run past the data area.
    switch (valueType) {
        case QO_VALUE_TYPE_SCOPE_WAVE_OLD:
            return 24;
        case QO_VALUE_TYPE_SCOPE_WAVE:
            return 96;
        default:
            return 384;
    }
}

// The node path inside an event message (the frame of an event carries none).
std::string_view eventPathOf(const SessionRawSeqRD_t& message) {
    if (message.length < 8) {
        return {};
    }
    // The value type and count take the first 6 bytes, then come 2 bytes of path length and the
    // path itself. A length beyond the message is cut to the bytes present.
    const std::size_t length = readLittleEndian<uint16_t>(message.data + 6);
    return std::string_view(reinterpret_cast<const char*>(message.data) + 8,
                            std::min<std::size_t>(length, message.length - 8));
}

// The scope data of an event message: what follows value type, count and path.
bool scopePacketOf(const SessionRawSeqRD_t& message, ScopePacket& packet) {
    if (message.length < 8) {
        return false;
    }
    const uint32_t count = readLittleEndian<uint32_t>(message.data + 2);
    const std::size_t dataOffset = 8 + std::size_t(readLittleEndian<uint16_t>(message.data + 6));
    // An offset equal to the length passes here with no bytes left, and ScopePacket::read then
    // turns it down.
    if (dataOffset > message.length) {
        return false;
    }
    return ScopePacket::read(message.data + dataOffset, message.length - dataOffset, count, packet);
}

}  // namespace

// The logger is given the member clock_, because the parameter has been moved from by then.
// Members are initialised in declaration order, so clock_ has to stay declared ahead of logger_.
ScopeFramesTracker::ScopeFramesTracker(MessageQueue& messages, Clock clock, std::string path,
                                       QOAPIVersion_enum apiLevel)
    : messages_(messages),
      clock_(std::move(clock)),
      path_(std::move(path)),
      apiLevel_(apiLevel),
      logger_(clock_) {}

// Returns true when the event was filled. False means that the packet was rejected or is waiting,
// or that the finished block turned out to have nothing to deliver.
bool ScopeFramesTracker::processPacket(SessionRawSeqRD_t& message, QOEvent& event,
                                       MessageCursor& pollCursor) {
    // Set before the decision, because finishBlock may run within this same call and passes over
    // packets without the flag.
    message.flags |= flagCollected;
    switch (decide(message, pollCursor)) {
        case Decision::reject:
            message.markDone();
            return false;
        case Decision::collect:
            return false;
        case Decision::deliver:
            break;
    }
    continuationDeadline_.reset();
    return finishBlock(event);
}

// Ends the block in front of the current packet and steps the cursor back, so that the same packet
// is met again once the block is out. The end of a block is exclusive, so the packet stays out of
// it.
ScopeFramesTracker::Decision ScopeFramesTracker::deliverBeforePacket(MessageCursor& pollCursor) {
    if (pollCursor.index > 0) {
        --pollCursor.index;
    }
    blockEnd_ = pollCursor;
    return Decision::deliver;
}

// True for a packet too large even for an empty block. Without this test onCollecting would
// deliver an empty block and meet the same packet again without end.
bool ScopeFramesTracker::neverFits(uint64_t samples) const {
    return samples > shot_.maximumBlockSamples && blockSamples_ == 0 && pendingSamples_ == 0;
}

// Checks the packet's shape, then runs phases until one gives a decision. The phase is kept, so a
// packet that was given back resumes where it left off.
ScopeFramesTracker::Decision ScopeFramesTracker::decide(const SessionRawSeqRD_t& message,
                                                        MessageCursor& pollCursor) {
    ScopePacket packet;
    if (!scopePacketOf(message, packet)) {
        QO_LOG(logging::warning) << "Truncated scope packet will be ignored.";
        return Decision::reject;
    }
    const uint32_t n = packet.frameCount;
    const std::size_t headerSize = scopeFrameHeaderSize(packet.format);
    // A frame shorter than its header must be turned away before decode, which reads the full
    // header.
    if (packet.frameSize < headerSize) {
        QO_LOG(logging::warning) << "Too short scope frame. " << n << " frames will be ignored.";
        return Decision::reject;
    }
    if (packet.frameSize == headerSize) {
        QO_LOG(logging::warning) << "Detected empty scope frame. " << n << " frames will be ignored.";
        return Decision::reject;
    }
    if (packet.format == 0) {
        QO_LOG(logging::warning) << "Illegal length of scope frame. " << n << " frames will be ignored.";
        return Decision::reject;
    }
    // This also guarantees at least one frame, which frame(0) here and frame(n - 1) in
    // onCollecting rely on.
    if (!packet.complete()) {
        QO_LOG(logging::warning) << "Truncated scope packet. " << n << " frames will be ignored.";
        return Decision::reject;
    }
    const std::size_t frameDataSize = packet.frameSize - headerSize;
    const ScopeFrameHeader first = ScopeFrameHeader::decode(packet.frame(0), packet.format, frameDataSize);
    const PacketInView in{packet, first, frameDataSize};
    // The loop ends because onCollecting gives a decision on each path, and the other phases
    // either decide or lead towards it. A first packet can pass from newShot to collecting within
    // one call.
    for (;;) {
        std::optional<Decision> decision;
        switch (phase_) {
            case Phase::newShot:
                decision = onNewShot(in);
                break;
            case Phase::leadingPadding:
                decision = onLeadingPadding(pollCursor);
                break;
            case Phase::missingFrames:
                decision = onMissingFrames(in, pollCursor);
                break;
            case Phase::collecting:
                decision = onCollecting(in, pollCursor);
                break;
            case Phase::trailingPadding:
                decision = onTrailingPadding(pollCursor);
                break;
        }
        if (decision) {
            return *decision;
        }
    }
}

// Takes the shot's terms from the packet's first frame and clears the block counters. After a
// refusal the phase stays newShot, so the next packet gets its own try.
std::optional<ScopeFramesTracker::Decision> ScopeFramesTracker::onNewShot(const PacketInView& in) {
    if (!startShot(in.first, in.packet)) {
        QO_LOG(logging::warning) << "Detected invalid scope frame. " << in.packet.frameCount
                                 << " frames will be ignored.";
        return Decision::reject;
    }
    intact_ = true;
    blockNumber_ = 0;
    blockSamples_ = 0;
    pendingSamples_ = 0;
    phase_ = shot_.leadingPadding > 0 ? Phase::leadingPadding : Phase::missingFrames;
    return std::nullopt;
}

// Puts zeros where the shot asks for samples from before the first one that arrives. With room for
// 1000 samples and 2500 to pad, two full blocks go out and the remaining 500 open the block that
// the first frames join.
std::optional<ScopeFramesTracker::Decision> ScopeFramesTracker::onLeadingPadding(MessageCursor& pollCursor) {
    intact_ = false;
    if (shot_.leadingPadding > shot_.maximumBlockSamples) {
        blockSamples_ = shot_.maximumBlockSamples;
        shot_.leadingPadding -= shot_.maximumBlockSamples;
        return deliverBeforePacket(pollCursor);
    }
    blockSamples_ = shot_.leadingPadding;
    shot_.leadingPadding = 0;
    phase_ = Phase::missingFrames;
    return std::nullopt;
}

// Brings lastDecodedFrame up to just before this packet, with zeros for the frames in between. It
// also runs after a full block went out, since decoding that block may have stopped at a gap.
std::optional<ScopeFramesTracker::Decision> ScopeFramesTracker::onMissingFrames(const PacketInView& in,
                                                                                MessageCursor& pollCursor) {
    const ScopeFrameHeader& first = in.first;
    if (shot_.multiFrame()) {
        // With frame 4 decoded last and a packet starting at 8, frames 5 to 7 are missing: 8 - 4 -
        // 1 = 3.
        const int64_t missing = int64_t(first.frameNumber) - shot_.lastDecodedFrame - 1;
        uint64_t stillMissing = 0;
        if (missing > 0) {
            stillMissing = fillMissingFrames(uint64_t(missing));
            if (stillMissing >= first.frameNumber) {
                QO_LOG(logging::error)
                    << "remainingMissingFrames " << stillMissing << " exceeds packet first frame number "
                    << first.frameNumber << ", forcing to 0. Diagnostic info: filling " << missing
                    << " missing frames, filled " << blockSamples_ << " samples in block " << blockNumber_
                    << ", of max " << shot_.maximumBlockSamples << ", last decoded frame "
                    << shot_.lastDecodedFrame << ", first shot frame " << shot_.header.toString()
                    << ", first packet frame " << first.toString();
                stillMissing = 0;
            }
        }
        // Frames filled so far count as decoded. If 1 of those 3 is left over, this gives 8 - 1 -
        // 1 = 6, and the next pass finds exactly frame 7 missing.
        shot_.lastDecodedFrame = int32_t(first.frameNumber - stillMissing) - 1;
        if (stillMissing != 0) {
            return deliverBeforePacket(pollCursor);
        }
    } else {
        // Single-frame shots have no gaps to fill; the packet itself sets where counting starts.
        shot_.lastDecodedFrame = int32_t(first.frameNumber) - 1;
    }
    phase_ = Phase::collecting;
    return std::nullopt;
}

// Decides whether the packet joins the block, going by the sample count its frame numbers
// announce. No samples are decoded here.
std::optional<ScopeFramesTracker::Decision> ScopeFramesTracker::onCollecting(const PacketInView& in,
                                                                             MessageCursor& pollCursor) {
    const ScopePacket& packet = in.packet;
    const uint32_t n = packet.frameCount;
    // Another shot has begun. The old one is finished and padded first, and this packet then opens
    // the new one.
    if (in.first.sequence != shot_.header.sequence) {
        phase_ = Phase::trailingPadding;
        return deliverBeforePacket(pollCursor);
    }
    if (packet.format != shot_.format) {
        QO_LOG(logging::warning) << "Encoding type do not match between frames in one scope shot. " << n
                                 << " frames will be ignored.";
        return Decision::reject;
    }
    const ScopeFrameHeader last =
        ScopeFrameHeader::decode(packet.frame(n - 1), packet.format, in.frameDataSize);
    const uint64_t frameSamples = shot_.header.dataSizeInSamples;
    uint64_t announced;
    // The frame numbers give an upper bound, capped by what the shot still lacks. After frame 9, a
    // packet ending at frame 13 with 100 samples a frame announces 400, or less near the end of
    // the shot.
    if (shot_.multiFrame()) {
        const uint64_t length = shot_.header.length;
        const uint64_t remaining = shot_.deliveredPerChannel < length
                                       ? (length - shot_.deliveredPerChannel) * shot_.header.channelCount
                                       : 0;
        const int64_t framesAhead = std::max<int64_t>(0, int64_t(last.frameNumber) - shot_.lastDecodedFrame);
        announced = std::min(remaining, uint64_t(framesAhead) * frameSamples);
    } else {
        // The frame counter of single-frame shots runs on across shots and wraps after 24 bits.
        const uint32_t lastDecoded = uint32_t(shot_.lastDecodedFrame);
        // Across the wrap, a last decoded 0xFFFFFE and a new number 1 give 1 - 0xFFFFFE +
        // 0x1000000 = 3 frames: 0xFFFFFF, 0 and 1.
        const uint64_t frames = last.frameNumber < lastDecoded
                                    ? uint64_t(last.frameNumber) - (lastDecoded & 0xFFFFFF) + 0x1000000
                                    : uint64_t(last.frameNumber) - lastDecoded;
        announced = frames * frameSamples;
    }
    if (neverFits(announced)) {
        QO_LOG(logging::warning) << "Packet is not fitting to the block. " << n << " frames will be ignored.";
        return Decision::reject;
    }
    // The waiting packets go out first; this one then returns through missingFrames to an empty
    // block.
    if (shot_.maximumBlockSamples < announced + blockSamples_) {
        phase_ = Phase::missingFrames;
        return deliverBeforePacket(pollCursor);
    }
    // Assigned, not added: lastDecodedFrame moves when a block is decoded, so the announced count
    // already covers the packets collected before this one.
    pendingSamples_ = announced;
    blockEnd_ = pollCursor;
    // The last frame is here, so there is no continuation to wait for. Padding, if the shot is
    // still short, is made when the next packet arrives.
    if (shot_.multiFrame() && uint64_t(last.frameNumber) + 1 >= shot_.header.totalFrames) {
        phase_ = Phase::trailingPadding;
        return Decision::deliver;
    }
    continuationDeadline_ = clock_.now() + continuationTimeout;
    return Decision::collect;
}

// Sends blocks of zeros until the shot has its full length, then lets the waiting packet open a
// new shot. With length 1000, 900 delivered and two channels, 200 zeros are due. finishBlock
// raises deliveredPerChannel, which ends the repetition.
std::optional<ScopeFramesTracker::Decision> ScopeFramesTracker::onTrailingPadding(MessageCursor& pollCursor) {
    if (shot_.deliveredPerChannel >= shot_.header.length) {
        phase_ = Phase::newShot;
        return std::nullopt;
    }
    blockSamples_ =
        std::min<uint64_t>(shot_.maximumBlockSamples,
                           (shot_.header.length - shot_.deliveredPerChannel) * shot_.header.channelCount);
    skip_ = 0;
    intact_ = false;
    return deliverBeforePacket(pollCursor);
}

// Works out which part of the arriving samples the shot wants: skip_ drops surplus samples in
// front, leadingPadding makes up for absent ones. One of the two is zero.
bool ScopeFramesTracker::startShot(const ScopeFrameHeader& first, const ScopePacket& packet) {
    if (!first.valid) {
        return false;
    }
    // Compared before the header is overwritten on the next line.
    const bool newShot = !shot_.header.valid || shot_.header.sequence != first.sequence;
    shot_.header = first;
    shot_.frameSize = packet.frameSize;
    shot_.frameDataSize = uint16_t(packet.frameSize - scopeFrameHeaderSize(packet.format));
    shot_.format = packet.format;
    shot_.deliveredPerChannel = 0;
    if (first.totalFrames > 1 || newShot) {
        shot_.lastDecodedFrame = -1;
    }
    // Beyond this point lastTS - triggerTS is unsigned and must not wrap.
    if (first.triggerTS > first.lastTS) {
        QO_LOG(logging::warning)
            << "Trigger position is beyond the scope shot last sample! Considering frame as invalid.";
        return false;
    }
    const uint64_t channels = first.channelCount;
    // Samples per channel from the trigger to the last one, both counted, rounded to the nearest
    // sample. At rate 2 a sample spans 4 ticks, so a distance of 10 ticks gives ((2 + 10) >> 2) +
    // 1 = 4.
    const uint64_t toTrigger =
        first.totalFrames == 1
            ? 0
            : ((((uint64_t(1) << first.rate) / 2) + first.lastTS - first.triggerTS) >> first.rate) + 1;
    const uint64_t arriving = uint64_t(first.dataSizeInSamples) * first.totalFrames / channels;
    if (first.length > arriving) {
        QO_LOG(logging::warning)
            << "Requested scope shot length exceeds the number of actually returned samples! "
               "Scope shot will be padded with 0.";
    }
    // With 1000 samples arriving per channel, 600 from the trigger on and 300 wanted before it,
    // the first 100 of each channel are skipped. Had 500 been wanted before it, 100 would be
    // missing and padded instead.
    if (toTrigger + first.preTrigger <= arriving) {
        shot_.leadingPadding = 0;
        skip_ = (arriving - first.preTrigger - toTrigger) * channels;
    } else {
        const uint64_t missing = (first.preTrigger - arriving + toTrigger) * channels;
        QO_LOG(logging::warning) << "(pre-)trigger position precedes the first returned sample by " << missing
                                 << " samples! LastTS=" << first.lastTS << ", trigTS=" << first.triggerTS
                                 << ". Scope shot will be padded with 0.";
        // Padding is held to the length of the shot, however far ahead the trigger position lies.
        shot_.leadingPadding = std::min<uint64_t>(uint64_t(first.length) * channels, missing);
        skip_ = 0;
    }
    shot_.cutAtEnd = 0;
    shot_.clockFrequency = packet.clockFrequency;
    const uint32_t reserve = recordReserve(deliveredValueType(apiLevel_));
    // Counted over both channels together, like blockSamples_, skip_ and pendingSamples_.
    shot_.maximumBlockSamples =
        uint32_t((QOEvent::kDataAreaSize - reserve) / scopeDeliveredSampleBytes(packet.format));
    return true;
}

// Adds zeros for missing frames to the block and returns how many whole frames found no room. The
// division is sound because startShot accepts no header with zero samples a frame.
uint64_t ScopeFramesTracker::fillMissingFrames(uint64_t missing) {
    const uint64_t frameSamples = shot_.header.dataSizeInSamples;
    uint64_t samples = missing * frameSamples;
    // Samples due to be skipped need no zeros. With frames of 100, 3 missing and 150 to skip, 150
    // remain: a partial frame of 50, then one whole frame.
    if (skip_ > 0) {
        const uint64_t skipped = std::min(samples, skip_);
        samples -= skipped;
        skip_ -= skipped;
    }
    const uint64_t partial = samples % frameSamples;
    blockSamples_ += partial;
    samples -= partial;
    if (partial > 0) {
        intact_ = false;
    }
    // The partial frame is added without regard to the room, so the difference is held at 0
    // instead of wrapping.
    const uint64_t room =
        shot_.maximumBlockSamples > blockSamples_ ? shot_.maximumBlockSamples - blockSamples_ : 0;
    // Rounded down to whole frames, so that the rest can be expressed as a frame number: room for
    // 250 takes 200 of 400 samples and leaves 2 frames.
    const uint64_t filled = std::min(samples, room) / frameSamples * frameSamples;
    blockSamples_ += filled;
    samples -= filled;
    if (filled > 0) {
        intact_ = false;
    }
    return samples / frameSamples;
}

std::size_t ScopeFramesTracker::samplesOffset() const {
    switch (deliveredValueType(apiLevel_)) {
        case QO_VALUE_TYPE_SCOPE_WAVE_OLD:
            return sizeof(QOScopeShotV1);
        case QO_VALUE_TYPE_SCOPE_WAVE:
            return sizeof(QOScopeShot);
        default:
            return sizeof(QOScopeShotEx);
    }
}

// Decodes the waiting packets behind the leading zeros, trims the end, writes the record in front
// of the samples and clears the block. Returns false when no record was written.
bool ScopeFramesTracker::finishBlock(QOEvent& event) {
    event.data = event.dataArea;
    const uint32_t valueType = deliveredValueType(apiLevel_);
    const std::size_t sampleBytes = scopeDeliveredSampleBytes(shot_.format);
    // The oldest form has no room for 32-bit samples: they are counted, not stored.
    const bool store = !(valueType == QO_VALUE_TYPE_SCOPE_WAVE_OLD && sampleBytes == 4);
    uint8_t* samples = event.dataArea + samplesOffset();

    // At this point blockSamples_ holds just the padding; decodePacket appends from there on.
    blockSamples_ = std::min<uint64_t>(blockSamples_, shot_.maximumBlockSamples);
    if (store) {
        std::memset(samples, 0, blockSamples_ * sampleBytes);
    }
    // Both cursors are brought in line with the queue before their indices are used, and the end
    // is held to the queue's size.
    blockStart_.adjust(messages_);
    blockEnd_.adjust(messages_);
    const uint64_t end = std::min<uint64_t>(blockEnd_.index, messages_.size());
    for (uint64_t i = blockStart_.index; i < end; ++i) {
        SessionRawSeqRD_t& message = messages_[i];
        // Messages of other nodes lie between the packets of this one, and rejected packets are
        // already done.
        if (message.isDone() || (message.flags & flagCollected) == 0 || eventPathOf(message) != path_) {
            continue;
        }
        // Done even if decodePacket then ignores the packet, so it is not taken up again.
        message.markDone();
        decodePacket(message, store ? samples : nullptr);
    }
    blockStart_ = blockEnd_;

    // Padding counts as delivered too. Frames may overshoot the length: at 1050 of 1000 on two
    // channels, 100 samples are cut, and cutAtEnd keeps that number for the block's time stamp.
    shot_.deliveredPerChannel += blockSamples_ / shot_.header.channelCount;
    if (shot_.multiFrame() && shot_.deliveredPerChannel > shot_.header.length) {
        const uint64_t cut = (shot_.deliveredPerChannel - shot_.header.length) * shot_.header.channelCount;
        shot_.cutAtEnd = uint32_t(std::min(cut, blockSamples_));
        blockSamples_ -= shot_.cutAtEnd;
    }

    bool filled = false;
    if (blockSamples_ > 0) {
        std::strncpy(event.path, path_.c_str(), QOEvent::kPathSize - 1);
        // strncpy writes no terminator when the path fills the field.
        event.path[QOEvent::kPathSize - 1] = '\0';
        if (valueType == QO_VALUE_TYPE_SCOPE_WAVE_OLD) {
            if (blockNumber_ == 0) {
                writeV1Record(event, store ? samples : nullptr);
                filled = true;
            } else {
                QO_LOG(logging::warning)
                    << "API v1 doesn't support block transfer, not fitting scope data discarded.";
            }
        } else {
            writeShotRecord(event, valueType == QO_VALUE_TYPE_SCOPE_WAVE_EX);
            filled = true;
        }
        ++blockNumber_;
    }
    // onCollecting and neverFits read these zeros as an empty block, so they are reset even when
    // nothing was delivered.
    intact_ = true;
    blockSamples_ = 0;
    pendingSamples_ = 0;
    return filled;
}

// Appends the packet's samples at blockSamples_. With null samples it advances the counters
// without storing anything.
void ScopeFramesTracker::decodePacket(const SessionRawSeqRD_t& message, uint8_t* samples) {
    ScopePacket packet;
    if (!scopePacketOf(message, packet) || !packet.complete()) {
        return;
    }
    const uint32_t n = packet.frameCount;
    // The offsets and sizes below come from the shot, so a packet with another frame size cannot
    // be read with them.
    if (packet.frameSize != shot_.frameSize) {
        QO_LOG(logging::warning) << "Non-matching frame size detected during scope block decoding. " << n
                                 << " frames will be ignored.";
        return;
    }
    // Takes the smaller of the announced count and what the frame's bytes hold, which keeps the
    // decoder within the frame.
    const uint64_t frameSamples =
        std::min<uint64_t>(shot_.header.dataSizeInSamples, scopeSamplesIn(shot_.frameDataSize, shot_.format));
    if (shot_.maximumBlockSamples < n * frameSamples + blockSamples_) {
        QO_LOG(logging::warning) << "Packet is not fitting to the block. " << n << " frames will be ignored.";
        return;
    }
    const std::size_t sampleBytes = scopeDeliveredSampleBytes(shot_.format);
    const std::size_t headerSize = scopeFrameHeaderSize(shot_.format);
    for (uint32_t k = 0; k < n; ++k) {
        const uint8_t* frame = packet.frame(k);
        const ScopeFrameHeader header = ScopeFrameHeader::decode(frame, shot_.format, shot_.frameDataSize);
        if (!checkFrame(header)) {
            continue;
        }
        if (shot_.multiFrame() && header.totalFrames < header.frameNumber) {
            QO_LOG(logging::warning) << "Detected scope frame counter overflow. Frame will be ignored.";
            continue;
        }
        // Tested last because it moves lastDecodedFrame; a frame refused earlier leaves the
        // counter alone and shows up as a gap.
        if (!frameIsContinuous(header)) {
            continue;
        }
        if (!shot_.multiFrame()) {
            shot_.singleFrameTimestamp = header.lastTS;
        }
        // With 150 to skip and frames of 100, the first frame is dropped whole and the second is
        // decoded from its sample 50.
        const uint64_t dropped = std::min(skip_, frameSamples);
        skip_ -= dropped;
        const uint64_t kept = frameSamples - dropped;
        if (samples != nullptr && kept > 0) {
            decodeScopeSamples(frame + headerSize, shot_.format, dropped, kept,
                               samples + blockSamples_ * sampleBytes);
        }
        blockSamples_ += kept;
    }
}

bool ScopeFramesTracker::checkFrame(const ScopeFrameHeader& frame) {
    if (!frame.valid) {
        QO_LOG(logging::warning) << "Invalid frame will be ignored.";
        return false;
    }
    if (frame.sequence != shot_.header.sequence) {
        QO_LOG(logging::warning) << "Detected scope frame from another scope shot (current "
                                 << shot_.header.sequence << ", got " << frame.sequence
                                 << "). Frame will be ignored.";
        return false;
    }
    if (frame.totalFrames != shot_.header.totalFrames) {
        QO_LOG(logging::warning)
            << "Detected scope frame with not matching total frames count. Frame will be ignored.";
        return false;
    }
    // Frames of a multi-frame shot carry the time of the shot's last sample, so it must agree
    // between them; single frames bring their own.
    if (shot_.multiFrame() && frame.lastTS != shot_.header.lastTS) {
        QO_LOG(logging::warning)
            << "Detected scope frame within the shot with not matching timestamp. Frame will be ignored.";
        return false;
    }
    return true;
}

// Accepts just the successor of the last decoded frame. After a gap the counter stands still and
// later frames are refused as well; for a multi-frame shot the next filling or trailing padding
// puts zeros there.
bool ScopeFramesTracker::frameIsContinuous(const ScopeFrameHeader& frame) {
    // The 24-bit counter wraps, so 0 follows 0xFFFFFF.
    const int64_t last = shot_.lastDecodedFrame == 0xFFFFFF ? -1 : shot_.lastDecodedFrame;
    if (int64_t(frame.frameNumber) == last + 1) {
        shot_.lastDecodedFrame = int32_t(frame.frameNumber);
        shot_.continuityValid = true;
        return true;
    }
    // One warning per break: the flag stays down until a frame fits again.
    if (shot_.continuityValid) {
        logger_.write(logging::warning)
            << "Detected scope frame counter continuity violation. Frames will be ignored.";
    }
    shot_.continuityValid = false;
    return false;
}

void ScopeFramesTracker::writeV1Record(QOEvent& event, uint8_t* samples) {
    const ScopeFrameHeader& header = shot_.header;
    QOScopeShotV1 record{};
    // A sample spans 2^rate clock ticks: rate 3 at 1.8 GHz gives 8 / 1.8e9, about 4.4 ns.
    record.dt = std::ldexp(1.0, int(header.rate)) / shot_.clockFrequency;
    const ScopeControl control = header.controlWord();
    record.channel = header.channelCount == 2 ? 0 : control.singleChannel() - 1;
    record.triggerChannel = control.triggerBits();
    // Frames are still due and the length is not reached, so this block is part of a longer shot
    // and gets the marker even if no zeros were put in.
    const bool expectsMore = shot_.multiFrame() &&
                             int64_t(shot_.lastDecodedFrame) + 1 < int64_t(header.totalFrames) &&
                             shot_.deliveredPerChannel < header.length;
    record.marker = intact_ && !expectsMore ? 0 : QOScopeShotV1::kFilledMarker;
    uint64_t kept = 0;
    if (samples != nullptr) {
        if (header.channelCount == 2) {
            // Only channel 0 fits this form: compact its samples in place.
            auto* values = reinterpret_cast<int16_t*>(samples);
            kept = blockSamples_ / 2;
            // Going upwards, the read index 2 * i is not behind the write index, so no unread
            // sample is overwritten.
            for (uint64_t i = 0; i < kept; ++i) {
                values[i] = values[2 * i];
            }
        } else {
            kept = blockSamples_;
        }
    }
    record.sampleCount = uint32_t(kept);
    std::memcpy(event.dataArea, &record, sizeof(record));
    event.valueType = QO_VALUE_TYPE_SCOPE_WAVE_OLD;
    event.count = 1;
}

// Time of the block's last sample. With 10 frames of 100 samples on one channel and frame 7
// decoded last, 200 samples follow; at rate 2 that is 800 ticks before lastTS. A lastDecodedFrame
// of -1 wraps back to the full frame count.
uint64_t ScopeFramesTracker::blockTimestamp() const {
    const ScopeFrameHeader& header = shot_.header;
    if (!shot_.multiFrame()) {
        return shot_.singleFrameTimestamp;
    }
    // The frame states the time of the shot's last sample: step back over the samples that follow the block.
    const uint64_t after = (uint64_t(header.totalFrames) - uint64_t(int64_t(shot_.lastDecodedFrame)) - 1) *
                               header.dataSizeInSamples +
                           shot_.cutAtEnd;
    return header.lastTS - ((after / header.channelCount) << header.rate);
}

void ScopeFramesTracker::writeShotRecord(QOEvent& event, bool extended) {
    const ScopeFrameHeader& header = shot_.header;
    const bool wide = scopeFormatHas32BitSamples(shot_.format);
    // Full scale of the left-aligned samples, so that a raw value times the scaling comes out in
    // units of the gain; 12-bit samples share the 16-bit divisor.
    const float divisor = wide ? 2147483648.0f : 32768.0f;
    QOScopeShot record{};
    record.timeStamp = blockTimestamp();
    record.triggerTimeStamp = header.triggerTS;
    record.dt = std::ldexp(1.0, int(header.rate)) / shot_.clockFrequency;
    uint32_t perChannel;
    const ScopeControl control = header.controlWord();
    // Gives 3 for a two-channel frame, which selects both offsets in the extended part; in the
    // one-channel branch it is 1 or 2, so the array index stays in range.
    const uint32_t channel = control.singleChannel();
    if (header.channelCount == 2) {
        record.channelEnable[0] = record.channelEnable[1] = 1;
        record.channelInput[0] = control.input(1);
        record.channelInput[1] = control.input(2);
        record.channelScaling[0] = header.gain0 / divisor;
        record.channelScaling[1] = header.gain1 / divisor;
        perChannel = uint32_t(blockSamples_ / 2);
    } else {
        record.channelEnable[channel - 1] = 1;
        record.channelInput[channel - 1] = control.input(channel);
        if (channel == 1) {
            record.channelScaling[0] = header.gain0 / divisor;
        } else if (channel == 2) {
            record.channelScaling[1] = header.gain1 / divisor;
        }
        perChannel = uint32_t(blockSamples_);
    }
    record.triggerEnable = control.triggerEnable();
    record.triggerInput = control.triggerInput();
    record.sequenceNumber = header.sequence;
    record.segmentNumber = header.segment;
    record.blockNumber = blockNumber_;
    record.totalSamples = header.length;
    // finishBlock has already added this block to deliveredPerChannel, while blockNumber_ is still
    // the number of this one.
    const bool lastBlock = shot_.deliveredPerChannel >= header.length;
    if (!shot_.multiFrame()) {
        record.dataTransferMode = QOScopeShot::kSingleFrameShot;
    } else {
        record.dataTransferMode = blockNumber_ == 0 && lastBlock ? QOScopeShot::kMultiFrameShotInOneBlock
                                                                 : QOScopeShot::kBlockOfShot;
    }
    record.blockMarker = lastBlock ? 1 : 0;
    // Raised when zeros were put into the block.
    record.flags = intact_ ? 0 : 1;
    record.sampleFormat = wide ? QOScopeShot::kSampleFormat32 : QOScopeShot::kSampleFormat16;
    record.sampleCount = perChannel;
    std::memcpy(event.dataArea, &record, sizeof(record));
    if (extended) {
        double offsets[4] = {0, 0, 0, 0};
        if (scopeFrameHeaderSize(shot_.format) == 76) {
            if (channel & 1) {
                std::memcpy(&offsets[0], &header.extraValue0, sizeof(double));
            }
            if (channel & 2) {
                std::memcpy(&offsets[1], &header.extraValue1, sizeof(double));
            }
        }
        // Written for short headers too, so that zeros replace whatever the event's data area held
        // there.
        std::memcpy(event.dataArea + offsetof(QOScopeShotEx, channelOffset), offsets, sizeof(offsets));
    }
    event.valueType = extended ? QO_VALUE_TYPE_SCOPE_WAVE_EX : QO_VALUE_TYPE_SCOPE_WAVE;
    event.count = 1;
}

// For the time when no packet follows. Pending single-frame shots go out at once; a multi-frame
// shot waits for its deadline, which each collected packet renews.
bool ScopeFramesTracker::deliverPending(QOEvent& event) {
    if (continuationDeadline_ && *continuationDeadline_ < clock_.now()) {
        QO_LOG(logging::warning)
            << "Scope continuation was not received within timeout (10s), returning pending samples.";
    } else if (shot_.multiFrame() || pendingSamples_ == 0) {
        return false;
    }
    continuationDeadline_.reset();
    const bool filled = finishBlock(event);
    // The shot is not resumed: a late packet opens a new one, even with the same sequence number.
    phase_ = Phase::newShot;
    return filled;
}

}  // namespace kelvor
