#include "module/SpectrumLane.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <utility>
#include <vector>

#include "module/BinaryFFT.hpp"
#include "node/FFTWindow.hpp"

namespace kelvor {
namespace {

constexpr double kLaneTimeBase = 1.0 / 210e6;
constexpr uint64_t kLaneSpacing = 1000;

std::vector<QODemodSample> laneSamples(uint64_t count, uint64_t firstStamp) {
    std::vector<QODemodSample> samples(count);
    for (uint64_t i = 0; i < count; ++i) {
        const double phase = 0.3 * static_cast<double>(i + firstStamp / kLaneSpacing);
        samples[i] = QODemodSample{};
        samples[i].timeStamp = firstStamp + i * kLaneSpacing;
        samples[i].x = std::cos(phase);
        samples[i].y = 0.5 * std::sin(phase);
        samples[i].frequency = 1e5 + static_cast<double>(i);
    }
    return samples;
}

std::shared_ptr<BinaryFFT> laneFFT(int64_t mode) {
    return std::make_shared<BinaryFFT>(6, mode, true, 0.0, 0, 1e-3, 3, kLaneTimeBase, FFT_WINDOW_HANN);
}

// Two BinaryFFTs of the mode fed the same 64 samples: one goes through the lane, the other is the reference.
std::pair<std::shared_ptr<BinaryFFT>, std::shared_ptr<BinaryFFT>> twinFFTs(int64_t mode) {
    const std::vector<QODemodSample> samples = laneSamples(64, 5000);
    std::shared_ptr<BinaryFFT> reference = laneFFT(mode);
    std::shared_ptr<BinaryFFT> fed = laneFFT(mode);
    for (const auto& fft : {reference, fed}) {
        fft->addSamples(samples.data(), samples.size());
    }
    return {reference, fed};
}

void expectSameSpectrum(const CoreSpectrumWave& made, const CoreSpectrumWave& expected) {
    EXPECT_EQ(made.timestamp, expected.timestamp);
    EXPECT_EQ(made.center, expected.center);
    EXPECT_EQ(made.bandwidth, expected.bandwidth);
    EXPECT_EQ(made.rate, expected.rate);
    EXPECT_EQ(made.flags, expected.flags);
    ASSERT_EQ(made.samplecount, expected.samplecount);
    for (const char* signal : {"grid", "filter", "x", "y", "r"}) {
        SCOPED_TRACE(signal);
        EXPECT_EQ(made.getSignal(signal), expected.getSignal(signal));
    }
}

// The module thread goes on feeding a BinaryFFT, and may restart it or change its filter, while the lane
// transforms what was loaded: the spectrum must show the ring and the stream as they were at loading.
TEST(SpectrumLane, ASpectrumShowsTheRingAsLoadedWhileTheIntakeGoesOn) {
    for (const int64_t mode : {0, 1, 2, 3, 4}) {
        SCOPED_TRACE(mode);
        const auto [reference, fed] = twinFFTs(mode);
        for (const auto& fft : {reference, fed}) {
            while (!(fft->isReady() && fft->fullLength())) {
            }
        }
        ASSERT_TRUE(reference->doFFT());
        CoreSpectrumWave expected;
        ASSERT_TRUE(reference->fillSpectrum(expected));

        SpectrumLane lane;
        ASSERT_TRUE(fed->loadTransform());
        const std::vector<QODemodSample> later = laneSamples(40, 5000 + 64 * kLaneSpacing);
        fed->addSamples(later.data(), later.size());
        fed->setTimeConstant(2e-3);
        const std::vector<QODemodSample> afterGap = laneSamples(8, 900000);
        fed->addSamples(afterGap.data(), afterGap.size());
        lane.start({fed, "/dev1/demods/0/sample", fed->length(), true, CoreSpectrumWave(), false, nullptr});
        EXPECT_TRUE(lane.busyWith(*fed));

        std::optional<SpectrumJob> job = lane.waitFinished();
        ASSERT_TRUE(job);
        EXPECT_FALSE(lane.busy());
        EXPECT_FALSE(lane.takeFinished());
        ASSERT_TRUE(job->transformed);
        expectSameSpectrum(job->spectrum, expected);
    }
}

// After each preview the lane makes the next length's plan and window ahead of its loading: every preview
// and the full transform made so must equal those made on the intake's thread alone.
TEST(SpectrumLane, PreviewsOnTheLaneEqualThoseMadeWithoutIt) {
    for (const int64_t mode : {0, 1, 2, 3, 4}) {
        SCOPED_TRACE(mode);
        const auto [reference, fed] = twinFFTs(mode);
        SpectrumLane lane;
        uint64_t nextStamp = 5000 + 64 * kLaneSpacing;
        for (const uint64_t length : {uint64_t{16}, uint64_t{32}, uint64_t{64}}) {
            SCOPED_TRACE(length);
            // A full transform wants new samples.
            const std::vector<QODemodSample> more = laneSamples(8, nextStamp);
            nextStamp += 8 * kLaneSpacing;
            reference->addSamples(more.data(), more.size());
            fed->addSamples(more.data(), more.size());
            ASSERT_TRUE(reference->isReady() && fed->isReady());
            ASSERT_EQ(fed->length(), length);
            ASSERT_TRUE(reference->doFFT());
            CoreSpectrumWave expected;
            ASSERT_TRUE(reference->fillSpectrum(expected));
            ASSERT_TRUE(fed->loadTransform());
            lane.start({fed, "/dev1/demods/0/sample", length, fed->fullLength(), CoreSpectrumWave(), false,
                        nullptr});
            std::optional<SpectrumJob> job = lane.waitFinished();
            ASSERT_TRUE(job && job->transformed);
            expectSameSpectrum(job->spectrum, expected);
        }
    }
}

TEST(SpectrumLane, NothingLoadedIsNoSpectrumAndLeavesTheLaneFree) {
    SpectrumLane lane;
    EXPECT_FALSE(lane.waitFinished());
    std::shared_ptr<BinaryFFT> fft = laneFFT(0);
    lane.start({fft, "/dev1/demods/0/sample", 0, false, CoreSpectrumWave(), false, nullptr});
    std::optional<SpectrumJob> job = lane.waitFinished();
    ASSERT_TRUE(job);
    EXPECT_FALSE(job->transformed);
    EXPECT_FALSE(lane.busy());
}

}  // namespace
}  // namespace kelvor
