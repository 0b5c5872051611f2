/*
 * Drives the tracker that joins scope frames from packets into shots, and checks the events it
 * hands out. shotFrames builds the frames of a shot, ScopeStream takes them as packets, and a poll
 * returns true when a block is ready in the stream's event. The tests compare the record header
 * and the samples behind it with what the frames held, and read the warnings from LogCapture.
 * Tests of time limits move the stream's time with advance instead of waiting. The last tests
 * cover the record layouts of API levels 1, 4 and 5.
 */
#include "client/ScopeFramesTracker.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "ScopePackets.hpp"
#include "base/LogCapture.hpp"
#include "client/ScopeFrame.hpp"

namespace kelvor::test {
namespace {

// Far larger than the longest shot built here, 10,000,000 samples, so the trigger times computed
// by subtracting a length do not wrap below zero.
constexpr uint64_t lastTimestamp = 1'000'000'000;

// Distinct sample values: frame f, sample i.
int16_t sampleValue(uint32_t frame, uint32_t index) {
    // Frames 0 to 2 give values from 1 to 3000. None of them is zero, so samples filled in by the
    // tracker cannot be mistaken for received ones. From frame 32 on the values leave the int16_t
    // range, so they suit comparisons of short shots only.
    return int16_t(frame * 1000 + index % 1000 + 1);
}

// The frames of one one-channel shot of 16-bit samples (format 2). The trigger lies at the first sample of a
// shot of several frames, and after the last sample of a single-frame shot, so nothing is skipped or padded
// unless a test changes preTrigger.
std::vector<FrameFields> shotFrames(uint32_t sequence, uint32_t frames, uint32_t samplesPerFrame) {
    std::vector<FrameFields> shot;
    const uint32_t length = frames * samplesPerFrame;
    for (uint32_t f = 0; f < frames; ++f) {
        FrameFields frame;
        frame.sequence = sequence;
        frame.totalFrames = frames;
        frame.frameNumber = f;
        frame.length = length;
        frame.lastTS = lastTimestamp;
        // The added 1 makes this the time of the first sample: for 3000 samples ending at
        // 1000000000 it is 999997001. This holds at rate 0, where samples are one tick apart; a
        // test that changes the rate has to set it again.
        frame.triggerTS = frames == 1 ? lastTimestamp : lastTimestamp - length + 1;
        frame.preTrigger = frames == 1 ? samplesPerFrame : 0;
        std::vector<int16_t> samples(samplesPerFrame);
        for (uint32_t i = 0; i < samplesPerFrame; ++i) {
            samples[i] = sampleValue(f, i);
        }
        frame.data = pack16(samples);
        shot.push_back(frame);
    }
    return shot;
}

// Reads the samples behind the record header as 16-bit values. The default offset fits the
// extended record only, and the sample format is not checked, so the caller must know that the
// event holds 16-bit samples.
std::vector<int16_t> samples16(const QOEvent& event, std::size_t offset = sizeof(QOScopeShotEx)) {
    const QOScopeShot shot = shotOf(event);
    // The record counts samples per channel, so the total is that count times the enabled
    // channels. The lower bound of 1 keeps the result from being empty when neither channel is
    // marked as enabled.
    std::vector<int16_t> values(shot.sampleCount *
                                std::max(1, shot.channelEnable[0] + shot.channelEnable[1]));
    std::memcpy(values.data(), event.dataArea + offset, values.size() * 2);
    return values;
}

// Frame numbers are counted within the shot, so the samples expected after a lost first frame
// start at firstFrame 1, not 0.
std::vector<int16_t> expectedSamples(uint32_t firstFrame, uint32_t frames, uint32_t samplesPerFrame) {
    std::vector<int16_t> values;
    for (uint32_t f = firstFrame; f < firstFrame + frames; ++f) {
        for (uint32_t i = 0; i < samplesPerFrame; ++i) {
            values.push_back(sampleValue(f, i));
        }
    }
    return values;
}

// Matches the text anywhere in a record, so a warning with a suffix such as a count of similar
// ones is counted too.
std::size_t countRecords(const LogCapture& log, const std::string& text) {
    const auto records = log.records();
    return std::count_if(records.begin(), records.end(),
                         [&](const std::string& line) { return line.find(text) != std::string::npos; });
}

TEST(ScopeFramesTracker, SingleFrameShotIsDeliveredWhenTheStreamPauses) {
    ScopeStream stream;
    std::vector<FrameFields> shot = shotFrames(7, 1, 1000);
    // Sets both times to the same value, since the trigger of a single-frame shot lies at its end;
    // the record must then be stamped 5555.
    shot[0].lastTS = shot[0].triggerTS = 5555;
    stream.pushPacket(shot);

    ASSERT_TRUE(stream.poll());  // the scan collects it; the pause delivers it
    const QOScopeShot record = shotOf(stream.event());
    EXPECT_EQ(stream.event().valueType, QO_VALUE_TYPE_SCOPE_WAVE_EX);
    EXPECT_STREQ(stream.event().path, stream.path().c_str());
    EXPECT_EQ(record.timeStamp, 5555u);
    EXPECT_EQ(record.dataTransferMode, QOScopeShot::kSingleFrameShot);
    EXPECT_EQ(record.sampleCount, 1000u);
    EXPECT_EQ(record.flags, 0);
    EXPECT_EQ(samples16(stream.event()), expectedSamples(0, 1, 1000));
    // The shot is handed out once; a further poll has nothing left.
    EXPECT_FALSE(stream.poll());
}

TEST(ScopeFramesTracker, ThreeFrameShotInOnePacketIsDeliveredAtOnceAsOneBlock) {
    ScopeStream stream;
    stream.pushPacket(shotFrames(1, 3, 1000));

    ASSERT_TRUE(stream.poll());
    const QOScopeShot record = shotOf(stream.event());
    EXPECT_EQ(record.sampleCount, 3000u);
    // The block holds the whole shot, so its own count equals the total. The marker 1 below says
    // that no further block of this shot follows.
    EXPECT_EQ(record.totalSamples, 3000u);
    EXPECT_EQ(record.dataTransferMode, QOScopeShot::kMultiFrameShotInOneBlock);
    EXPECT_EQ(record.blockMarker, 1);
    EXPECT_EQ(record.blockNumber, 0u);
    EXPECT_EQ(record.flags, 0);
    EXPECT_EQ(samples16(stream.event()), expectedSamples(0, 3, 1000));
    // The tracker has to mark each message done once its frames are taken over.
    EXPECT_TRUE(std::all_of(stream.messages().begin(), stream.messages().end(),
                            [](const SessionRawSeqRD_t& m) { return m.isDone(); }));
}

// Frames state the time of the shot's last sample; every block states the time of its own last sample,
// however the shot arrived.
TEST(ScopeFramesTracker, EveryBlockIsStampedWithItsLastSample) {
    struct Case {
        const char* name;
        uint32_t frames;
        uint32_t length;  // per channel; below frames x 1000 the tail of the last frame is cut
        uint32_t rate;
        uint64_t stamp;
    };
    // The frames carry 3000 samples even when length is 2500, and their stated time belongs to the
    // last of the 3000. Cutting 500 samples therefore moves the stamp back by 500 ticks to
    // 999999500, or at rate 2, with 4 ticks per sample, by 2000 ticks to 999998000.
    const Case cases[] = {
        {"single frame", 1, 1000, 0, lastTimestamp},
        {"three frames in one block", 3, 3000, 0, lastTimestamp},
        {"three frames, the last one cut", 3, 2500, 0, lastTimestamp - 500},
        {"cut at a slower rate", 3, 2500, 2, lastTimestamp - 500 * 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopeStream stream;
        std::vector<FrameFields> shot = shotFrames(1, c.frames, 1000);
        for (FrameFields& frame : shot) {
            frame.length = c.length;
            frame.rate = c.rate;
            // Keeps the trigger on the first sample at the chosen rate, because a trigger time off
            // by some samples would make the tracker pad or skip. Rate 2 gives 1000000000 - 2999 *
            // 4 = 999988004. The single-frame shot keeps its trigger at the end.
            if (c.frames > 1) {
                frame.triggerTS = lastTimestamp - (uint64_t(c.frames) * 1000 - 1) * (uint64_t{1} << c.rate);
            }
        }
        stream.pushPacket(shot);
        ASSERT_TRUE(stream.poll());
        const QOScopeShot record = shotOf(stream.event());
        EXPECT_EQ(record.sampleCount, c.length);
        EXPECT_EQ(record.timeStamp, c.stamp);
    }
}

TEST(ScopeFramesTracker, LostMiddleFrameIsReplacedByZeroTailWhenTheNextShotStarts) {
    LogCapture log(logging::warning);
    ScopeStream stream;
    std::vector<FrameFields> shot = shotFrames(1, 3, 1000);
    // Leaves frames 0 and 2, so the frame number jumps by two within one packet.
    shot.erase(shot.begin() + 1);
    stream.pushPacket(shot);

    // The gap closes the block early: frame 0 is delivered alone, and marker 0 says that the shot
    // goes on.
    ASSERT_TRUE(stream.poll());
    QOScopeShot record = shotOf(stream.event());
    EXPECT_EQ(record.sampleCount, 1000u);
    EXPECT_EQ(record.dataTransferMode, QOScopeShot::kBlockOfShot);
    EXPECT_EQ(record.blockMarker, 0);
    EXPECT_EQ(record.flags, 0);
    // Two frames of the shot follow the last decoded one.
    EXPECT_EQ(record.timeStamp, lastTimestamp - 2000);
    EXPECT_EQ(samples16(stream.event()), expectedSamples(0, 1, 1000));
    EXPECT_EQ(countRecords(log, "Detected scope frame counter continuity violation. Frames will be ignored."),
              1u);

    EXPECT_FALSE(stream.poll());  // the rest of the shot may still come
    // A new sequence number shows that the old shot will get no more frames, which lets the
    // tracker close it.
    stream.pushPacket(shotFrames(2, 1, 500));
    ASSERT_TRUE(stream.poll());
    record = shotOf(stream.event());
    EXPECT_EQ(record.sequenceNumber, 1u);
    EXPECT_EQ(record.blockNumber, 1u);
    // Covers lost frame 1 and also frame 2, which did arrive but was ignored after the gap. Both
    // are replaced by zeros, and flags 1 reports that samples are missing.
    EXPECT_EQ(record.sampleCount, 2000u);
    EXPECT_EQ(record.blockMarker, 1);
    EXPECT_EQ(record.flags, 1);
    EXPECT_EQ(samples16(stream.event()), std::vector<int16_t>(2000, 0));

    ASSERT_TRUE(stream.poll());  // and then the new shot
    EXPECT_EQ(shotOf(stream.event()).sequenceNumber, 2u);
    EXPECT_EQ(samples16(stream.event()), expectedSamples(0, 1, 500));
}

TEST(ScopeFramesTracker, LostFirstFrameIsZeroFilledInFrontOfTheShot) {
    ScopeStream stream;
    std::vector<FrameFields> shot = shotFrames(1, 3, 1000);
    // Unlike a gap in the middle, a missing start does not cause the later frames to be ignored:
    // frames 1 and 2 keep their places behind 1000 zeros, and the shot is still one block of full
    // length.
    shot.erase(shot.begin());
    stream.pushPacket(shot);

    ASSERT_TRUE(stream.poll());
    const QOScopeShot record = shotOf(stream.event());
    EXPECT_EQ(record.sampleCount, 3000u);
    EXPECT_EQ(record.blockMarker, 1);
    EXPECT_EQ(record.flags, 1);
    std::vector<int16_t> expected(1000, 0);
    const std::vector<int16_t> received = expectedSamples(1, 2, 1000);
    expected.insert(expected.end(), received.begin(), received.end());
    EXPECT_EQ(samples16(stream.event()), expected);
}

TEST(ScopeFramesTracker, ShotWhoseRestNeverComesIsDeliveredAfterTenSeconds) {
    LogCapture log(logging::warning);
    ScopeStream stream;
    std::vector<FrameFields> shot = shotFrames(1, 3, 1000);
    shot.pop_back();
    stream.pushPacket(shot);

    EXPECT_FALSE(stream.poll());
    // The limit itself still counts as in time; only the extra nanosecond below makes the shot
    // overdue.
    stream.advance(ScopeFramesTracker::continuationTimeout);
    EXPECT_FALSE(stream.poll());  // not yet overdue
    EXPECT_EQ(countRecords(log, "Scope continuation was not received"), 0u);
    stream.advance(std::chrono::nanoseconds(1));
    ASSERT_TRUE(stream.poll());
    // Only the two received frames are delivered here; the missing third one is not filled with
    // zeros in this block.
    EXPECT_EQ(shotOf(stream.event()).sampleCount, 2000u);
    EXPECT_EQ(samples16(stream.event()), expectedSamples(0, 2, 1000));
    EXPECT_EQ(
        countRecords(log,
                     "Scope continuation was not received within timeout (10s), returning pending samples."),
        1u);
}

TEST(ScopeFramesTracker, TriggerBeforeTheFirstSamplePadsTheShotWithZeros) {
    LogCapture log(logging::warning);
    ScopeStream stream;
    std::vector<FrameFields> shot = shotFrames(1, 3, 1000);
    for (FrameFields& frame : shot) {
        // A trigger after 500 samples but timed at the first received one means that the shot
        // should have begun 500 samples earlier.
        frame.preTrigger = 500;  // the trigger already lies at the first sample: 500 samples are missing
    }
    stream.pushPacket(shot);

    ASSERT_TRUE(stream.poll());
    const QOScopeShot record = shotOf(stream.event());
    EXPECT_EQ(record.sampleCount, 3000u);
    EXPECT_EQ(record.flags, 1);
    std::vector<int16_t> expected(500, 0);
    const std::vector<int16_t> received = expectedSamples(0, 3, 1000);
    // The shot keeps its length of 3000, so the 500 zeros in front push the last 500 received
    // samples out.
    expected.insert(expected.end(), received.begin(), received.end() - 500);
    EXPECT_EQ(samples16(stream.event()), expected);
    EXPECT_EQ(
        countRecords(
            log,
            "(pre-)trigger position precedes the first returned sample by 500 samples! LastTS=1000000000, "
            "trigTS=999997001. Scope shot will be padded with 0."),
        1u);
}

TEST(ScopeFramesTracker, ApiLevelOneDeliversOnlyTheFirstBlockOfALongShot) {
    LogCapture log(logging::warning);
    ScopeStream stream(QO_API_LEVEL_1);
    // 160 frames of 16000 samples do not fit one block of the oldest form (2097140 samples).
    const std::vector<FrameFields> shot = shotFrames(1, 160, 16000);
    // Sends ten frames per packet, which decides below how many frames the block takes.
    for (std::size_t f = 0; f < shot.size(); f += 10) {
        stream.pushPacket({shot.begin() + f, shot.begin() + f + 10});
    }

    std::vector<QOScopeShotV1> records;
    while (stream.poll()) {
        QOScopeShotV1 record;
        std::memcpy(&record, stream.event().dataArea, sizeof(record));
        records.push_back(record);
        EXPECT_EQ(stream.event().valueType, QO_VALUE_TYPE_SCOPE_WAVE_OLD);
    }
    // Later blocks are dropped at this level, since its record has no field for joining them;
    // polling on until nothing is left proves that none slips through.
    ASSERT_EQ(records.size(), 1u);
    // By samples alone 131 frames would fit, but a packet is taken whole: after 13 packets the
    // block holds 2,080,000 samples, and the next packet would bring it to 2,240,000, above the
    // limit of 2,097,140.
    EXPECT_EQ(records[0].sampleCount, 130u * 16000u);
    EXPECT_EQ(records[0].marker, QOScopeShotV1::kFilledMarker);  // the shot goes on beyond this block
    EXPECT_EQ(countRecords(log, "API v1 doesn't support block transfer, not fitting scope data discarded."),
              1u);
}

TEST(ScopeFramesTracker, ContinuityWarningIsRateLimitedAndCountsWhatItSuppressed) {
    LogCapture log(logging::warning);
    ScopeStream stream;
    const std::string warning = "Detected scope frame counter continuity violation. Frames will be ignored.";
    // Each call uses a new sequence number, so the missing frame 1 is a fresh violation in a fresh
    // shot and not a repeat within the same one.
    const auto shotWithGap = [](uint32_t sequence) {
        std::vector<FrameFields> shot = shotFrames(sequence, 3, 100);
        shot.erase(shot.begin() + 1);
        return shot;
    };
    stream.pushPacket(shotWithGap(1));
    stream.drain(0);
    stream.advance(std::chrono::seconds(1));
    stream.pushPacket(shotWithGap(2));
    stream.drain(0);
    EXPECT_EQ(countRecords(log, warning), 1u);

    // This is six seconds after the first warning. The gap one second after it was only counted,
    // and the next warning reports it as one similar.
    stream.advance(std::chrono::seconds(5));
    stream.pushPacket(shotWithGap(3));
    stream.drain(0);
    // Counts the plain first warning and the one with the suffix, as both contain the text.
    EXPECT_EQ(countRecords(log, warning), 2u);
    EXPECT_EQ(countRecords(log, warning + " (+1 similar)"), 1u);
}

TEST(ScopeFramesTracker, MalformedPacketsAreDroppedWithTheirReason) {
    struct Case {
        const char* name;
        Bytes payload;
        const char* warning;
    };
    const std::string path = "/dev1000/scopes/0/wave";
    const Bytes validFrame = encodeFrame(shotFrames(1, 1, 100)[0], 2);
    Bytes cutShort = scopeEventPayload(path, 2, 60e6, {validFrame, validFrame});
    // Taking one byte off the end spoils only the second frame, yet the whole packet is rejected
    // and the warning counts both frames.
    cutShort.resize(cutShort.size() - 1);
    // The sizes sit at the limits: 40 bytes cannot hold the frame header, 52 bytes hold the header
    // and no samples, and 122 bytes match no known format.
    const Case cases[] = {
        {"frame shorter than its header", scopeEventPayload(path, 2, 60e6, {Bytes(40, 0)}),
         "Too short scope frame. 1 frames will be ignored."},
        {"frame of header only", scopeEventPayload(path, 2, 60e6, {Bytes(52, 0), Bytes(52, 0)}),
         "Detected empty scope frame. 2 frames will be ignored."},
        {"frame size that implies no format", scopeEventPayload(path, 0, 0, {Bytes(122, 0)}, true),
         "Illegal length of scope frame. 1 frames will be ignored."},
        {"fewer bytes than the frames announced", cutShort,
         "Truncated scope packet. 2 frames will be ignored."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new capture and a new stream for each case keep the count of one from including
        // warnings of another.
        LogCapture log(logging::warning);
        ScopeStream stream;
        stream.push(c.payload);
        EXPECT_FALSE(stream.poll());
        // The packet yields no event but must still be marked done, or it would stay at the head
        // of the queue.
        EXPECT_TRUE(stream.messages().back().isDone());
        EXPECT_EQ(countRecords(log, c.warning), 1u);
    }
}

TEST(ScopeFramesTracker, PacketThatCanNeverFitABlockIsDroppedNotRetried) {
    LogCapture log(logging::warning);
    ScopeStream stream;
    // Frames 0 and 5000 of a long shot: the packet claims 5001 frames of 1000 samples, more than any block.
    std::vector<FrameFields> frames = shotFrames(1, 2, 1000);
    for (FrameFields& frame : frames) {
        frame.totalFrames = 10000;
        // Length and trigger time are changed along with totalFrames so that the frames agree with
        // each other, and only the size of the span is at fault.
        frame.length = 10'000'000;
        frame.triggerTS = lastTimestamp - 10'000'000 + 1;
    }
    // Frames 0 to 5000 span 5,001,000 samples although only two frames are sent. The warning
    // counts the frames sent, not the span.
    frames[1].frameNumber = 5000;
    stream.pushPacket(frames);

    EXPECT_FALSE(stream.poll());
    EXPECT_TRUE(stream.messages().back().isDone());
    EXPECT_EQ(countRecords(log, "Packet is not fitting to the block. 2 frames will be ignored."), 1u);
}

// One two-channel frame of format 7 (24-bit samples, long header) with offsets and distinct control fields.
FrameFields twoChannelFrame() {
    FrameFields frame;
    frame.sequence = 0x123456;
    frame.rate = 3;
    // Bits 0 and 1 enable the channels and bit 2 the trigger. The inputs take four bits each:
    // channel 1 from bit 4, channel 2 from bit 8 and the trigger from bit 12.
    frame.control =
        0x3 | 0x4 | 0x50 | 0x600 | 0x7000;  // both channels, trigger 1, inputs 5 and 6, trigger input 7
    frame.segment = 9;
    frame.length = 4;
    frame.gain0 = 2.0f;
    frame.gain1 = 4.0f;
    frame.preTrigger = 4;
    frame.lastTS = 777;
    frame.triggerTS = 700;
    const double offset0 = 0.25, offset1 = -0.5;
    // The 8-byte fields carry the bits of a double, so the offset is copied bytewise; an
    // assignment would convert the number instead.
    std::memcpy(&frame.extra0, &offset0, 8);
    std::memcpy(&frame.extra1, &offset1, 8);
    // The channels alternate sample by sample, so these eight values are four per channel, which
    // matches the length of 4.
    frame.data = pack24({1, -1, 0x7FFFFF, -0x800000, 5, 6, 7, 8});
    return frame;
}

TEST(ScopeShotRecords, LevelFiveRecordCarriesEveryField) {
    ScopeStream stream(QO_API_LEVEL_5);
    stream.pushPacket({twoChannelFrame()}, 7, 1e9);
    ASSERT_TRUE(stream.poll());
    const QOEvent& event = stream.event();
    EXPECT_EQ(event.valueType, QO_VALUE_TYPE_SCOPE_WAVE_EX);
    EXPECT_EQ(event.count, 1u);
    QOScopeShotEx record;
    std::memcpy(&record, event.dataArea, sizeof(record));
    const QOScopeShot& shot = record.shot;
    EXPECT_EQ(shot.timeStamp, 777u);
    EXPECT_EQ(shot.triggerTimeStamp, 700u);
    // Rate 3 spaces the samples 2^3 = 8 clock periods apart, which is 8 ns at 1 GHz.
    EXPECT_DOUBLE_EQ(shot.dt, 8 / 1e9);
    EXPECT_EQ((std::vector<int>{shot.channelEnable, shot.channelEnable + 4}), (std::vector<int>{1, 1, 0, 0}));
    EXPECT_EQ((std::vector<int>{shot.channelInput, shot.channelInput + 4}), (std::vector<int>{5, 6, 0, 0}));
    EXPECT_EQ(shot.triggerEnable, 1);
    EXPECT_EQ(shot.triggerInput, 7);
    EXPECT_EQ((std::vector<int>{shot.channelBWLimit, shot.channelBWLimit + 4}), (std::vector<int>(4, 0)));
    EXPECT_EQ((std::vector<int>{shot.channelMath, shot.channelMath + 4}), (std::vector<int>(4, 0)));
    // Samples are delivered left-aligned in 32 bits, so full scale is 2^31 = 2147483648, and the
    // gain is divided by that and not by the 24-bit range.
    EXPECT_FLOAT_EQ(shot.channelScaling[0], 2.0f / 2147483648.0f);
    EXPECT_FLOAT_EQ(shot.channelScaling[1], 4.0f / 2147483648.0f);
    EXPECT_EQ(shot.channelScaling[2], 0.0f);
    EXPECT_EQ(shot.sequenceNumber, 0x123456u);
    EXPECT_EQ(shot.segmentNumber, 9u);
    EXPECT_EQ(shot.blockNumber, 0u);
    EXPECT_EQ(shot.totalSamples, 4u);
    EXPECT_EQ(shot.dataTransferMode, QOScopeShot::kSingleFrameShot);
    EXPECT_EQ(shot.blockMarker, 1);
    EXPECT_EQ(shot.flags, 0);
    EXPECT_EQ(shot.sampleFormat, QOScopeShot::kSampleFormat32);
    EXPECT_EQ(shot.sampleCount, 4u);
    EXPECT_EQ(record.channelOffset[0], 0.25);
    EXPECT_EQ(record.channelOffset[1], -0.5);
    EXPECT_EQ(record.channelOffset[2], 0.0);
    std::vector<int32_t> samples(8);
    std::memcpy(samples.data(), event.dataArea + sizeof(QOScopeShotEx), 32);
    // Each 24-bit value is shifted up by 8 bits: 1 becomes 256, and -0x800000 becomes INT32_MIN.
    EXPECT_EQ(samples,
              (std::vector<int32_t>{256, -256, 0x7FFFFF00, INT32_MIN, 5 << 8, 6 << 8, 7 << 8, 8 << 8}));
}

TEST(ScopeShotRecords, LevelFourRecordHasTheSamplesRightAfterTheShortHeader) {
    ScopeStream stream(QO_API_LEVEL_4);
    FrameFields frame = twoChannelFrame();
    frame.control = 0x2 | 0x300;  // channel 2 alone, its input in bits 8-11
    // With one channel enabled, all eight samples in the frame belong to it, so the length doubles
    // from 4 to 8.
    frame.length = frame.preTrigger = 8;
    stream.pushPacket({frame}, 7, 1e9);
    ASSERT_TRUE(stream.poll());
    EXPECT_EQ(stream.event().valueType, QO_VALUE_TYPE_SCOPE_WAVE);
    const QOScopeShot shot = shotOf(stream.event());
    EXPECT_EQ((std::vector<int>{shot.channelEnable, shot.channelEnable + 4}), (std::vector<int>{0, 1, 0, 0}));
    EXPECT_EQ(shot.channelInput[1], 3);
    // The frame still carries a gain of 2.0 for channel 1, but a disabled channel is reported with
    // scaling 0.
    EXPECT_EQ(shot.channelScaling[0], 0.0f);
    EXPECT_FLOAT_EQ(shot.channelScaling[1], 4.0f / 2147483648.0f);
    EXPECT_EQ(shot.sampleCount, 8u);
    int32_t first;
    // This form has no channel offsets between header and samples, so reading at the size of the
    // extended record would miss the first ones.
    std::memcpy(&first, stream.event().dataArea + sizeof(QOScopeShot), 4);
    EXPECT_EQ(first, 256);
}

TEST(ScopeShotRecords, LevelOneRecordKeepsChannelZeroAndCountsOnlyWhatItHolds) {
    ScopeStream stream(QO_API_LEVEL_1);
    FrameFields frame;
    frame.rate = 1;
    frame.control = 0x3 | 0x2000;
    frame.length = 3;
    frame.preTrigger = 3;
    // The two channels alternate, and this record has room for one: 10, 20 and 30 are kept while
    // the negative values of the second channel are left out.
    frame.data = pack16({10, -10, 20, -20, 30, -30});
    stream.pushPacket({frame}, 2, 60e6);
    ASSERT_TRUE(stream.poll());
    EXPECT_EQ(stream.event().valueType, QO_VALUE_TYPE_SCOPE_WAVE_OLD);
    QOScopeShotV1 record;
    std::memcpy(&record, stream.event().dataArea, sizeof(record));
    EXPECT_DOUBLE_EQ(record.dt, 2 / 60e6);
    EXPECT_EQ(record.channel, 0u);
    // Taken from the trigger input in the control bits: 0x2000 shifted down by 12 is 2.
    EXPECT_EQ(record.triggerChannel, 2u);
    EXPECT_EQ(record.marker, 0u);
    EXPECT_EQ(record.sampleCount, 3u);
    std::vector<int16_t> samples(3);
    std::memcpy(samples.data(), stream.event().dataArea + sizeof(QOScopeShotV1), 6);
    EXPECT_EQ(samples, (std::vector<int16_t>{10, 20, 30}));

    // 24-bit samples have no place in this form: the record says it holds none.
    ScopeStream wide(QO_API_LEVEL_1);
    FrameFields wideFrame = twoChannelFrame();
    wideFrame.control = 1;
    wide.pushPacket({wideFrame}, 3, 1e9);
    ASSERT_TRUE(wide.poll());
    std::memcpy(&record, wide.event().dataArea, sizeof(record));
    // The record variable still held 3 from the first stream, so the zero must come from the new
    // event.
    EXPECT_EQ(record.sampleCount, 0u);
    EXPECT_EQ(record.channel, 0u);
}

}  // namespace
}  // namespace kelvor::test
