#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>

#include "base/Clock.hpp"
#include "client/MessageCursor.hpp"
#include "client/QOAPIVersion.hpp"
#include "client/QOEvent.hpp"
#include "client/ScopeFrame.hpp"
#include "client/SessionFraming.hpp"
#include "client/TimedLogger.hpp"

namespace kelvor {

// Reassembles the scope shots of one scope path from the frames the server streams, and hands each shot
// to poll in blocks that fit an event, in the form the connection's API level asks for. Missing parts of a
// shot are delivered as zeros and such blocks are marked. Collecting only marks the messages; they are
// decoded once, straight into the event, when their block is delivered.
class ScopeFramesTracker {
public:
    // Bit of SessionRawSeqRD_t::flags: the message belongs to the block being built.
    static constexpr uint16_t flagCollected = 4;
    static constexpr Clock::duration continuationTimeout = std::chrono::seconds(10);

    ScopeFramesTracker(MessageQueue& messages, Clock clock, std::string path, QOAPIVersion_enum apiLevel);

    // Takes one scope event message that the poll cursor has just passed. True when it filled the event.
    bool processPacket(SessionRawSeqRD_t& message, QOEvent& event, MessageCursor& pollCursor);

    // Called when a scan found nothing new: delivers what is pending when a single-frame shot waits or the
    // continuation of a shot is overdue. True when it filled the event.
    bool deliverPending(QOEvent& event);

private:
    enum class Decision { collect, deliver, reject };

    // Where the reassembly of the current shot stands. A phase either decides about the packet or moves on
    // to the next phase and lets that one look at the same packet.
    enum class Phase {
        newShot,          // the packet starts a shot
        leadingPadding,   // zeros before the first sample that arrived (the trigger lies before the data)
        missingFrames,    // zeros for frames lost before the packet
        collecting,       // the packet's frames join the block
        trailingPadding,  // zeros for samples of the shot that never arrived
    };

    // The packet being decided on, with its first frame header.
    struct PacketInView {
        const ScopePacket& packet;
        const ScopeFrameHeader& first;
        std::size_t frameDataSize;
    };

    struct Shot {
        ScopeFrameHeader header;
        uint16_t frameSize = 0;
        uint16_t frameDataSize = 0;
        uint32_t format = 0;
        uint64_t deliveredPerChannel = 0;
        int32_t lastDecodedFrame = -1;
        uint64_t singleFrameTimestamp = 0;
        uint64_t leadingPadding = 0;
        uint32_t cutAtEnd = 0;
        double clockFrequency = 0;
        uint32_t maximumBlockSamples = 0;
        bool continuityValid = true;

        bool multiFrame() const { return header.totalFrames > 1; }
    };

    Decision decide(const SessionRawSeqRD_t& message, MessageCursor& pollCursor);
    // One function per phase: a decision, or none to go on with the (changed) phase.
    std::optional<Decision> onNewShot(const PacketInView& in);
    std::optional<Decision> onLeadingPadding(MessageCursor& pollCursor);
    std::optional<Decision> onMissingFrames(const PacketInView& in, MessageCursor& pollCursor);
    std::optional<Decision> onCollecting(const PacketInView& in, MessageCursor& pollCursor);
    std::optional<Decision> onTrailingPadding(MessageCursor& pollCursor);
    // Moves the poll cursor back onto the current packet, which is processed again after the block.
    Decision deliverBeforePacket(MessageCursor& pollCursor);
    bool startShot(const ScopeFrameHeader& first, const ScopePacket& packet);
    // Accounts for g frames lost before the current packet; returns the frames that still did not fit.
    uint64_t fillMissingFrames(uint64_t missing);
    bool finishBlock(QOEvent& event);
    void decodePacket(const SessionRawSeqRD_t& message, uint8_t* samples);
    bool checkFrame(const ScopeFrameHeader& frame);
    bool frameIsContinuous(const ScopeFrameHeader& frame);
    void writeV1Record(QOEvent& event, uint8_t* samples);
    void writeShotRecord(QOEvent& event, bool extended);
    uint64_t blockTimestamp() const;
    std::size_t samplesOffset() const;
    // The frames of one packet never fit an empty block: the packet is dropped instead of retried forever.
    bool neverFits(uint64_t samples) const;

    MessageQueue& messages_;
    Clock clock_;
    std::string path_;
    QOAPIVersion_enum apiLevel_;
    Phase phase_ = Phase::newShot;
    std::optional<Clock::time_point> continuationDeadline_;
    MessageCursor blockEnd_;
    MessageCursor blockStart_;
    TimedLogger logger_;
    Shot shot_;
    bool intact_ = true;
    uint32_t blockNumber_ = 0;
    uint64_t blockSamples_ = 0;
    uint64_t pendingSamples_ = 0;
    uint64_t skip_ = 0;
};

}  // namespace kelvor
