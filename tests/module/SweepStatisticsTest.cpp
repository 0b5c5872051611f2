/*
 * Checks how the samples of polled events are gathered into running statistics for a sweep point.
 * makeEventStatistics picks the kind from the value type, add() takes samples newer than the
 * settled time until the required count is reached, and accumulators() supplies the mean, spread
 * and power signals of the wave. samplePosition and lastTimestamp are kept between calls, so an
 * event can be left partly read, and a test that starts an event over sets the position back to 0
 * itself.
 */
#include "module/SweepStatistics.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "base/Exception.hpp"
#include "node/SweeperWave.hpp"

namespace kelvor {
namespace {

template <typename Sample>
std::unique_ptr<QOEvent> eventOf(uint32_t type, const std::vector<Sample>& samples) {
    auto event = std::make_unique<QOEvent>();
    event->valueType = type;
    event->count = static_cast<uint32_t>(samples.size());
    // The samples go in as raw bytes, so Sample must be trivially copyable and has to match the
    // value type passed in.
    std::memcpy(event->data, samples.data(), samples.size() * sizeof(Sample));
    return event;
}

QODemodSample demod(uint64_t stamp, double x, double y) {
    QODemodSample sample{};
    sample.timeStamp = stamp;
    sample.x = x;
    sample.y = y;
    sample.frequency = 1000.0;
    return sample;
}

constexpr const char* kPath = "/dev1/demods/2/sample";

TEST(SweepStatistics, SamplesCountAfterTheSettledTimeUpToTheRequiredNumber) {
    auto statistics = makeEventStatistics(QO_VALUE_TYPE_DEMOD_SAMPLE, kPath, false);
    EXPECT_EQ(statistics->index(), 2u);
    // The sample at the settled time itself does not count; the third one reaches the count of two and is
    // reported only by the next call.
    const auto event = eventOf(QO_VALUE_TYPE_DEMOD_SAMPLE,
                               std::vector{demod(100, 9.0, 0.0), demod(110, 1.0, 0.0), demod(120, 3.0, 0.0)});
    // The sample at 100 is skipped while 110 and 120 count, which leaves one missing from the
    // three required.
    EXPECT_FALSE(statistics->add(*event, 100, 3));
    EXPECT_EQ(statistics->count(), 2u);
    EXPECT_EQ(statistics->lastTimestamp, 120u);
    const auto next = eventOf(QO_VALUE_TYPE_DEMOD_SAMPLE, std::vector{demod(130, 5.0, 0.0), demod(140, 7.0, 0.0)});
    EXPECT_TRUE(statistics->add(*next, 100, 3));
    // The sample at 130 was the third, so the one at 140, index 1, stays unread.
    EXPECT_EQ(statistics->samplePosition, 1u);

    CoreSweeperWave wave(CoreSweeperWave::SWEEP_RESULT_DEMOD, 1, 0, 0, 2);
    wave.fillDemodSignals(statistics->lastTimestamp, 1.0, 2.0, statistics->accumulators(), 3.0, 3.0, 4.0, 5, 6, 0);
    EXPECT_DOUBLE_EQ(wave.getSignal("x")[0], 3.0);
    // The x values 1, 3 and 5 have mean 3 and spread sqrt((4 + 0 + 4) / 2) = 2. The divisor is the
    // count less one, which is why a single sample gives NaN further down.
    EXPECT_DOUBLE_EQ(wave.getSignal("xstddev")[0], 2.0);
    EXPECT_DOUBLE_EQ(wave.getSignal("xpwr")[0], (1.0 + 9.0 + 25.0) / 3.0);
    EXPECT_DOUBLE_EQ(wave.getSignal("r")[0], 3.0);
    EXPECT_EQ(wave.uintSignals.at("count")[0], 3u);

    // One sample: the mean is the sample, the spread unknown, the power its square.
    statistics->reset();
    // The position last stood at 1, and this event's one sample is at index 0.
    statistics->samplePosition = 0;
    const auto single = eventOf(QO_VALUE_TYPE_DEMOD_SAMPLE, std::vector{demod(150, -2.0, 0.0)});
    statistics->add(*single, 140, 1);
    wave.fillDemodSignals(150, 1.0, 2.0, statistics->accumulators(), 3.0, 3.0, 4.0, 5, 6, 0);
    EXPECT_DOUBLE_EQ(wave.getSignal("x")[0], -2.0);
    EXPECT_TRUE(std::isnan(wave.getSignal("xstddev")[0]));
    EXPECT_DOUBLE_EQ(wave.getSignal("xpwr")[0], 4.0);
}

TEST(SweepStatistics, PhaseIsUnwrappedAcrossSamplesOnlyWhenAsked) {
    // 3.1 lies just below pi, so going on to -3.1 is a jump of -6.2. Unwrapped, the second phase
    // is 2 pi - 3.1 = 3.183 and the mean 3.142; left alone, the two average to 0.
    const double a = 3.1;
    const auto event = eventOf(QO_VALUE_TYPE_DEMOD_SAMPLE,
                               std::vector{demod(10, std::cos(a), std::sin(a)), demod(20, std::cos(-a), std::sin(-a))});
    for (const bool unwrap : {false, true}) {
        SCOPED_TRACE(unwrap);
        auto statistics = makeEventStatistics(QO_VALUE_TYPE_DEMOD_SAMPLE, kPath, unwrap);
        statistics->add(*event, 0, 10);
        const double second = unwrap ? 2.0 * 3.141592653589793 - a : -a;
        EXPECT_NEAR(statistics->accumulators()[5].mean, (a + second) / 2.0, 1e-12);
    }
}

TEST(SweepStatistics, ValuesWithoutTimeStampsWaitForANewerDemodulatorSample) {
    auto statistics = makeEventStatistics(QO_VALUE_TYPE_DOUBLE, "/dev1/auxouts/0/offset", false);
    const auto event = eventOf(QO_VALUE_TYPE_DOUBLE, std::vector{1.5, 2.5});
    // The values have no stamps of their own, so lastTimestamp decides for them: 100 is not past
    // the settled time of 100 and nothing counts, while 101 is and both values count.
    statistics->lastTimestamp = 100;
    EXPECT_FALSE(statistics->add(*event, 100, 5));
    EXPECT_EQ(statistics->count(), 0u);
    statistics->lastTimestamp = 101;
    statistics->samplePosition = 0;
    EXPECT_FALSE(statistics->add(*event, 100, 5));
    EXPECT_EQ(statistics->count(), 2u);
    EXPECT_DOUBLE_EQ(statistics->accumulators()[0].mean, 2.0);
}

TEST(SweepStatistics, KindsThatNeverCountAndUnknownKinds) {
    for (const uint32_t type : {QO_VALUE_TYPE_DIO_SAMPLE, QO_VALUE_TYPE_SCOPE_WAVE, QO_VALUE_TYPE_PWA_WAVE,
                                QO_VALUE_TYPE_BYTE_ARRAY_TS, QO_VALUE_TYPE_VECTOR_DATA}) {
        SCOPED_TRACE(type);
        const auto statistics = makeEventStatistics(type, "/dev1/dios/0/input", false);
        EXPECT_FALSE(statistics->counts());
    }
    for (const uint32_t type : {QO_VALUE_TYPE_DEMOD_SAMPLE, QO_VALUE_TYPE_IMPEDANCE_SAMPLE, QO_VALUE_TYPE_AUXIN_SAMPLE,
                                QO_VALUE_TYPE_DOUBLE_TS, QO_VALUE_TYPE_INTEGER, QO_VALUE_TYPE_CNT_SAMPLE}) {
        SCOPED_TRACE(type);
        EXPECT_TRUE(makeEventStatistics(type, "/dev1/imps/0/sample", false)->counts());
    }
    try {
        makeEventStatistics(99, kPath, false);
        // Reached only if the call returns without throwing, in which case the catch block would
        // not run and the test would pass unnoticed.
        ADD_FAILURE() << "no error";
    } catch (const QOException& error) {
        EXPECT_EQ(error.getMessage(), "Unknown event type.");
    }
}

}  // namespace
}  // namespace kelvor
