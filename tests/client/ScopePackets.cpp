/*
 * Builds scope packets byte by byte and runs them through a ScopeFramesTracker. Packed samples
 * become the data of a FrameFields, encodeFrame turns that into a header and padded data, and
 * scopeEventPayload sets the frames behind a packet header. ScopeStream queues such payloads as
 * messages, and its poll scans them through one cursor into one event that the next poll clears.
 */
#include "ScopePackets.hpp"

#include <cstring>

#include "client/LittleEndian.hpp"
#include "client/ScopeFrame.hpp"

namespace kelvor::test {

// The first sample takes the low 12 bits of a little-endian 24-bit group, the second the high 12:
// {-1, 2} gives 0xFFF | 2 << 12 = 0x2FFF, so the bytes FF 2F 00. An odd last sample is paired with
// zero and still takes three bytes.
Bytes pack12(const std::vector<int16_t>& samples) {
    Bytes out;
    for (std::size_t i = 0; i < samples.size(); i += 2) {
        const uint32_t first = uint32_t(samples[i]) & 0xFFF;
        const uint32_t second = i + 1 < samples.size() ? uint32_t(samples[i + 1]) & 0xFFF : 0;
        const uint32_t group = first | second << 12;
        out.push_back(uint8_t(group));
        out.push_back(uint8_t(group >> 8));
        out.push_back(uint8_t(group >> 16));
    }
    return out;
}

Bytes pack16(const std::vector<int16_t>& samples) {
    Bytes out(samples.size() * 2);
    std::memcpy(out.data(), samples.data(), out.size());
    return out;
}

Bytes pack24(const std::vector<int32_t>& samples) {
    Bytes out;
    for (int32_t sample : samples) {
        out.push_back(uint8_t(sample));
        out.push_back(uint8_t(sample >> 8));
        out.push_back(uint8_t(sample >> 16));
    }
    return out;
}

Bytes encodeFrame(const FrameFields& frame, uint32_t format) {
    Bytes out(scopeFrameHeaderSize(format), 0);
    uint8_t* at = out.data();
    writeLittleEndian<uint32_t>(at, (frame.sequence & 0xFFFFFF) | frame.rate << 24);
    writeLittleEndian<uint32_t>(at + 4, (frame.totalFrames & 0xFFFFFF) | (frame.control & 0xFF) << 24);
    writeLittleEndian<uint32_t>(at + 8, (frame.frameNumber & 0xFFFFFF) | ((frame.control >> 8) & 0xFF) << 24);
    writeLittleEndian<uint16_t>(at + 12, frame.segment);
    writeLittleEndian<uint16_t>(at + 14, frame.missedTriggers);
    writeLittleEndian<uint32_t>(at + 16, uint32_t(frame.triggerTS));
    writeLittleEndian<uint32_t>(at + 20, frame.length);
    writeLittleEndian<float>(at + 24, frame.gain0);
    writeLittleEndian<float>(at + 28, frame.gain1);
    writeLittleEndian<uint32_t>(at + 32, frame.preTrigger);
    // The header counts data in 4-byte words, rounded up: 5 bytes give 2, and the resize below
    // pads them with zeros to 8.
    writeLittleEndian<uint32_t>(at + 36, uint32_t((frame.data.size() + 3) / 4));
    writeLittleEndian<uint32_t>(at + 40, uint32_t(frame.triggerTS >> 32));
    writeLittleEndian<uint64_t>(at + 44, frame.lastTS);
    if (out.size() == 76) {
        writeLittleEndian<uint64_t>(at + 52, frame.extra0);
        writeLittleEndian<uint64_t>(at + 60, frame.extra1);
    }
    // Appending may reallocate out and leave `at` dangling, so the header fields are all written
    // before this.
    out.insert(out.end(), frame.data.begin(), frame.data.end());
    out.resize(scopeFrameHeaderSize(format) + (frame.data.size() + 3) / 4 * 4, 0);
    return out;
}

Bytes scopeEventPayload(const std::string& path, uint32_t format, double clockFrequency,
                        const std::vector<Bytes>& frames, bool sizeOnlyHeader) {
    Bytes out;
    appendLittleEndian<uint16_t>(out, 35);
    appendLittleEndian<uint32_t>(out, uint32_t(frames.size()));
    appendLittleEndian<uint16_t>(out, uint16_t(path.size()));
    out.insert(out.end(), path.begin(), path.end());
    // Taken from the first frame alone and cut to 16 bits, so it fits the packet only if the
    // frames are equally long and shorter than 65536 bytes.
    const uint16_t frameSize = frames.empty() ? 0 : uint16_t(frames.front().size());
    if (sizeOnlyHeader) {
        appendLittleEndian<uint16_t>(out, frameSize);
    } else {
        appendLittleEndian<uint16_t>(out, uint16_t(format));
        appendLittleEndian<double>(out, clockFrequency);
        appendLittleEndian<uint16_t>(out, frameSize);
    }
    for (const Bytes& frame : frames) {
        out.insert(out.end(), frame.begin(), frame.end());
    }
    return out;
}

// The tracker is built from messages_, the clock and path_, so those members must stay declared
// before it.
ScopeStream::ScopeStream(QOAPIVersion_enum level, std::string path)
    : path_(std::move(path)),
      tracker_(messages_, time_.clock(), path_, level),
      event_(std::make_unique<QOEvent>()) {}

void ScopeStream::push(Bytes payload, uint16_t type, uint16_t reference) {
    // The message below holds a raw pointer into this payload; storage_ drops nothing, so the
    // pointer also survives a replay.
    storage_.push_back(std::make_unique<Bytes>(std::move(payload)));
    SessionRawSeqRD_t message;
    message.type = type;
    message.ref = reference;
    message.length = uint32_t(storage_.back()->size());
    message.data = storage_.back()->data();
    message.sequence = sequence_++;
    messages_.push_back(std::move(message));
}

void ScopeStream::pushPacket(const std::vector<FrameFields>& frames, uint32_t format, double clockFrequency) {
    std::vector<Bytes> encoded;
    for (const FrameFields& frame : frames) {
        encoded.push_back(encodeFrame(frame, format));
    }
    push(scopeEventPayload(path_, format, clockFrequency, encoded));
}

void ScopeStream::replay() {
    MessageQueue old;
    old.swap(messages_);
    for (SessionRawSeqRD_t& message : old) {
        message.flags = 0;
        message.sequence = sequence_++;
        messages_.push_back(std::move(message));
    }
}

bool ScopeStream::poll() {
    event_->clear();
    cursor_.adjust(messages_);
    while (cursor_.index < messages_.size()) {
        // The index moves on first, so the cursor already stands past this message when the
        // tracker receives it.
        SessionRawSeqRD_t& message = messages_[cursor_.index++];
        if (message.isDone()) {
            continue;
        }
        if (tracker_.processPacket(message, *event_, cursor_)) {
            return true;
        }
    }
    return tracker_.deliverPending(*event_);
}

std::vector<Bytes> ScopeStream::drain(std::size_t recordBytes) {
    std::vector<Bytes> records;
    while (poll()) {
        // Copied out because the next poll clears the same event; recordBytes must not exceed what
        // the data area holds.
        records.emplace_back(event_->dataArea, event_->dataArea + recordBytes);
    }
    return records;
}

QOScopeShot shotOf(const QOEvent& event) {
    QOScopeShot shot;
    std::memcpy(&shot, event.dataArea, sizeof(shot));
    return shot;
}

}  // namespace kelvor::test
