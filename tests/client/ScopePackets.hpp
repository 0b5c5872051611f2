#pragma once

// Generated scope data for tests of the scope reassembly: frames and packets as the server streams them,
// queued as received messages, and a scan that drives a tracker the way poll does.

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "base/Clock.hpp"
#include "client/MessageCursor.hpp"
#include "client/QOEvent.hpp"
#include "client/ScopeFramesTracker.hpp"
#include "client/SessionFraming.hpp"

namespace kelvor::test {

using Bytes = std::vector<std::uint8_t>;

// Packs samples as a frame carries them: 12-bit pairs in 3 bytes, 16-bit, or 24-bit in 3 bytes.
Bytes pack12(const std::vector<int16_t>& samples);
Bytes pack16(const std::vector<int16_t>& samples);
Bytes pack24(const std::vector<int32_t>& samples);

struct FrameFields {
    uint32_t sequence = 1;
    uint32_t rate = 0;
    uint32_t totalFrames = 1;
    uint32_t frameNumber = 0;
    uint32_t control = 1;  // one channel, channel 1
    uint16_t segment = 0;
    uint16_t missedTriggers = 0;
    uint32_t length = 0;
    float gain0 = 1.0f;
    float gain1 = 1.0f;
    uint32_t preTrigger = 0;
    uint64_t triggerTS = 0;
    uint64_t lastTS = 0;
    uint64_t extra0 = 0;
    uint64_t extra1 = 0;
    Bytes data;  // packed samples; its size gives dataSizeInDWords
};

Bytes encodeFrame(const FrameFields& frame, uint32_t format);

// The event payload of one scope packet: value type 35, frame count, path, packet header, frames. With
// `sizeOnlyHeader` the packet header is the older form that carries only the frame size.
Bytes scopeEventPayload(const std::string& path, uint32_t format, double clockFrequency,
                        const std::vector<Bytes>& frames, bool sizeOnlyHeader = false);

// Received messages as the transport delivers them, with a time source the test moves.
class ScopeStream {
public:
    explicit ScopeStream(QOAPIVersion_enum level = QO_API_LEVEL_5,
                         std::string path = "/dev1000/scopes/0/wave");

    void push(Bytes payload, uint16_t type = 15, uint16_t reference = 0);
    void pushPacket(const std::vector<FrameFields>& frames, uint32_t format = 2,
                    double clockFrequency = 60e6);

    // Receives the same payloads once more, as new messages: the old ones leave the deque as the transport
    // drops them.
    void replay();

    // One poll that finds nothing further arriving: scans the new messages, then asks for pending data.
    // True when the event was filled.
    bool poll();
    // Polls until nothing more is delivered; returns the filled events' copies of their data areas.
    std::vector<Bytes> drain(std::size_t recordBytes);

    void advance(Clock::duration step) { time_ += step; }
    const QOEvent& event() const { return *event_; }
    MessageQueue& messages() { return messages_; }
    ScopeFramesTracker& tracker() { return tracker_; }
    const std::string& path() const { return path_; }

private:
    std::string path_;
    ManualTime time_;
    MessageQueue messages_;
    std::vector<std::unique_ptr<Bytes>> storage_;
    uint64_t sequence_ = 0;
    MessageCursor cursor_;
    ScopeFramesTracker tracker_;
    std::unique_ptr<QOEvent> event_;
};

// The delivered record of value type 35 (or the start of 36) read back from an event.
QOScopeShot shotOf(const QOEvent& event);

}  // namespace kelvor::test
