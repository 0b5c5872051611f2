/*
 * Checks how the samples of a device node end up in the decimation pyramid of a waveform
 * processor, and how a shared time base decides whether new data moves the window. Nodes are built
 * by hand, visited by a converter, and the pyramid is then read back. The processor carries the
 * state from one conversion to the next, so the order matters: set or move its x origin first,
 * then convert.
 */
#include "node/Data.hpp"
#include "node/NodeTree.hpp"
#include "wave/ConverterToWaveSVG.hpp"
#include "wave/DataProcessorWaveSVGTimestamp.hpp"
#include "wave/PlotterTimeBase.hpp"
#include "wave/TimeWindow.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace kelvor {
namespace {

qoDemodSample sampleAt(uint64_t t) {
    qoDemodSample sample;
    sample.timestamp = t;
    sample.x = static_cast<double>(t);
    sample.y = 0.0;
    return sample;
}

using DemodNode = std::unique_ptr<qoData<qoDemodSample>>;

// The node gets one chunk, which must be added before lastDataChunk() is used. Ticks count in
// units of clockBase, here seconds per tick. Only the samples get a time; the chunk's header is
// left alone.
DemodNode demodNode(double clockBase, const std::vector<uint64_t>& ticks) {
    auto node = std::make_unique<qoData<qoDemodSample>>(1);
    node->clockBase = clockBase;
    node->addChunks(1);
    for (uint64_t t : ticks) {
        node->lastDataChunk().data.push_back(sampleAt(t));
    }
    return node;
}

// Each call makes a fresh converter, so whatever a second conversion remembers comes from the
// processor or the node.
void convert(qoData<qoDemodSample>& node, DataProcessorWaveSVGTimestamp& processor) {
    ConverterToWaveSVG converter(0, &processor);
    node.accept(converter);
}

TEST(ConverterToWaveSvgTest, WindowsSaturateInsteadOfWrapping) {
    // 10 s at 1 ms are 10000 ticks, more than the clock's 1000, so the start stops at 0. With a
    // clock at 100000 the same history starts at 90000.
    EXPECT_EQ(windowStart(1000, 10.0, 1e-3), 0u);
    EXPECT_EQ(windowStart(100000, 10.0, 1e-3), 90000u);
    EXPECT_FALSE(windowStart(1000, 10.0, 0.0));
    EXPECT_FALSE(windowStart(1000, 10.0, std::numeric_limits<double>::quiet_NaN()));
    EXPECT_FALSE(windowStart(1000, 10.0, -1.0));
    EXPECT_EQ(windowStart(1000, std::numeric_limits<double>::infinity(), 1e-3), 0u);
    EXPECT_EQ(offsetTicks(1000, -5000.0), 0u);
    // Unsigned arithmetic would wrap this sum round to 8; the result stays at the largest tick
    // instead.
    EXPECT_EQ(offsetTicks(std::numeric_limits<uint64_t>::max() - 1, 10.0), std::numeric_limits<uint64_t>::max());
}

TEST(ConverterToWaveSvgTest, AYoungDeviceClockStillFillsTheTrend) {
    // A device clock at 3050 ticks of 1 ms and a 10 s history: the window reaches back before tick 0.
    std::vector<uint64_t> ticks;
    for (uint64_t t = 50; t <= 3050; t += 100) {
        ticks.push_back(t);
    }
    DemodNode node = demodNode(1e-3, ticks);
    DataProcessorWaveSVGTimestamp processor;
    processor.xOrigin = 3050;
    convert(*node, processor);
    EXPECT_EQ(processor.pyramid.raw().size(), ticks.size());

    // The next turn keeps what the processor holds and appends only what is new.
    node->lastDataChunk().data.push_back(sampleAt(3150));
    processor.xOrigin = 3150;
    convert(*node, processor);
    // The node still holds all 32 samples at the second visit. Taking the first 31 again would
    // give 63 here.
    EXPECT_EQ(processor.pyramid.raw().size(), ticks.size() + 1);
    EXPECT_EQ(processor.pyramid.raw().lastX(), 3150u);
}

TEST(ConverterToWaveSvgTest, OldSamplesLeaveWithTheHistoryWindow) {
    // With a clock base of 1.0 one tick is one second, so the history of 5.0 spans 5 ticks.
    DemodNode node = demodNode(1.0, {1, 2, 3, 20, 21});
    DataProcessorWaveSVGTimestamp processor;
    processor.settings.historyLength = 5.0;
    processor.xOrigin = 21;
    convert(*node, processor);
    EXPECT_EQ(processor.pyramid.raw().firstX(), 20u) << "the window [16, 21], less what lies before its start";
    convert(*node, processor);
    EXPECT_EQ(processor.pyramid.raw().size(), 2u) << "nothing new";
    // The window is now [35, 40], so 20 and 21 leave as 40 arrives.
    processor.xOrigin = 40;
    node->lastDataChunk().data.push_back(sampleAt(40));
    convert(*node, processor);
    EXPECT_EQ(processor.pyramid.raw().firstX(), 40u);
}

TEST(ConverterToWaveSvgTest, AClockBaseThatIsNotPositiveConvertsNothing) {
    DemodNode node = demodNode(0.0, {1, 2, 3});
    DataProcessorWaveSVGTimestamp processor;
    processor.xOrigin = 3;
    convert(*node, processor);
    EXPECT_TRUE(processor.pyramid.empty());
}

TEST(ConverterToWaveSvgTest, ImpedanceSamplesKeepTheirFlags) {
    qoData<CoreImpedanceSample> node(1);
    node.clockBase = 1.0;
    node.addChunks(1);
    CoreImpedanceSample sample;
    sample.timestamp = 5;
    sample.realz = 1.0;
    sample.flags = 0x10;
    node.lastDataChunk().data.push_back(sample);
    DataProcessorWaveSVGTimestamp processor;
    processor.xOrigin = 5;
    ConverterToWaveSVG converter(0, &processor);
    node.accept(converter);
    ASSERT_EQ(processor.pyramid.raw().size(), 1u);
    using FirstLevel = DecimatorLevel<SampleStatsElement<uint64_t, double>, uint64_t, double>;
    // Flags are read at level 1 because raw elements carry only x and y. One sample is enough, as
    // it already opens an element there. The cast to a reference throws if the level has another
    // type.
    EXPECT_EQ(dynamic_cast<const FirstLevel&>(processor.pyramid.level(1)).newest().flags, 0x10);
}

}  // namespace
}  // namespace kelvor

namespace kelvor {
namespace {

TEST(ConverterToWaveSvgTest, TheTrendScrollsAgainAfterADeviceClockReset) {
    PlotterTimeBase timeBase;
    const uint64_t history = 10000;
    EXPECT_TRUE(timeBase.accept(1000000, history));
    EXPECT_FALSE(timeBase.accept(999999, history)) << "older data does not move the window";
    // 5000 ticks back is within the history of 10000, so this counts as late data. Without a
    // history, as in the next call, even a fall to 5 is refused.
    EXPECT_FALSE(timeBase.accept(995000, history));
    EXPECT_FALSE(timeBase.accept(5, std::nullopt));
    ASSERT_TRUE(timeBase.accept(500, history)) << "the clock fell back by more than the history";
    EXPECT_EQ(timeBase.newest(), 500u);

    DemodNode before = demodNode(1e-3, {999000, 999500, 1000000});
    DataProcessorWaveSVGTimestamp processor;
    moveTimeOrigin(processor, 1000000);
    convert(*before, processor);
    EXPECT_EQ(processor.pyramid.raw().lastX(), 1000000u);

    DemodNode after = demodNode(1e-3, {100, 300, 500});
    // Cleared by hand so that the check below sees only what the second move of the origin sets.
    processor.xChanged = false;
    moveTimeOrigin(processor, 500);
    EXPECT_TRUE(processor.xChanged);
    convert(*after, processor);
    // Three samples, not six: those around 1000000 had to go, or x would run backwards in the
    // pyramid.
    EXPECT_EQ(processor.pyramid.raw().size(), 3u);
    EXPECT_EQ(processor.pyramid.raw().lastX(), 500u);
}

// A data server that restarts soon after it started puts its clock back by less than the history: the
// node's own time going back still starts the timeline again, while another node a little behind does not.
TEST(ConverterToWaveSvgTest, ANodeWhoseTimeWentBackStartsTheTimelineAgain) {
    const double history = 10.0;
    // As polled: the chunk's header carries the time of its newest sample.
    const auto shared = [](DemodNode node) {
        // The chunk must hold a sample, since back() of an empty vector is undefined.
        node->lastDataChunk().timestamp = node->lastDataChunk().data.back().timestamp;
        return qoNodePtr(node.release());
    };
    DAQNodeTree tree;
    tree["/dev1/demods/0/sample"] = shared(demodNode(1e-3, {4000, 5000}));
    tree["/dev1/demods/1/sample"] = shared(demodNode(1e-3, {4000, 4990}));
    PlotterTimeBase timeBase;
    EXPECT_EQ(timeBase.acceptNode(&tree, "/dev1/demods/0/sample", history), 5000u);
    EXPECT_EQ(timeBase.acceptNode(&tree, "/dev1/demods/1/sample", history), std::nullopt);

    // From 5000 to 200 is 4800 ticks, less than the 10000 of the history, so the distance alone
    // would not restart the timeline. What counts is that this path itself had reported 5000
    // before.
    tree["/dev1/demods/0/sample"] = shared(demodNode(1e-3, {100, 200}));
    EXPECT_EQ(timeBase.acceptNode(&tree, "/dev1/demods/0/sample", history), 200u);
    EXPECT_EQ(timeBase.newest(), 200u);
}

}  // namespace
}  // namespace kelvor
