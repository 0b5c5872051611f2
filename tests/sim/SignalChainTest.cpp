/*
 * Tests the stages of the simulated signal chain one by one: the resonator and noise models, the
 * demodulator's sample stream and the encoding of scope shots. Time is passed in as ticks and the
 * noise generators have fixed seeds, so no test waits on a real clock. Demodulator tests call one
 * stream repeatedly with growing times, because its state between calls is what they check.
 * Encoder tests build a synthetic shot, encode it and decode the packets again with the shared
 * frame reader.
 */
#include "ScopeFrames.hpp"
#include "client/LittleEndian.hpp"
#include "sim/DemodulatorStream.hpp"
#include "sim/ScopeShotEncoder.hpp"
#include "sim/SignalModel.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

namespace kelvor {
namespace {

using test::Frame;
using test::framesOf;

// Ticks per second: a rate of 1e4 puts samples 21000 ticks apart, and 1 ms is 210000 ticks.
constexpr double clockBase = 210e6;

TEST(SignalModelTest, ResonatorPeaksAtItsResonanceWithTheBandwidthOfItsQuality) {
    const SimResonator resonator;
    EXPECT_NEAR(std::abs(resonator.transfer(resonator.resonance)), 1.0, 1e-12);
    EXPECT_NEAR(std::arg(resonator.transfer(resonator.resonance)), 0.0, 1e-12);
    // At the -3 dB points f0 (1 +- 1/(2Q)) the phase is close to -+45 degrees.
    const double halfWidth = resonator.resonance / (2 * resonator.quality);
    EXPECT_NEAR(std::abs(resonator.transfer(resonator.resonance + halfWidth)), std::sqrt(0.5), 0.02);
    // The bound of 0.7 rad lies a little inside pi/4 = 0.785; the signs require the output to lag
    // above the resonance and lead below it.
    EXPECT_LT(std::arg(resonator.transfer(resonator.resonance + halfWidth)), -0.7);
    EXPECT_GT(std::arg(resonator.transfer(resonator.resonance - halfWidth)), 0.7);
    EXPECT_LT(std::abs(resonator.transfer(resonator.resonance * 10)), 0.01);
}

TEST(SignalModelTest, DemodulatedOutputIsTheRmsOfTheComponentAtTheReferenceFrequency) {
    const SimResonator resonator;
    // The second drive is twice as strong but off the reference frequency, so any leakage from it
    // would shift the expected 0.5 / sqrt(2) = 0.354.
    const std::vector<SimDrive> drives{{resonator.resonance, 0.5, 0.0}, {3e5, 1.0, 0.0}};
    const auto atResonance = resonator.demodulated(drives, resonator.resonance, 0.0);
    EXPECT_NEAR(atResonance.real(), 0.5 / std::sqrt(2.0), 1e-12);
    EXPECT_NEAR(atResonance.imag(), 0.0, 1e-12);
    // A reference phase of 90 degrees turns the output onto -y.
    EXPECT_NEAR(resonator.demodulated(drives, resonator.resonance, M_PI / 2).imag(), -0.5 / std::sqrt(2.0),
                1e-12);
    // No drive runs at this frequency, so the result must be exactly zero, hence no tolerance.
    EXPECT_EQ(resonator.demodulated(drives, 12345.0, 0.0), std::complex<double>());
}

TEST(SignalModelTest, NoiseIsNormalWithUnitVariance) {
    SimNoise noise(7);
    double sum = 0, squares = 0;
    const int n = 200000;
    for (int i = 0; i < n; ++i) {
        const double x = noise.normal();
        sum += x;
        squares += x * x;
    }
    // With 200000 draws the mean scatters by about 0.0022 and the variance by about 0.0032, so
    // both tolerances leave more than four standard deviations.
    EXPECT_NEAR(sum / n, 0.0, 0.01);
    EXPECT_NEAR(squares / n, 1.0, 0.02);
}

TEST(DemodulatorStreamTest, SamplesLieOnTheGridOfTheRateWithoutGapsAcrossCalls) {
    DemodulatorStream stream;
    SimNoise noise(1);
    SimDemodSettings settings;
    settings.rate = 1e4;  // 21000 ticks apart
    std::vector<QODemodSample> samples;
    const std::uint64_t start = std::uint64_t{1} << 40;
    for (std::uint64_t now = start; now < start + static_cast<std::uint64_t>(0.05 * clockBase);
         now += 2100000) {
        stream.generate(now, clockBase, settings, noise, samples);
    }
    // After the first call, four more advance 2100000 ticks each, which is 100 sample periods per
    // call and 400 in all.
    ASSERT_GE(samples.size(), 400u);
    for (std::size_t i = 1; i < samples.size(); ++i) {
        ASSERT_EQ(samples[i].timeStamp - samples[i - 1].timeStamp, 21000u) << i;
    }
    // The start tick leaves a remainder of 11776 when divided by 21000, so this holds only if the
    // grid counts from tick 0 and not from the first call.
    EXPECT_EQ(samples.front().timeStamp % 21000, 0u);
}

// A get returns the newest sample on the grid: never stamped ahead of what the stream brings next (a
// client takes a time stamp that goes back for a data server that started again), and a stream
// subscribed after it goes on from that sample without a gap.
TEST(DemodulatorStreamTest, AGetIsTheNewestSampleOnTheGridAndTheStreamGoesOnFromIt) {
    DemodulatorStream stream;
    SimNoise noise(1);
    SimDemodSettings settings;
    settings.rate = 1e4;  // 21000 ticks apart
    std::vector<QODemodSample> samples;
    const std::uint64_t start = (std::uint64_t{1} << 40) + 5;
    const QODemodSample first = stream.steadySample(start, clockBase, settings);
    EXPECT_EQ(first.timeStamp, start / 21000 * 21000);

    stream.generate(start + 50000, clockBase, settings, noise, samples);
    ASSERT_FALSE(samples.empty());
    EXPECT_EQ(samples.front().timeStamp, first.timeStamp + 21000);
    stream.generate(start + 2100000, clockBase, settings, noise, samples);
    // The stream has been generated up to start + 2100000, so the get must repeat its last sample
    // although 43 newer grid points have passed. Returning one of those would put the get ahead of
    // the next streamed sample.
    const QODemodSample got = stream.steadySample(start + 3000000, clockBase, settings);
    EXPECT_EQ(got.timeStamp, samples.back().timeStamp);
    stream.generate(start + 4200000, clockBase, settings, noise, samples);
    // The samples were never cleared, so this covers the joins between all three generate calls,
    // including the one after the get.
    for (std::size_t i = 1; i < samples.size(); ++i) {
        ASSERT_EQ(samples[i].timeStamp - samples[i - 1].timeStamp, 21000u) << i;
    }
    EXPECT_GT(samples.back().timeStamp, got.timeStamp);
}

TEST(DemodulatorStreamTest, StepResponseFollowsTheTimeConstantAndOrder) {
    struct Case {
        int order;
        double fractionAfterOneTc;  // 1 - e^-1 (1 + 1 + 1/2 + ...) for a cascade of equal stages
    };
    // Order 1 reaches 1 - 0.368 = 0.632 after one time constant; order 3 sums 1 + 1 + 1/2 = 2.5
    // and reaches only 0.080.
    for (const Case c : {Case{1, 1 - std::exp(-1.0)}, Case{3, 1 - std::exp(-1.0) * 2.5}}) {
        DemodulatorStream stream;
        SimNoise noise(2);
        SimDemodSettings settings;
        settings.rate = 1e5;
        settings.timeConstant = 1e-3;
        settings.order = c.order;
        settings.target = {0.0, 0.0};
        std::vector<QODemodSample> samples;
        std::uint64_t now = std::uint64_t{1} << 40;
        // This call has to come before the target changes, so that the step starts from a settled
        // output.
        stream.generate(now, clockBase, settings, noise, samples);  // settled at 0
        settings.target = {1.0, 0.0};
        samples.clear();
        now += static_cast<std::uint64_t>(1e-3 * clockBase);
        stream.generate(now, clockBase, settings, noise, samples);
        // Samples are 2100 ticks apart, so the newest may be up to 1 % of a time constant old; the
        // tolerance covers that.
        EXPECT_NEAR(samples.back().x, c.fractionAfterOneTc, 0.02) << "order " << c.order;
        samples.clear();
        now += static_cast<std::uint64_t>(20e-3 * clockBase);
        stream.generate(now, clockBase, settings, noise, samples);
        EXPECT_NEAR(samples.back().x, 1.0, 1e-3);
        EXPECT_NEAR(samples.back().y, 0.0, 1e-3);
    }
}

TEST(DemodulatorStreamTest, FallingFarBehindSkipsAheadInsteadOfFlooding) {
    DemodulatorStream stream;
    SimNoise noise(3);
    SimDemodSettings settings;
    settings.rate = 1e3;
    std::vector<QODemodSample> samples;
    const std::uint64_t start = std::uint64_t{1} << 40;
    stream.generate(start, clockBase, settings, noise, samples);
    samples.clear();
    // Ten seconds at 1 kHz would be 10000 samples if the stream caught up on everything.
    stream.generate(start + static_cast<std::uint64_t>(10 * clockBase), clockBase, settings, noise, samples);
    EXPECT_LE(samples.size(), 1u);
}

// Builds a shot whose sample values count up from 0, so a decoded value tells its position in the
// shot. The last sample's time is fixed and the trigger lies on the first sample: perChannel - 1
// steps earlier, each 2^3 = 8 ticks.
SimScopeShot shotOf(std::uint32_t perChannel, int channels) {
    SimScopeShot shot;
    shot.path = "/dev1/scopes/0/wave";
    shot.sequence = 0x1000005;  // wraps to 5 in 24 bits
    shot.rateExponent = 3;
    shot.control = channels == 2 ? 3 : 1;
    shot.length = perChannel;
    shot.lastTimestamp = 1'000'000'000;
    shot.triggerTimestamp = shot.lastTimestamp - (perChannel - 1) * 8;
    shot.gain0 = 2.0f;
    shot.clock = clockBase;
    shot.channels = channels;
    shot.samples.resize(perChannel * channels);
    std::iota(shot.samples.begin(), shot.samples.end(), std::int16_t{0});
    return shot;
}

TEST(ScopeShotEncoderTest, ShortShotIsOneFrame) {
    const auto packets = encodeScopeShot(shotOf(1000, 2), 1000, 4);
    std::uint16_t frameSize = 0;
    double clock = 0;
    const auto frames = framesOf(packets, frameSize, clock);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frameSize, 52 + 4000);
    EXPECT_EQ(clock, clockBase);
    const Frame& f = frames[0];
    EXPECT_EQ(f.sequence, 5u);
    EXPECT_EQ(f.rate, 3u);
    EXPECT_EQ(f.totalFrames, 1u);
    EXPECT_EQ(f.control & 3, 3u);  // two channels
    // Each dword packs two 16-bit samples, so 1000 dwords hold both channels' 1000 samples.
    EXPECT_EQ(f.dwords * 2, 2000u);
    EXPECT_EQ(f.samples[0], 0);
    EXPECT_EQ(f.samples[1999], 1999);
    EXPECT_FLOAT_EQ(f.gain0, 2.0f);
}

TEST(ScopeShotEncoderTest, LongShotIsCutIntoNumberedFramesPackedIntoEvents) {
    const auto packets = encodeScopeShot(shotOf(10 * 256, 1), 256, 4);
    EXPECT_EQ(packets.size(), 3u);  // 4 + 4 + 2 frames
    std::uint16_t frameSize = 0;
    double clock = 0;
    const auto frames = framesOf(packets, frameSize, clock);
    ASSERT_EQ(frames.size(), 10u);
    for (std::uint32_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(frames[i].frameNumber, i);
        EXPECT_EQ(frames[i].totalFrames, 10u);
        EXPECT_EQ(frames[i].lastTs, 1'000'000'000u);  // every frame names the shot's last sample
        // The ramp shows that each frame starts where the one before ended: frame 9 must begin
        // with 2304.
        EXPECT_EQ(frames[i].samples.front(), static_cast<std::int16_t>(i * 256));
    }
    // The reassembly counts samples from the trigger to the last sample; with the frames it gets
    // exactly the shot: no padding, nothing skipped.
    const Frame& f = frames[0];
    // Adding half a step rounds to the nearest sample: (4 + 2559 * 8) >> 3 = 2559, plus 1 for the
    // trigger sample itself gives 2560, equal to 10 frames of 128 dwords.
    const std::uint64_t t = (((1u << f.rate) / 2 + f.lastTs - f.triggerTs) >> f.rate) + 1;
    EXPECT_EQ(t + f.preTrigger, f.totalFrames * f.dwords * 2);
}

TEST(ScopeShotEncoderTest, RefusesFramesThatCannotBeEncoded) {
    EXPECT_THROW(encodeScopeShot(shotOf(1001, 1), 1001, 4), std::invalid_argument);    // odd sample count
    // 40000 samples take 80000 bytes plus the 52-byte header, while the frame size field ends at
    // 65535.
    EXPECT_THROW(encodeScopeShot(shotOf(40000, 1), 40000, 4), std::invalid_argument);  // beyond a 16-bit size
    EXPECT_THROW(encodeScopeShot(shotOf(1000, 1), 300, 4), std::invalid_argument);     // not whole frames
}

}  // namespace
}  // namespace kelvor
