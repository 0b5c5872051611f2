/*
 * Feeds short hand-made sample sequences to software triggers and checks how many events reach the
 * queue and at which time stamps. A test fills the shared settings first, then calls run or runX,
 * which creates the trigger on the first batch and hands later batches to the same object, so
 * arming and previous values carry over. Tests with several cases clear the queue and drop the
 * trigger between them, because both outlive a run. Times are in ticks of clockPeriod seconds, and
 * crossings are interpolated between neighbouring samples.
 */
#include "module/DAQTrigger.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "client/QOAPIException.hpp"
#include "module/TriggerSignal.hpp"
#include "module/TriggerTestEvents.hpp"

namespace kelvor {
namespace {

using test::demodSamples;
using test::makeEvent;

// One trigger on its settings; events go through `run`, the queue collects what fired.
class SoftwareTrigger : public ::testing::Test {
protected:
    SoftwareTrigger() {
        settings.type = 1;
        settings.source = static_cast<int64_t>(triggersource::kX);
        settings.delay = 0.0;
        settings.holdoffTime = 0.0;
        settings.count = 1000;
    }

    void setEdge(int64_t edge, double level, double hysteresis) {
        settings.edge = edge;
        settings.level = level;
        settings.setHysteresis(hysteresis);
    }

    template <typename Record>
    void run(uint32_t valueType, const std::vector<Record>& records, int64_t moduleTime = 0,
             uint64_t recordLimit = 1000) {
        // The value type and clockPeriod count only at creation. A test that changes either, or
        // the trigger type, must reset the trigger before the next run.
        if (!trigger) {
            trigger = createTrigger(valueType, clockPeriod, &settings);
        }
        trigger->detect(*makeEvent(valueType, records), queue, recordLimit, moduleTime);
    }

    void runX(const std::vector<double>& xs, uint64_t first = 0, uint64_t spacing = 10) {
        run(QO_VALUE_TYPE_DEMOD_SAMPLE, demodSamples(xs, first, spacing));
    }

    std::vector<int64_t> times() const {
        std::vector<int64_t> result;
        for (const TriggerEvent& event : queue) {
            result.push_back(event.timeStamp);
        }
        return result;
    }

    // Declared before the trigger, which is created with its address: members are destroyed in
    // reverse order, so the fixture lets go of the trigger first.
    TriggerSettings settings;
    double clockPeriod = 1e-3;
    std::shared_ptr<qoTrigger> trigger;
    std::deque<TriggerEvent> queue;
};

TEST_F(SoftwareTrigger, RisingEdgeFiresAtTheInterpolatedCrossingAndRearmsBelowTheHysteresis) {
    setEdge(1, 1.0, 0.5);
    runX({0.0, 2.0, 0.8, 1.2});
    // The rise from 0.0 at tick 0 to 2.0 at tick 10 passes 1.0 halfway, at tick 5.
    EXPECT_EQ(times(), (std::vector<int64_t>{5}));
    // 0.8 stayed above level - hysteresis: no re-arm, so 1.2 did not fire; 0.4 re-arms.
    runX({0.4, 1.5}, 40);
    // From 0.4 at tick 40 to 1.5 at tick 50 the level lies 0.6 / 1.1 of the way, at 45.45, and the
    // fraction is dropped.
    EXPECT_EQ(times(), (std::vector<int64_t>{5, 45}));
}

TEST_F(SoftwareTrigger, BothEdgesFireOnlyWhereTheSignalReachedTheFarThreshold) {
    setEdge(3, 0.0, 0.5);
    runX({-1.0, 0.3, -0.3, 0.3});
    // Stops the test on a wrong count, since the checks below index the second time.
    ASSERT_EQ(queue.size(), 2u);
    // The rises through 0 lie between samples 0-1 and 2-3.
    EXPECT_GT(times()[0], 0);
    EXPECT_LT(times()[0], 10);
    EXPECT_GT(times()[1], 20);
    EXPECT_LT(times()[1], 30);
}

TEST_F(SoftwareTrigger, StaysUnarmedWhileTheSignalLiesBetweenTheThresholds) {
    setEdge(3, 0.0, 0.5);
    runX({0.1, -0.1, 0.2, -0.2, 0.3});
    EXPECT_TRUE(queue.empty());
}

TEST_F(SoftwareTrigger, NegativeDelayHoldsTriggersOffForItsLengthAfterTheFirstSample) {
    setEdge(1, 0.0, 0.0);
    settings.delay = -0.5;  // 500 ticks of 1 ms
    std::vector<double> square;
    for (int i = 0; i < 100; ++i) {
        square.push_back(i % 2 == 0 ? -1.0 : 1.0);
    }
    // Samples run from tick 1000 to 1990 and the rises cross 0 at 1005, 1025 and so on. The
    // hold-off ends at 1500, so 1505 is the first candidate; the upper bound leaves room for the
    // one after it.
    runX(square, 1000);
    ASSERT_FALSE(queue.empty());
    EXPECT_GT(queue.front().timeStamp, 1500);
    EXPECT_LT(queue.front().timeStamp, 1530);
}

TEST_F(SoftwareTrigger, HoldoffCountSkipsCandidatesAfterEachTrigger) {
    setEdge(1, 0.0, 0.0);
    settings.holdoffCount = 2;
    runX({-1, 1, -1, 1, -1, 1, -1, 1, -1, 1, -1, 1, -1, 1});
    // Rises end at samples 1, 3, 5, ...: the 1st, 4th and 7th fire.
    EXPECT_EQ(queue.size(), 3u);
    EXPECT_LT(times()[0], 10);
    // Crossings lie at 5, 25, 45 and 65. The two after the first event are used up by the count,
    // so the second event is the one at 65.
    EXPECT_GT(times()[1], 60);
    EXPECT_LT(times()[1], 70);
}

TEST_F(SoftwareTrigger, HoldoffTimeBlocksTriggersWithinItAndANegativeOneCountsAsNone) {
    setEdge(1, 0.0, 0.0);
    struct Case {
        double holdoff;
        std::size_t fired;
    };
    // Rises every 20 ticks (20 ms) over 7 periods.
    for (const Case& c : {Case{0.05, 3}, Case{0.0, 7}, Case{-1.0, 7}}) {
        SCOPED_TRACE(c.holdoff);
        queue.clear();
        // Time stamps start at 0 again in each case, so a kept trigger would bring the last event
        // time of the previous case along.
        trigger.reset();
        // With 0.05 s, or 50 ticks, crossings at 5, 25, ..., 125 leave three events: 5, then 65 as
        // the first at least 50 later, then 125.
        settings.holdoffTime = c.holdoff;
        runX({-1, 1, -1, 1, -1, 1, -1, 1, -1, 1, -1, 1, -1, 1});
        EXPECT_EQ(queue.size(), c.fired);
    }
}

TEST_F(SoftwareTrigger, PulseWidthSelectsPulsesAndTheEdgeSelectsTheirSign) {
    clockPeriod = 1e-4;  // one sample per tick of 0.1 ms
    struct Case {
        int64_t edge;
        double sign;
        int width;  // samples
        double pulseMin;
        double pulseMax;
        bool fires;
    };
    // Widths convert at 0.1 ms per sample: 15 samples are 1.5 ms and fit the range, 30 are 3 ms
    // and do not. The limits differ: a pulse of exactly pulseMin (10 samples) is rejected, one of
    // exactly pulseMax (20 samples) fires.
    const Case cases[] = {
        {1, 1.0, 15, 1e-3, 2e-3, true},    {1, -1.0, 15, 1e-3, 2e-3, false}, {2, -1.0, 15, 1e-3, 2e-3, true},
        {1, 1.0, 30, 1e-3, 2e-3, false},   {1, 1.0, 10, 1e-3, 2e-3, false},  {1, 1.0, 20, 1e-3, 2e-3, true},
        {1, 1.0, 15, 0.0, 0.0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "edge " << c.edge << " sign " << c.sign << " width " << c.width
                                          << " max " << c.pulseMax);
        queue.clear();
        trigger.reset();
        settings.type = 3;
        setEdge(c.edge, 0.0, 0.0);
        settings.pulseMin = c.pulseMin;
        settings.pulseMax = c.pulseMax;
        // The opposite sign on both sides gives the pulse a start and an end crossing, so its
        // width can be measured.
        std::vector<double> xs(5, -c.sign);
        xs.insert(xs.end(), c.width, c.sign);
        xs.insert(xs.end(), 5, -c.sign);
        runX(xs, 0, 1);
        EXPECT_EQ(queue.size(), c.fires ? 1u : 0u);
    }
}

TEST_F(SoftwareTrigger, TrackingEdgeFollowsDriftAndFiresOnFastSteps) {
    clockPeriod = 1e-3;
    settings.type = 4;
    settings.bandwidth = 1.0;  // 1 Hz on samples every 10 ms
    setEdge(1, 0.5, 0.1);
    std::vector<double> xs;
    for (int i = 0; i < 400; ++i) {
        xs.push_back(0.01 * i);  // a slow ramp up to 4
    }
    runX(xs);
    EXPECT_TRUE(queue.empty());
    // Continues the ramp, which ended at 3.99 on tick 3990, without a jump. Only the step from 4
    // to 5 between ticks 4010 and 4020 outruns the 1 Hz filter by more than the level of 0.5.
    runX({4.0, 4.0, 5.0, 5.0}, 4000);
    ASSERT_EQ(queue.size(), 1u);
    EXPECT_GT(queue.front().timeStamp, 4010);
    EXPECT_LE(queue.front().timeStamp, 4020);
}

TEST_F(SoftwareTrigger, DigitalTriggerComparesTheMaskedBitsWithThePattern) {
    settings.type = 2;
    settings.edge = 1;
    settings.bits = 5;
    settings.bitMask = 7;
    std::vector<QODIOSample> samples;
    // Under mask 7 these read 0, 5, 5, 1, 5, 7, 5, as 13 loses its bit 8. Only a change into the
    // pattern fires, so the second 5 in a row is silent.
    const uint32_t bits[] = {0, 5, 5, 1, 13, 7, 5};
    for (uint64_t i = 0; i < std::size(bits); ++i) {
        samples.push_back({i * 10, bits[i], 0});
    }
    run(QO_VALUE_TYPE_DIO_SAMPLE, samples);
    EXPECT_EQ(times(), (std::vector<int64_t>{10, 40, 60}));
}

TEST_F(SoftwareTrigger, HardwareTriggerFiresWhenAllSelectedLinesBecomeSet) {
    settings.type = 6;
    settings.hwTrigSource = 4;
    struct Case {
        int64_t edge;
        std::vector<int64_t> fired;
    };
    for (const Case& c : {Case{1, {10, 40}}, Case{2, {30}}, Case{3, {10, 30, 40}}}) {
        SCOPED_TRACE(c.edge);
        queue.clear();
        trigger.reset();
        settings.edge = c.edge;
        auto samples = demodSamples({0, 0, 0, 0, 0});
        // Bit 4 is clear, set, set, clear, set: it appears at ticks 10 and 40 and goes at 30. The
        // 12 shows that a further line being set does not matter.
        const uint32_t words[] = {0, 4, 12, 8, 4};
        for (std::size_t i = 0; i < samples.size(); ++i) {
            samples[i].trigger = words[i];
        }
        run(QO_VALUE_TYPE_DEMOD_SAMPLE, samples);
        EXPECT_EQ(times(), c.fired);
    }
    // The event carries the whole trigger word of its sample.
    EXPECT_EQ(queue.back().triggerBits, 4u);
}

TEST_F(SoftwareTrigger, EventCountModesAndTheRecordLimit) {
    settings.type = 8;
    std::vector<QOCounterSample> samples;
    const int32_t counts[] = {1, 1, 2, 0, 3};
    for (uint64_t i = 0; i < std::size(counts); ++i) {
        samples.push_back({i * 10, counts[i], 0, 0});
    }
    // Mode 2 fires where the count grows: 1 to 2 at tick 20 and 0 to 3 at tick 40, not on the
    // repeat or the drop to 0.
    settings.eventCountMode = 2;
    run(QO_VALUE_TYPE_CNT_SAMPLE, samples);
    EXPECT_EQ(times(), (std::vector<int64_t>{20, 40}));

    queue.clear();
    trigger.reset();
    settings.eventCountMode = 1;
    // Mode 1 fires on unchanged counts too, so five samples would give more than three events; the
    // record limit of 3 ends the list at tick 20.
    run(QO_VALUE_TYPE_CNT_SAMPLE, samples, 0, 3);
    EXPECT_EQ(times(), (std::vector<int64_t>{0, 10, 20}));
}

TEST_F(SoftwareTrigger, ChangeTriggerOnPlainNumbersUsesTheModuleTime) {
    settings.type = 5;
    settings.edge = 1;
    int64_t moduleTime = 100;
    // Plain numbers carry no time stamp, and each arrives in a call of its own, so the trigger
    // must remember the previous value between calls. The rises 1 to 2, 2 to 3 and 1 to 4 come at
    // 200, 400 and 600.
    for (double value : {1.0, 2.0, 2.0, 3.0, 1.0, 4.0}) {
        run(QO_VALUE_TYPE_DOUBLE, std::vector<double>{value}, moduleTime);
        moduleTime += 100;
    }
    EXPECT_EQ(times(), (std::vector<int64_t>{200, 400, 600}));
}

TEST_F(SoftwareTrigger, LevelSearchFindsTheMiddleAndAFractionOfTheSwing) {
    struct Case {
        int64_t type;
        int64_t edge;
        double level;
        double hysteresis;
    };
    // The signal swings from 1 to 3, so the middle is 2. The hysteresis is 20 % of the swing of 2
    // for both edges and 10 % for one. A negative value here means that only a positive result is
    // expected.
    for (const Case& c : {Case{1, 3, 2.0, 0.4}, Case{1, 1, 2.0, 0.2}, Case{4, 3, 0.0, -1.0}}) {
        SCOPED_TRACE(::testing::Message() << "type " << c.type << " edge " << c.edge);
        trigger.reset();
        queue.clear();
        settings.type = c.type;
        settings.edge = c.edge;
        settings.findLevel = true;
        // The tracking kinds measure deviations from the filtered signal, which needs a filter.
        settings.bandwidth = c.type == 4 ? 1.0 : 0.0;
        std::vector<double> xs;
        for (int i = 0; i < 80; ++i) {
            xs.push_back(2.0 + std::sin(i * 0.7));
        }
        runX(xs);  // 0.8 s: the filter settles within 0.5 s, the search needs 0.1 s
        ASSERT_TRUE(trigger->takeFoundLevel());
        // Taking the result clears it, so a second call reports nothing until another search
        // completes.
        EXPECT_FALSE(trigger->takeFoundLevel());
        EXPECT_TRUE(queue.empty());
        EXPECT_NEAR(trigger->foundLevel(), c.level, 0.01);
        if (c.hysteresis >= 0) {
            EXPECT_NEAR(trigger->foundHysteresis(), c.hysteresis, 0.01);
        } else {
            EXPECT_GT(trigger->foundHysteresis(), 0.0);
        }
    }
}

TEST_F(SoftwareTrigger, KindsThatDoNotTriggerAndSourcesTheSampleLacks) {
    settings.type = 2;  // digital on auxiliary inputs: no such kind
    // This combination still yields a trigger that accepts samples without firing, whereas the
    // unknown type 99 below throws on creation.
    run(QO_VALUE_TYPE_AUXIN_SAMPLE, std::vector<QOAuxInSample>{{0, 0.0, 0.0}, {10, 1.0, 1.0}});
    EXPECT_TRUE(queue.empty());
    EXPECT_THROW(createTrigger(99, clockPeriod, &settings), QOException);

    trigger.reset();
    settings.type = 1;
    settings.source = static_cast<int64_t>(triggersource::kDigital);
    try {
        runX({0.0, 1.0});
        FAIL() << "no error";
    } catch (const QOAPIException& error) {
        EXPECT_STREQ(error.what(), "Illegal source for demodulator trigger.");
    }
}

TEST_F(SoftwareTrigger, FilteredKindsCollectTheDecimatedTrace) {
    setEdge(1, 0.0, 0.0);
    runX({1.0, 2.0, 3.0});
    auto* filtered = dynamic_cast<qoFilteredTrigger*>(trigger.get());
    ASSERT_NE(filtered, nullptr);
    // Bandwidth 0: every sample passes unfiltered into the trace.
    ASSERT_EQ(trigger->lowpassTrace().size(), 3u);
    // An entry pairs a sample's time stamp with its value: the third sample lies at 2 * 10 ticks.
    EXPECT_EQ(trigger->lowpassTrace()[2], (std::pair<int64_t, double>{20, 3.0}));
}

}  // namespace
}  // namespace kelvor
