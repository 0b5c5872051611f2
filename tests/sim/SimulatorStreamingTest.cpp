/*
 * Runs a simulated data server with two devices and checks, through a client on its port, what the
 * server streams. A test writes settings, subscribes to paths, then reads event messages, which
 * have type 15 and reference 0, and decodes them into samples. Each write or subscription waits
 * for its reply inside the client, and events that arrive during that wait are set aside there, so
 * collect() and read() do not return them. Spacing between samples is judged by their device
 * timestamps in ticks, not by when they arrive.
 */
#include "client/LittleEndian.hpp"
#include "client/QOSamples.hpp"
#include "support/SimProtocolClient.hpp"
#include "support/SimulatedDataServer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <thread>

namespace kelvor::test {
namespace {

using namespace std::chrono_literals;

// Samples of one value type collected from the events of a path, in arrival order.
template <typename Sample>
std::vector<Sample> collect(SimProtocolClient& client, const std::string& path, std::uint16_t valueType,
                            std::size_t wanted, std::chrono::milliseconds timeout = 5s) {
    // Events are taken whole, so the result can hold more than the wanted number. At the deadline
    // it holds fewer, perhaps none, which is why callers check the size before they use it.
    std::vector<Sample> samples;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (samples.size() < wanted && std::chrono::steady_clock::now() < deadline) {
        const auto message = client.read(100ms);
        // Messages that are not events, and events of other paths further down, are dropped for
        // good: a test that also needs those has to read for itself.
        if (!message || message->type != 15 || message->reference != 0) {
            continue;
        }
        const auto value = decodeValue(*message);
        if (value.path != path) {
            continue;
        }
        EXPECT_EQ(value.valueType, valueType);
        // The count must account for every byte of the data, since the loop below steps through it
        // by sizeof(Sample).
        EXPECT_EQ(value.data.size(), value.count * sizeof(Sample));
        for (std::uint32_t i = 0; i < value.count; ++i) {
            samples.push_back(readLittleEndian<Sample>(value.data.data() + i * sizeof(Sample)));
        }
    }
    return samples;
}

// Gives each test its own server and a client that has already shaken hands. The KX2LI answers as
// /dev1001 and the JXRLI as /dev1002.
class SimulatorStreamingTest : public ::testing::Test {
protected:
    // Declared before the client because the client needs its port; members are destroyed in
    // reverse, so the connection closes before the server goes.
    SimulatedDataServer server{{"--device", "KX2LI", "--device", "JXRLI:BOX"}};
    SimProtocolClient client{server.port()};
    void SetUp() override { client.handshake(); }
};

TEST_F(SimulatorStreamingTest, DemodulatorSamplesComeAtTheConfiguredRateWithoutGaps) {
    client.setDouble("/dev1001/demods/0/rate", 10000);  // 21000 ticks of 210 MHz apart
    client.subscribe("/dev1001/demods/0/sample");
    // 3000 samples at 10000 per second are 0.3 s of stream, well within the default 5 s.
    const auto samples = collect<QODemodSample>(client, "/dev1001/demods/0/sample", 3, 3000);
    ASSERT_GE(samples.size(), 3000u);
    for (std::size_t i = 1; i < samples.size(); ++i) {
        // The match is exact: one lost sample would show as a step of 42000 ticks, a repeated one
        // as 0.
        ASSERT_EQ(samples[i].timeStamp - samples[i - 1].timeStamp, 21000u) << "sample " << i;
    }
    // The oscillator sits on the resonance: the demodulator sees the drive's RMS, in phase.
    double x = 0, y = 0;
    for (const auto& sample : samples) {
        x += sample.x;
        y += sample.y;
        EXPECT_DOUBLE_EQ(sample.frequency, 100000.0);
    }
    // The mean over the run evens out noise in single samples. A drive of 0.5 V peak gives 0.5 /
    // sqrt(2) = 0.3536 V in x and nothing in y.
    EXPECT_NEAR(x / samples.size(), 0.5 / std::sqrt(2.0), 0.005);
    EXPECT_NEAR(y / samples.size(), 0.0, 0.005);
}

// Output held back stands for a client that stops reading: what it gets afterwards has a gap, not the
// whole stall's stream queued.
TEST_F(SimulatorStreamingTest, AClientThatFallsBehindGetsAGapNotABacklog) {
    const std::string path = "/dev1001/demods/0/sample";
    client.setDouble("/dev1001/demods/0/rate", 10000);  // 21000 ticks apart
    client.subscribe(path);
    // Shows that the stream runs before it is stalled; these samples are not part of the gap
    // search below.
    ASSERT_FALSE(collect<QODemodSample>(client, path, 3, 100).empty());
    server.stall();
    // At 10000 samples per second the stall covers 15000 samples.
    std::this_thread::sleep_for(1500ms);
    server.resume();
    // 20000 samples are two seconds of stream, enough to read past what was already on its way and
    // reach the other side of the gap.
    const auto samples = collect<QODemodSample>(client, path, 3, 20000);
    ASSERT_GE(samples.size(), 2u);
    std::uint64_t widest = 0;
    for (std::size_t i = 1; i < samples.size(); ++i) {
        const std::uint64_t step = samples[i].timeStamp - samples[i - 1].timeStamp;
        // Samples after the gap still lie on the same grid, so even the widest step is a whole
        // multiple of 21000 ticks.
        ASSERT_EQ(step % 21000, 0u) << "sample " << i;
        widest = std::max(widest, step);
    }
    // 5000 steps of 21000 ticks are 105 million ticks, which at 210 MHz is 0.5 s of the 1.5 s
    // stall.
    EXPECT_GE(widest, 21000u * 5000) << "at least half a second of the stall is dropped";
}

TEST_F(SimulatorStreamingTest, TheDropKnobLeavesOutItsSamplesOfTheGrid) {
    const std::string path = "/dev1001/demods/0/sample";
    client.setDouble("/dev1001/demods/0/rate", 10000);  // 21000 ticks apart
    // Both knobs are set before the subscription, so that the first sample to arrive already obeys
    // them.
    client.setInteger("/dev1001/demods/0/sim/drop/every", 100);
    client.setInteger("/dev1001/demods/0/sim/drop/count", 7);
    client.subscribe(path);
    const auto samples = collect<QODemodSample>(client, path, 3, 1000);
    ASSERT_GE(samples.size(), 1000u);
    std::size_t gaps = 0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        // The timestamp over 21000 is the sample's index on the grid. Of each hundred indices 0 to
        // 6 are left out and 7 to 99 arrive.
        ASSERT_GE(samples[i].timeStamp / 21000 % 100, 7u) << "sample " << i;
        if (i > 0 && samples[i].timeStamp - samples[i - 1].timeStamp != 21000u) {
            // Index 99 is followed by 107, which is 8 steps on.
            ASSERT_EQ(samples[i].timeStamp - samples[i - 1].timeStamp, 8 * 21000u) << "sample " << i;
            ++gaps;
        }
    }
    // 93 samples arrive per hundred, so 1000 samples cross at least ten gaps even when the first
    // run is a full one; the bound leaves one to spare.
    EXPECT_GE(gaps, 9u);
}

TEST_F(SimulatorStreamingTest, DemodulatorFollowsTheResonatorWhenTheFrequencyMoves) {
    // A short filter lets the output settle within the samples collected.
    client.setDouble("/dev1001/demods/0/timeconstant", 1e-4);
    client.setDouble("/dev1001/oscs/0/freq", 105000);  // two half widths above the resonance
    client.subscribe("/dev1001/demods/0/sample");
    const auto samples = collect<QODemodSample>(client, "/dev1001/demods/0/sample", 3, 2000);
    ASSERT_FALSE(samples.empty());
    // Only the last sample is judged, as earlier ones may still show the filter settling.
    const auto& last = samples.back();
    // 1 / (1 + jQ(f/f0 - f0/f)) with Q = 20: |H| = 0.456, phase -62.9 degrees.
    EXPECT_NEAR(std::hypot(last.x, last.y), 0.5 / std::sqrt(2.0) * 0.456, 0.005);
    // 1.05 - 0.9524 = 0.0976, times 20 is 1.952. The magnitude is 1 / sqrt(1 + 1.952^2) = 0.456
    // and the phase -atan(1.952) = -62.9 degrees, so about 0.161 V RMS is expected.
    EXPECT_NEAR(std::atan2(last.y, last.x) * 180 / M_PI, -62.9, 1.0);
}

// A KX2 holds an output amplitude as a fraction of the output's range, the other families in volts: both
// drive the resonance, which hands the drive to the demodulator as it is.
TEST_F(SimulatorStreamingTest, AnAmplitudeDrivesAsTheFamilyHoldsIt) {
    // The same 0.05 is written to both devices. On the first it is a fraction of the 10 V range,
    // so 0.5 V peak; on the second it is 0.05 V, whatever the range.
    for (const auto& [device, peakVolts] : {std::pair{"/dev1001", 0.5}, {"/dev1002", 0.05}}) {
        SCOPED_TRACE(device);
        const std::string root = device;
        client.setDouble(root + "/sigouts/0/range", 10);
        client.setDouble(root + "/sigouts/0/amplitudes/0", 0.05);
        client.setDouble(root + "/demods/0/timeconstant", 1e-4);
        client.subscribe(root + "/demods/0/sample");
        const auto samples = collect<QODemodSample>(client, root + "/demods/0/sample", 3, 2000);
        client.unsubscribe(root + "/demods/0/sample");
        ASSERT_FALSE(samples.empty());
        // The tolerance scales with the drive: 5 mV for the first device and 0.5 mV for the
        // second.
        EXPECT_NEAR(std::hypot(samples.back().x, samples.back().y), peakVolts / std::sqrt(2.0), 0.01 * peakVolts);
    }
    // A fraction goes no further than the whole range.
    client.setDouble("/dev1001/sigouts/0/amplitudes/0", 2);
    // The write of 2 is accepted and limited, not refused: setDouble() would throw on an error
    // reply.
    EXPECT_DOUBLE_EQ(client.getDouble("/dev1001/sigouts/0/amplitudes/0"), 1.0);
}

TEST_F(SimulatorStreamingTest, WildcardSubscriptionStreamsEveryEnabledDemodulatorAndUnsubscribeStopsIt) {
    client.setInteger("/dev1001/demods/3/enable", 1);
    client.subscribe("/dev1001/demods/*/sample");
    std::map<std::string, int> events;
    // Reads up to 40 messages without stopping early, so that a path that should stay silent has
    // time to show up.
    for (int i = 0; i < 40; ++i) {
        if (const auto message = client.read(100ms)) {
            ++events[decodeValue(*message).path];
        }
    }
    // Looking a path up with [] adds it to the map. These two checks therefore tell whether the
    // paths arrived, and the size after them that there was no third.
    EXPECT_GT(events["/dev1001/demods/0/sample"], 0);
    EXPECT_GT(events["/dev1001/demods/3/sample"], 0);
    EXPECT_EQ(events.size(), 2u);  // the others are not enabled
    client.unsubscribe("/dev1001/demods/*/sample");
    // Discards the events that came in while the client waited for the reply to its unsubscribe.
    client.takeSetAside();
    // Drains what was still on its way: the loop ends only once 50 ms pass without a message, and
    // the longer silence is checked after that.
    while (client.read(50ms)) {
    }
    EXPECT_FALSE(client.read(200ms));
}

// An unplugged device sends nothing, not even its status time: a web server sees the loss only once that
// stops, so a dropped device that still streamed would stay unnoticed.
TEST_F(SimulatorStreamingTest, ADroppedDeviceStreamsNothing) {
    client.subscribe("/dev1001/demods/0/sample");
    client.subscribe("/dev1001/status/time");
    // Counts the events per path for a span of time. With no request pending, whatever arrives is
    // decoded as an event; the last read may overrun the span by up to 50 ms.
    const auto eventsWithin = [&](std::chrono::milliseconds span) {
        std::map<std::string, int> events;
        const auto end = std::chrono::steady_clock::now() + span;
        while (std::chrono::steady_clock::now() < end) {
            if (const auto message = client.read(50ms)) {
                ++events[decodeValue(*message).path];
            }
        }
        return events;
    };
    // Both paths must be seen to flow first, or the silence after the drop would prove nothing.
    auto before = eventsWithin(500ms);
    EXPECT_GT(before["/dev1001/demods/0/sample"], 0);
    EXPECT_GT(before["/dev1001/status/time"], 0);
    server.control("dropdevice dev1001");
    eventsWithin(200ms);  // what was on its way
    // Comparing whole maps catches an event of any path and prints it with its count on failure.
    EXPECT_EQ(eventsWithin(500ms), (std::map<std::string, int>{}));
}

TEST_F(SimulatorStreamingTest, AuxiliaryInputsAndDigitalIoFollowTheirOutputs) {
    // Auxiliary output 1 comes back as ch1 of the input sample, and the word written to the
    // digital outputs as the bits of the input.
    client.setDouble("/dev1001/auxouts/1/offset", 2.5);
    client.setInteger("/dev1001/dios/0/output", 0x5a);
    client.subscribe("/dev1001/auxins/0/sample");
    const auto aux = collect<QOAuxInSample>(client, "/dev1001/auxins/0/sample", 5, 50);
    ASSERT_GE(aux.size(), 50u);
    EXPECT_NEAR(aux.back().ch1, 2.5, 0.01);
    // The offset is constant, so the timestamps are what shows that the stream moves on.
    EXPECT_GT(aux.back().timeStamp, aux.front().timeStamp);
    client.unsubscribe("/dev1001/auxins/0/sample");
    client.subscribe("/dev1001/dios/0/input");
    const auto dio = collect<QODIOSample>(client, "/dev1001/dios/0/input", 6, 10);
    // Ten samples are asked for, but one is enough to judge the word.
    ASSERT_FALSE(dio.empty());
    EXPECT_EQ(dio.back().bits, 0x5au);
}

// The fields the test needs from the header of one scope frame; length counts the samples of the
// whole shot, not those of this frame.
struct ScopeFrameHeader {
    std::uint32_t totalFrames = 0, frameNumber = 0, length = 0;
};

// Reads the frame headers out of a scope event. The data starts with 12 bytes, of which the 16-bit
// value at offset 10 is the size of one frame, header included; value.count frames of that size
// follow. Nothing is checked against the data's size, so the caller must pass a scope event.
std::vector<ScopeFrameHeader> scopeFrames(const SimValue& value) {
    std::vector<ScopeFrameHeader> frames;
    const std::uint8_t* p = value.data.data();
    const auto frameSize = readLittleEndian<std::uint16_t>(p + 10);
    p += 12;
    for (std::uint32_t i = 0; i < value.count; ++i, p += frameSize) {
        // Only the low 24 bits of these two words are the number; the top byte is masked off.
        frames.push_back({readLittleEndian<std::uint32_t>(p + 4) & 0xFFFFFF,
                          readLittleEndian<std::uint32_t>(p + 8) & 0xFFFFFF,
                          readLittleEndian<std::uint32_t>(p + 20)});
    }
    return frames;
}

TEST_F(SimulatorStreamingTest, ScopeShotsComeAsSingleAndMultiFramePackets) {
    client.setInteger("/dev1002/scopes/0/length", 1000);
    client.setInteger("/dev1002/scopes/0/enable", 1);
    client.subscribe("/dev1002/scopes/0/wave");
    // Returns the next wave event and skips other paths. It throws when nothing arrives for 2 s,
    // because an ASSERT cannot be used in a function that returns a value.
    auto next = [&] {
        for (;;) {
            const auto message = client.read(2s);
            if (!message) {
                throw std::runtime_error("no scope event");
            }
            const auto value = decodeValue(*message);
            if (value.path == "/dev1002/scopes/0/wave") {
                EXPECT_EQ(value.valueType, 35);
                return value;
            }
        }
    };
    const auto single = scopeFrames(next());
    ASSERT_EQ(single.size(), 1u);
    EXPECT_EQ(single[0].totalFrames, 1u);
    EXPECT_EQ(single[0].length, 1000u);

    // A length above one frame is taken as whole frames of 2048 samples.
    client.setInteger("/dev1002/scopes/0/length", 5000);
    std::vector<ScopeFrameHeader> shot;
    // Collects until the last frame of a shot is in: with three frames, number 2 ends the loop
    // because 2 + 1 is not below 3.
    while (shot.empty() || shot.back().frameNumber + 1 < shot.back().totalFrames) {
        for (const auto& frame : scopeFrames(next())) {
            // Shots of the old length may still arrive and are skipped by their length. Collecting
            // starts at frame 0, so that a shot joined midway is not taken for a whole one.
            if (frame.length == 6144 && (frame.frameNumber == 0 || !shot.empty())) {
                shot.push_back(frame);
            }
        }
    }
    ASSERT_EQ(shot.size(), 3u);
    for (std::uint32_t i = 0; i < shot.size(); ++i) {
        EXPECT_EQ(shot[i].frameNumber, i);
        EXPECT_EQ(shot[i].totalFrames, 3u);
    }
}

TEST_F(SimulatorStreamingTest, PeriodicWaveformAnalyserSendsHistograms) {
    client.subscribe("/dev1002/inputpwas/0/wave");
    // This is the client's only subscription, so the first message has to be the histogram.
    const auto message = client.read(2s);
    ASSERT_TRUE(message);
    const auto value = decodeValue(*message);
    EXPECT_EQ(value.valueType, 8);
    // Must hold before the header is read from the data.
    ASSERT_GE(value.data.size(), sizeof(QOPwaWave));
    const auto header = readLittleEndian<QOPwaWave>(value.data.data());
    // The bins follow the header directly, and nothing comes after the last of them.
    EXPECT_EQ(value.data.size(), sizeof(QOPwaWave) + header.binCount * sizeof(QOPwaSample));
    EXPECT_DOUBLE_EQ(header.frequency, 100000.0);
    const auto bin = readLittleEndian<QOPwaSample>(value.data.data() + sizeof(QOPwaWave));
    EXPECT_NEAR(bin.x, 0.5, 0.01);  // the drive's amplitude at phase 0, on the resonance
}

TEST_F(SimulatorStreamingTest, SettingChangesReachSubscribersOfEveryClient) {
    SimProtocolClient other(server.port());
    other.handshake();
    // subscribe() returns only after its reply, so the subscription stands before the other client
    // writes and the event cannot be missed.
    other.subscribe("/dev1001/oscs/0/freq");
    client.setDouble("/dev1001/oscs/0/freq", 4321.0);
    const auto event = other.read();
    ASSERT_TRUE(event);
    const auto value = decodeValue(*event);
    EXPECT_EQ(value.valueType, 32);
    EXPECT_EQ(value.path, "/dev1001/oscs/0/freq");
    // Value type 32 is an 8-byte device timestamp followed by the double, hence the offset of 8.
    EXPECT_DOUBLE_EQ(readLittleEndian<double>(value.data.data() + 8), 4321.0);
    EXPECT_GT(readLittleEndian<std::uint64_t>(value.data.data()), 0u);
}

TEST_F(SimulatorStreamingTest, ASettingTakesEffectAtTheDeviceTimeOfItsWrite) {
    client.setDouble("/dev1001/demods/0/rate", 10000);  // 21000 ticks apart
    client.subscribe("/dev1001/demods/0/sample");
    client.subscribe("/dev1001/oscs/0/freq");
    // The samples of the stream so far stand before the write, however soon after the last of them it comes.
    std::vector<QODemodSample> samples = collect<QODemodSample>(client, "/dev1001/demods/0/sample", 3, 300);
    client.setDouble("/dev1001/oscs/0/freq", 120000.0);
    // Zero means that the event of the write, which carries its device time, has not been seen
    // yet.
    std::uint64_t written = 0;
    // Sorts one event: a frequency event gives the time of the write, a demodulator event adds its
    // samples, and other messages are ignored.
    const auto take = [&](const SimMessage& message) {
        if (message.type != 15 || message.reference != 0) {
            return;
        }
        const auto value = decodeValue(message);
        if (value.path == "/dev1001/oscs/0/freq") {
            written = readLittleEndian<std::uint64_t>(value.data.data());
        } else if (value.path == "/dev1001/demods/0/sample") {
            for (std::uint32_t i = 0; i < value.count; ++i) {
                samples.push_back(readLittleEndian<QODemodSample>(value.data.data() + i * sizeof(QODemodSample)));
            }
        }
    };
    // What streamed before the write came ahead of its reply.
    for (const auto& message : client.takeSetAside()) {
        take(message);
    }
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    // Waits for the write's event and for some 300 samples more than before, so that both sides of
    // the write are covered.
    while ((written == 0 || samples.size() < 600) && std::chrono::steady_clock::now() < deadline) {
        if (const auto message = client.read(100ms)) {
            take(*message);
        }
    }
    ASSERT_NE(written, 0u);
    std::size_t before = 0;
    for (const auto& sample : samples) {
        // With the write at 100000, samples up to 63000 must have the old frequency and those from
        // 105000 on the new one. The sample at 84000, less than one step before the write, is left
        // unjudged, as is one exactly at the write.
        if (sample.timeStamp + 21000 <= written) {
            EXPECT_DOUBLE_EQ(sample.frequency, 100000.0) << written - sample.timeStamp << " ticks before";
            ++before;
        } else if (sample.timeStamp > written) {
            EXPECT_DOUBLE_EQ(sample.frequency, 120000.0) << sample.timeStamp - written << " ticks after";
        }
    }
    // Without a sample from before the write, the loop would have checked only one side.
    EXPECT_GT(before, 0u);
}

// A device does not keep the time constant as written but takes a value near it, which reading the
// node back shows: 1.0 becomes 0.99981 and 0.001 becomes 0.0010019.
TEST_F(SimulatorStreamingTest, FilterTimeConstantsTakeTheFamilysCodes) {
    const struct {
        const char* path;
        double written;
        double applied;
    } cases[] = {
        {"/dev1001/demods/0/timeconstant", 1.0, 0.9998083441912063},
        {"/dev1001/demods/1/timeconstant", 0.001, 0.0010018887150391863},
        {"/dev1002/demods/0/timeconstant", 0.1, 0.09994103008725581},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        client.setDouble(c.path, c.written);
        // Compares to within a few units in the last place, so the table needs all its digits.
        EXPECT_DOUBLE_EQ(client.getDouble(c.path), c.applied);
    }
}

}  // namespace
}  // namespace kelvor::test
