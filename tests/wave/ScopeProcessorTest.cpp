/*
 * Follows a shot through the processor of one wave: addScopeNode assembles it, takeShotReady
 * reports it once, postShot hands it to a worker, and takeShotResult brings the points back for
 * display. A job stays pending until its result is taken, not merely until the worker has
 * finished, and no second job is posted meanwhile. The worker tells of its end through a notifier,
 * which the tests replace by a counter and wait for with a time limit. Thread start and end,
 * teardown during a job and the exchange between worker and wave are covered as well.
 */
#include "wave/DataProcessorWavePNGScope.hpp"

#include "base/LogCapture.hpp"
#include "node/Data.hpp"
#include "plot/PNGCanvasSettings.hpp"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>
#include <thread>

namespace kelvor {
namespace {

using namespace std::chrono_literals;

// Polls because the workers finish at their own time. The condition is tested before the deadline,
// so one that has come true by then still counts, and the 20 s are spent only when it stays false.
template <class Condition>
bool eventually(Condition condition) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// One complete shot of channel 0 in a single block: a ramp of n 16-bit samples.
boost::shared_ptr<qoData<qoScopeWave>> scopeNode(uint64_t n, uint64_t timestamp = 1000, float scaling = 1.0F) {
    auto node = boost::make_shared<qoData<qoScopeWave>>(1);
    node->clockBase = 1e-9;
    qoScopeWave block;
    block.timestamp = timestamp;
    // Trigger and first sample share one time stamp, so the shot has no trigger delay of its own.
    // The time stamp must be at least 100, or the unsigned subtraction wraps around.
    block.firstSampleTimestamp = timestamp - 100;
    block.triggertimestamp = timestamp - 100;
    block.dt = 1e-8;
    block.channelCount = 1;
    block.channelenable = {1, 0, 0, 0};
    block.channelscaling = {scaling, 1.0F, 1.0F, 1.0F};
    block.channeloffset = {0.0, 0.0, 0.0, 0.0};
    // The total equals the count of this one block, so a single node completes the shot.
    block.totalsamples = n;
    block.blockmarker = 1;
    block.sampleCount = n;
    block.data16.resize(n);
    for (uint64_t i = 0; i < n; ++i) {
        // The ramp starts again after 999, which keeps long shots within 16 bits and makes 999 the
        // largest value of any shot of 1000 samples or more.
        block.data16[i] = static_cast<int16_t>(i % 1000);
    }
    auto chunk = boost::make_shared<qoDataChunk<qoScopeWave>>();
    chunk->data.push_back(block);
    node->chunks.push_back(chunk);
    return node;
}

// An axis that shows [min, max] over the pixels.
Limit axis(double min, double max, int32_t pixels) {
    Limit limit;
    limit.pMin = limit.pStart = min;
    limit.pMax = limit.pEnd = max;
    limit.screenSize = pixels;
    return limit;
}

// The counter is atomic because a worker may raise it while the test reads it. The notifier
// captures its own share of the counter, so a late call still finds it alive even if this object
// is gone.
struct Notices {
    std::shared_ptr<std::atomic<int>> count = std::make_shared<std::atomic<int>>(0);
    ScopeJobExchange::Notifier notifier() const {
        return [count = count] { ++*count; };
    }
};

TEST(ScopeProcessorTest, AShotGoesToTheWorkerAndItsPointsComeBackForDisplay) {
    impl::DataProcessorWavePNGScope processor;
    processor.setLimits(axis(-1e-6, 1e-5, 200), axis(0.0, 1000.0, 100));
    processor.addScopeNode(*scopeNode(1000), 0, false);
    ASSERT_TRUE(processor.takeShotReady());
    EXPECT_FALSE(processor.takeShotReady()) << "once per shot";
    Notices notices;
    ASSERT_TRUE(processor.postShot(notices.notifier()));
    EXPECT_TRUE(processor.isJobPending());

    // Meanwhile the next shot is assembled (the job owns its own); posting waits for the pending job.
    processor.addScopeNode(*scopeNode(1000, 2000), 0, false);
    // Becoming ready does not depend on the job slot. The refused post below leaves this shot in
    // place, and it is the one posted further down.
    EXPECT_TRUE(processor.takeShotReady());
    EXPECT_FALSE(processor.postShot(notices.notifier())) << "one job at a time";

    // The notification only says that a result has been delivered. The display changes in
    // takeShotResult, which also ends the pending state.
    ASSERT_TRUE(eventually([&] { return *notices.count == 1; }));
    ASSERT_TRUE(processor.takeShotResult(false));
    EXPECT_FALSE(processor.isJobPending());
    EXPECT_EQ(processor.pyramid.raw().size(), 1000u);
    EXPECT_TRUE(processor.xDataRange.valid);
    EXPECT_EQ(processor.yDataRange.max, 999.0);

    PNGCanvasSettings image;
    image.selectLayer("w0", "w0");
    processor.renderWave(image);
    EXPECT_EQ(image.width(), 200);
    EXPECT_TRUE(processor.drawnYRange.valid);

    // The waiting shot, posted now, and its result discarded as a newer shot would make it.
    ASSERT_TRUE(processor.postShot(notices.notifier()));
    ASSERT_TRUE(eventually([&] { return *notices.count == 2; }));
    // Passing true throws the delivered result away: the call returns false and frees the job
    // slot, but the displayed points stay.
    EXPECT_FALSE(processor.takeShotResult(true));
    EXPECT_FALSE(processor.isJobPending());
    EXPECT_EQ(processor.pyramid.raw().size(), 1000u) << "the display keeps the previous shot";
    EXPECT_FALSE(processor.takeShotResult(false)) << "nothing more was delivered";
}

// Threads of this process named as the scope worker names its own.
int scopeWorkerThreads() {
    int count = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        count += name == "ScopeProcessor" ? 1 : 0;
    }
    return count;
}

TEST(ScopeProcessorTest, AWaveStartsItsWorkerWithItsFirstShotOnly) {
    // Counts are compared with this starting value, not with zero, so scope workers that already
    // exist do not disturb the result.
    const int before = scopeWorkerThreads();
    {
        // The waves of a scope the page does not show.
        std::vector<std::unique_ptr<impl::DataProcessorWavePNGScope>> unshown;
        for (int wave = 0; wave < 4; ++wave) {
            unshown.push_back(std::make_unique<impl::DataProcessorWavePNGScope>());
        }
        EXPECT_EQ(scopeWorkerThreads(), before);

        impl::DataProcessorWavePNGScope& shown = *unshown.front();
        shown.setLimits(axis(-1e-6, 1e-5, 200), axis(0.0, 1000.0, 100));
        shown.addScopeNode(*scopeNode(1000), 0, false);
        ASSERT_TRUE(shown.takeShotReady());
        Notices notices;
        ASSERT_TRUE(shown.postShot(notices.notifier()));
        ASSERT_TRUE(eventually([&] { return *notices.count == 1; }));
        // Threads the job starts carry the worker's name too.
        EXPECT_GT(scopeWorkerThreads(), before);
        ASSERT_TRUE(shown.takeShotResult(false));
        EXPECT_EQ(shown.pyramid.raw().size(), 1000u);
    }
    // The entry of an ending thread can linger under /proc for a moment, hence the wait instead of
    // a direct comparison.
    EXPECT_TRUE(eventually([&] { return scopeWorkerThreads() == before; })) << "the worker ends with its wave";
}

TEST(ScopeProcessorTest, PostingRules) {
    impl::DataProcessorWavePNGScope processor;
    Notices notices;
    // True means that no shot is left waiting, not that a job was started. A refused shot also
    // returns true below, while a busy worker returns false.
    EXPECT_TRUE(processor.postShot(notices.notifier())) << "no shot: nothing to post";
    EXPECT_FALSE(processor.isJobPending());

    // A NaN scaling becomes the full scale of a 16-bit sample, and the processor keeps it.
    processor.settings.fullScale = 2.0;
    processor.addScopeNode(*scopeNode(16, 1000, NAN), 0, false);
    ASSERT_TRUE(processor.takeShotReady());
    EXPECT_TRUE(std::isnan(processor.jobScaling()));
    ASSERT_TRUE(processor.postShot(notices.notifier()));
    ASSERT_TRUE(eventually([&] { return *notices.count == 1; }));
    ASSERT_TRUE(processor.takeShotResult(false));
    // The largest sample is 15 and 3.0517578125e-05 is 1 / 32768, so the expected maximum is 15 x
    // 2 / 32768, about 0.000916.
    EXPECT_NEAR(processor.yDataRange.max, 15 * 2.0 * 3.0517578125e-05, 1e-9);

    // An unknown window refuses the shot before a job is made, once in the log.
    test::LogCapture log(logging::error);
    processor.settings.fftMode = true;
    processor.settings.fftWindow = 7;
    // Two shots are needed to show that the second refusal adds no further log record.
    for (uint64_t stamp : {3000, 4000}) {
        processor.addScopeNode(*scopeNode(16, stamp), 0, false);
        ASSERT_TRUE(processor.takeShotReady());
        EXPECT_TRUE(processor.postShot(notices.notifier()));
        EXPECT_FALSE(processor.isJobPending());
    }
    EXPECT_EQ(log.records().size(), 1u);
}

TEST(ScopeProcessorTest, TriggerDelayFallsBackOnTheAxisStartWhenTheShotHasNone) {
    impl::DataProcessorWavePNGScope processor;
    Limit x;
    // The shot from scopeNode has its trigger on the first sample, so its delay is zero. The trace
    // must then start at -0.002, the start of this axis, and not at 0.
    x.pMin = x.pStart = -0.002;
    x.pMax = x.pEnd = 0.01;
    processor.setLimits(x, Limit{});
    processor.addScopeNode(*scopeNode(8), 0, false);
    ASSERT_TRUE(processor.takeShotReady());
    Notices notices;
    ASSERT_TRUE(processor.postShot(notices.notifier()));
    ASSERT_TRUE(eventually([&] { return *notices.count == 1; }));
    ASSERT_TRUE(processor.takeShotResult(false));
    EXPECT_NEAR(processor.xDataRange.min, -0.002, 1e-9);
}

// A shot of the instruments' own timing, exported over the axis the figure gives a record: every sample is
// a line, the trigger sample at 0 s.
TEST(ScopeProcessorTest, TheExportOfARecordsAxisHoldsEverySample) {
    struct Case {
        uint64_t length;
        uint64_t pre;
        double clock;  // Hz
        uint64_t ticksPerSample;
    };
    const Case cases[] = {{1000, 500, 60e6, 4}, {2048, 1024, 60e6, 4}, {6144, 1000, 60e6, 4},
                          {2048, 1024, 210e6, 32}, {4096, 100, 1.8e9, 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.length << " samples, " << c.pre << " before the trigger at "
                                        << c.clock << " Hz");
        impl::DataProcessorWavePNGScope processor;
        // For the first case dt is 4 / 60 MHz, about 66.7 ns, and the axis runs from -500 dt to
        // 500 dt, about 33.3 us to each side of the trigger.
        const double dt = static_cast<double>(c.ticksPerSample) / c.clock;
        const Limit x = axis(-static_cast<double>(c.pre) * dt, static_cast<double>(c.length - c.pre) * dt, 500);
        processor.setLimits(x, axis(0.0, 1000.0, 100));
        auto node = scopeNode(c.length, 1'000'000'000);
        node->clockBase = 1.0 / c.clock;
        qoScopeWave& block = node->chunks.front()->data.front();
        block.dt = dt;
        // The block's time stamp belongs to the last sample, so the first lies length - 1
        // intervals earlier. The largest distance here is 2047 x 32 = 65504 ticks, far below the
        // starting stamp of 10^9, so nothing wraps.
        block.firstSampleTimestamp = block.timestamp - (c.length - 1) * c.ticksPerSample;
        block.triggertimestamp = block.firstSampleTimestamp + c.pre * c.ticksPerSample;
        processor.addScopeNode(*node, 0, false);
        ASSERT_TRUE(processor.takeShotReady());
        Notices notices;
        ASSERT_TRUE(processor.postShot(notices.notifier()));
        ASSERT_TRUE(eventually([&] { return *notices.count == 1; }));
        ASSERT_TRUE(processor.takeShotResult(false));
        std::ostringstream text;
        processor.writeText(text);
        std::istringstream lines(text.str());
        std::vector<double> times;
        for (std::string line; std::getline(lines, line);) {
            // std::stod stops at the first character that is not part of the number, so only the
            // time at the start of each line is kept.
            times.push_back(std::stod(line));
        }
        // Asserted rather than expected, because the next lines index into the list.
        ASSERT_EQ(times.size(), c.length);
        EXPECT_NEAR(times[c.pre], 0.0, dt * 1e-6) << "the trigger sample";
        EXPECT_NEAR(times.front(), x.pMin, dt * 1e-6);
    }
}

TEST(ScopeJobExchangeTest, ADisconnectedExchangeKeepsTheOutputButTellsNobody) {
    ScopeJobExchange exchange;
    Notices notices;
    exchange.connect(notices.notifier());
    exchange.deliver(ScopeJobOutput{{}, std::make_unique<ProcessedScopeShot>(), ""});
    EXPECT_EQ(*notices.count, 1);
    // Taking empties the exchange, so a second take finds nothing.
    ASSERT_TRUE(exchange.take().has_value());
    EXPECT_FALSE(exchange.take().has_value());

    exchange.disconnect();
    exchange.deliver(ScopeJobOutput{{}, std::make_unique<ProcessedScopeShot>(), "failed"});
    EXPECT_EQ(*notices.count, 1) << "a job that outlives its wave never reaches the wave's session";
    EXPECT_EQ(exchange.take()->error, "failed");
}

TEST(ScopeProcessorTest, AProcessorThatGoesWhileItsJobRunsIsNeverToldOfIt) {
    Notices notices;
    {
        // A job of 2^22 samples outlasts a stop time-out of 1 ms.
        impl::DataProcessorWavePNGScope processor(1ms);
        processor.settings.fftMode = true;
        processor.addScopeNode(*scopeNode(uint64_t{1} << 22), 0, false);
        ASSERT_TRUE(processor.takeShotReady());
        ASSERT_TRUE(processor.postShot(notices.notifier()));
    }
    // The job may already have been reported before the teardown, so the later count is compared
    // with this snapshot and not with zero.
    const int afterTeardown = *notices.count;
    // The job ends on its own after the teardown; its notifier must not run then.
    std::this_thread::sleep_for(3s);
    EXPECT_EQ(*notices.count, afterTeardown);
}

}  // namespace
}  // namespace kelvor
