/*
 * Runs scope waves inside a real plot and session: a shot placed in the node tree is announced to
 * plot and waves, processed in a background job, taken over in a session pass and rendered as a
 * PNG layer. ScopePlotFixture supplies these steps as newShot, deliverChange, settle and render,
 * normally used in that order. Tests that need a special timing call handleChange on a single wave
 * or leave out settle, so that a job is still pending. The main rules are which shots are dropped,
 * which one waits, and which settings process a held shot again. The last test feeds shots from a
 * simulated data server.
 */
#include "support/CheckoutPaths.hpp"
#include "wave/SVGPlotScope.hpp"
#include "wave/SVGWaveScope.hpp"

#include "base/LogCapture.hpp"
#include "daq/DAQConnection.hpp"
#include "support/SimulatedDataServer.hpp"
#include "base/WebServerProperties.hpp"
#include "model/SessionContext.hpp"
#include "model/UIConfig.hpp"
#include "node/Data.hpp"
#include "plot/PNGCanvas.hpp"
#include "plot/PlotOwner.hpp"
#include "ui/ResponseChunk.hpp"
#include "ui/UiTestSession.hpp"
#include "wave/MathListener.hpp"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <algorithm>
#include <chrono>
#include <memory>
#include <sstream>
#include <thread>

namespace kelvor {
namespace {

using namespace std::chrono_literals;

const std::string kScopePath = "/dev1000/scopes/0/wave";

// A scope plot "p1" of 600 x 300 pixels in a bare session, its waves reading the owner's node tree.
struct ScopePlotFixture : PlotOwner {
    ScopePlotFixture() {
        session.rules.uiConfig = OptionalService<UIConfig>(&config);
        plot = std::make_shared<impl::SVGPlotScope>("p1", "tab1", this, session.context.page,
                                                    session.context.instrument);
        plot->registerId();
        plot->init();
        plot->resize(600, 300);
        Limit& x = plot->getXLimit();
        // The window fits the shots of newShot: 1000 samples of 10 ns fill the 10 us, and their
        // values of 500 to 599 lie inside 0 to 1000.
        x.pMin = x.pStart = 0.0;
        x.pMax = x.pEnd = 1e-5;
        Limit& y = plot->getYLimit();
        y.pMin = y.pStart = 0.0;
        y.pMax = y.pEnd = 1000.0;
        session.pass();
    }

    std::string getOwnerId() const override { return "tab1"; }
    DAQNodeTree* getNodeTree() override { return &nodes; }

    std::shared_ptr<SVGWaveScope> addWave(const std::string& signal, const std::string& path = kScopePath) {
        // setSignals takes the whole list, so the new signal is appended to a copy of the present
        // one and earlier waves keep their place in it. The wave is then found by signal name
        // alone, so the names must differ within a fixture. Null comes back if the plot made no
        // such wave.
        std::vector<PlotSignal> list = plot->getSignals();
        list.push_back(PlotSignal{PathSignalPair(path, signal), true});
        plot->setSignals(std::move(list));
        for (const auto& wave : plot->getWaves()) {
            if (wave->getSignal().signal == signal) {
                auto scope = std::dynamic_pointer_cast<SVGWaveScope>(wave);
                scope->updateLimits();
                return scope;
            }
        }
        return nullptr;
    }

    // A new complete shot of channel 0 (one block) at the time stamp, as the data server's next poll.
    void newShot(uint64_t timestamp, int n = 1000) {
        auto node = boost::make_shared<qoData<qoScopeWave>>(1);
        node->clockBase = 1e-9;
        qoScopeWave block;
        block.timestamp = timestamp;
        block.firstSampleTimestamp = timestamp - 1000;
        block.triggertimestamp = timestamp - 1000;
        block.dt = 1e-8;
        block.channelCount = 1;
        block.channelenable = {1, 0, 0, 0};
        block.channelscaling = {1.0F, 1.0F, 1.0F, 1.0F};
        block.channeloffset = {0.0, 0.0, 0.0, 0.0};
        block.totalsamples = static_cast<uint64_t>(n);
        block.blockmarker = 1;
        block.sampleCount = static_cast<uint64_t>(n);
        block.data16.resize(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i) {
            // The values repeat every 100 samples, so a shot of whole periods has a mean of 549.5,
            // which the statistics test relies on.
            block.data16[i] = static_cast<int16_t>(500 + (i % 100));
        }
        auto chunk = boost::make_shared<qoDataChunk<qoScopeWave>>();
        chunk->data.push_back(block);
        node->chunks.push_back(chunk);
        // This replaces the node at the path and tells nobody. A wave sees the shot only when a
        // change is delivered to it.
        nodes[kScopePath] = node;
    }

    // What the session does on a change of the node: the plot first, then its waves.
    void deliverChange(const std::string& path = kScopePath) {
        // The plot notes here whether one of its waves has a job pending, and the waves then obey
        // that while they handle the same change. With the waves first, they would act on what the
        // plot noted at the previous change.
        plot->handleChange(path);
        for (const auto& wave : plot->getWaves()) {
            wave->handleChange(path);
        }
    }

    // Update passes until no wave has a job pending.
    bool settle() {
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (std::chrono::steady_clock::now() < deadline) {
            // Results are taken over in a session pass, so waiting without passes would leave the
            // jobs pending for good. The pass comes before the check, so at least one runs even
            // when nothing is pending.
            session.pass();
            const auto& waves = plot->getWaves();
            if (std::none_of(waves.begin(), waves.end(), [](const auto& wave) {
                    // The cast is unchecked and relies on the fixture's plot holding scope waves
                    // only.
                    return std::static_pointer_cast<SVGWaveScope>(wave)->isProcessing();
                })) {
                return true;
            }
            std::this_thread::sleep_for(1ms);
        }
        return false;
    }

    std::string render() {
        ResponseChunkList chunks(false);
        ResponseChunk& chunk = chunks.addChunk();
        plot->renderIfChanged(chunk, chunks);
        std::ostringstream answer;
        chunks.writeTo(answer, nullptr);
        return answer.str();
    }

    // Members are built in this order and destroyed in reverse. The configuration needs the
    // settings before it, and the plot comes last so that it lets go of its waves while the node
    // tree and session still exist.
    test::UiTestSession session;
    WebServerProperties settings{
        "127.0.0.1", {8006}, true, false, "127.0.0.1", 8005, (test::sourceDir() / "resources").string(),
        "",          "",     0,    5};
    UIConfig config{settings};
    DAQNodeTree nodes;
    std::shared_ptr<impl::SVGPlotScope> plot;
};

// A layer that was never drawn counts as 0 pixels, so a missing trace fails a comparison instead
// of ending the test with an exception.
std::size_t litPixels(const PNGCanvas& canvas, const std::string& layer) {
    const auto& layers = canvas.image(PNGCanvas::kWaveImage).layers();
    const auto found = layers.find(layer);
    if (found == layers.end()) {
        return 0;
    }
    const auto& pixels = found->second.pixels();
    return static_cast<std::size_t>(std::count_if(pixels.begin(), pixels.end(), [](uint8_t p) { return p != 0; }));
}

TEST(ScopeWaveTest, ALiveShotBecomesATraceInTheWavesLayerOfItsGroupsImage) {
    ScopePlotFixture fixture;
    auto wave = fixture.addWave("x");
    ASSERT_NE(wave, nullptr);
    fixture.newShot(10000);
    fixture.deliverChange();
    // The job counts as pending however fast the worker is, because no session pass has taken its
    // result yet.
    EXPECT_TRUE(wave->isProcessing());
    EXPECT_FALSE(wave->isShotWaiting()) << "posted in the same change";
    ASSERT_TRUE(fixture.settle());
    EXPECT_TRUE(wave->isChanged());

    const std::string answer = fixture.render();
    EXPECT_NE(answer.find("<image id=\""), std::string::npos) << answer;
    EXPECT_NE(answer.find("data:image/png;base64,"), std::string::npos);
    const std::shared_ptr<PNGCanvas> canvas = fixture.plot->getLimitsForSignal(wave->getSignal());
    ASSERT_NE(canvas, nullptr);
    EXPECT_GT(litPixels(*canvas, wave->getId()), 100u);
    EXPECT_EQ(canvas->image(PNGCanvas::kWaveImage).width(), fixture.plot->getXLimit().screenSize);
}

TEST(ScopeWaveTest, ShotsFinishingWhileAnyWaveOfThePlotProcessesAreDroppedNotQueued) {
    ScopePlotFixture fixture;
    auto first = fixture.addWave("x");
    auto second = fixture.addWave("y");
    fixture.newShot(10000);
    // Only the first wave hears of the shot, so it alone starts a job. The plot hears next and
    // begins to hold, and from then on the second wave starts nothing, neither for this shot nor
    // for the one at 20000.
    first->handleChange(kScopePath);
    ASSERT_TRUE(first->isProcessing());
    fixture.plot->handleChange(kScopePath);
    EXPECT_TRUE(fixture.plot->anyWaveProcessing());
    // Shots that finish while the plot holds are not taken into the job buffers.
    second->handleChange(kScopePath);
    EXPECT_FALSE(second->isProcessing());
    fixture.newShot(20000);
    second->handleChange(kScopePath);
    EXPECT_FALSE(second->isProcessing());
    // The hold does not end with the job: after the result is taken, the plot must handle another
    // change to notice it. The node still contains the shot at 20000, which the second wave has
    // already dropped, so only the shot at 30000 starts a job.
    ASSERT_TRUE(fixture.settle());
    fixture.plot->handleChange(kScopePath);
    EXPECT_FALSE(fixture.plot->anyWaveProcessing());
    second->handleChange(kScopePath);
    EXPECT_FALSE(second->isProcessing()) << "the dropped shots do not come back";
    fixture.newShot(30000);
    second->handleChange(kScopePath);
    EXPECT_TRUE(second->isProcessing()) << "the first shot finished after the results were taken";
    ASSERT_TRUE(fixture.settle());
}

TEST(ScopeWaveTest, AShotReadyWhileTheWavesOwnJobRunsWaitsAndReplacesTheRunningResult) {
    ScopePlotFixture fixture;
    auto wave = fixture.addWave("x");
    fixture.newShot(10000);
    // The change goes to the wave alone. Through deliverChange the plot would notice the pending
    // job and the newer shot would be dropped instead of waiting.
    wave->handleChange(kScopePath);
    ASSERT_TRUE(wave->isProcessing());
    // The plot has not noticed the pending job yet: the newer shot is assembled and waits.
    fixture.newShot(20000);
    wave->handleChange(kScopePath);
    EXPECT_TRUE(wave->isShotWaiting());
    ASSERT_TRUE(fixture.settle());
    EXPECT_FALSE(wave->isShotWaiting()) << "posted from the notification, then taken";
    EXPECT_TRUE(wave->isChanged());
}

// A stopped scope switched to the spectrum shows the spectrum of the shot it holds, not the shot's times
// under a frequency axis (an export right after the switch held those); and back again. A switch while the
// shot's job runs drops that job's points of the old view and processes the shot again. The spectrum's own
// settings show on the held shot too; settings that leave the points as they are process nothing.
TEST(ScopeWaveTest, AHeldShotIsShownAnewWhenTheViewSwitchesBetweenTimeAndSpectrum) {
    for (const bool jobRunsAtTheSwitch : {false, true}) {
        SCOPED_TRACE(jobRunsAtTheSwitch ? "switched while the shot's job runs" : "switched on a shown shot");
        ScopePlotFixture fixture;
        auto wave = fixture.addWave("x");
        fixture.newShot(10000);
        fixture.deliverChange();
        // The end of the x range tells the views apart: a time trace ends near 1e-5 s and a
        // spectrum near 0.5 / 10 ns = 5e7 Hz, so the limits of 1e-4 and 1e6 leave wide room on
        // both sides.
        const auto shownUpTo = [&] { return wave->getProcessor().xDataRange.max; };
        // In the other case the first job is left pending on purpose, so that the first switch
        // meets it.
        if (!jobRunsAtTheSwitch) {
            ASSERT_TRUE(fixture.settle());
            ASSERT_LT(shownUpTo(), 1e-4) << "a time trace of 10 us";
        }
        PlotDisplaySettings settings = fixture.plot->getDisplaySettings();
        settings.holdShots = true;

        // No new shot is delivered from here on, so each result has to come from the held one. The
        // sequence ends on the spectrum because the power check after the loop needs its
        // amplitudes.
        for (const bool spectrum : {true, false, true}) {
            SCOPED_TRACE(spectrum ? "to the spectrum" : "to the time trace");
            settings.fftMode = spectrum;
            fixture.plot->applyWaveSettings(settings);
            EXPECT_TRUE(wave->isProcessing());
            ASSERT_TRUE(fixture.settle());
            if (spectrum) {
                EXPECT_GT(shownUpTo(), 1e6) << "bins up to half the 100 MSa/s rate";
            } else {
                EXPECT_LT(shownUpTo(), 1e-4);
            }
        }

        const double amplitudeTop = wave->getProcessor().yDataRange.max;
        settings.fftPower = true;
        fixture.plot->applyWaveSettings(settings);
        ASSERT_TRUE(fixture.settle());
        EXPECT_NEAR(wave->getProcessor().yDataRange.max, amplitudeTop * amplitudeTop,
                    1e-3 * amplitudeTop * amplitudeTop)
            << "the held shot's power";
        settings.peaksEnabled = !settings.peaksEnabled;
        fixture.plot->applyWaveSettings(settings);
        // The preceding settle left no job pending, so a pending one here could only come from
        // this change of settings.
        EXPECT_FALSE(wave->isProcessing());
    }
}

TEST(ScopeWaveTest, ResamplingMethodReachesEveryScopeWaveAndRefusesOtherValues) {
    ScopePlotFixture fixture;
    auto first = fixture.addWave("x");
    auto second = fixture.addWave("y");
    // The setting takes effect in a session pass, which is why a pass follows each change before
    // the waves are read.
    fixture.session.subscription.set("/local/resamplingmethod", int64_t{1});
    fixture.session.pass();
    EXPECT_EQ(first->getProcessor().getResampler(), 1);
    EXPECT_EQ(second->getProcessor().getResampler(), 1);

    // Capturing starts after the accepted value, so the record found below belongs to the refused
    // 2. Both selections are kept as they were: a refused value does not fall back to a default.
    test::LogCapture log(logging::warning);
    fixture.session.subscription.set("/local/resamplingmethod", int64_t{2});
    fixture.session.pass();
    EXPECT_EQ(first->getProcessor().getResampler(), 1);
    const auto records = log.records();
    EXPECT_TRUE(std::any_of(records.begin(), records.end(), [](const std::string& record) {
        return record.find("Illegal resampler selection.") != std::string::npos;
    }));
}

TEST(ScopeWaveTest, TheShotsResultsReachThePageAsEveryWavesDo) {
    ScopePlotFixture fixture;
    // The window ends below the trace (500 to 599).
    fixture.plot->getYLimit().pMax = fixture.plot->getYLimit().pEnd = 300.0;
    auto wave = fixture.addWave("x");
    const std::string sig = kScopePath + ".x";
    const std::string avg = "/local/p1/math/wave" + sig + "/avg/value";
    const std::string clamping = "/local/p1/waveclamping" + sig;
    auto listener = std::make_shared<test::MathListener>(fixture.session.context.page);
    listener->listen(avg);
    // The panel's rows changed.
    fixture.session.subscription.set("/local/tab1/math/update", int64_t{1});
    fixture.session.pass();
    EXPECT_TRUE(wave->getProcessor().settings.waveStatisticsEnabled);

    fixture.newShot(10000);
    fixture.deliverChange();
    ASSERT_TRUE(fixture.settle());
    // Forgets changes heard so far, so that the count of 1 belongs to the render below. The render
    // writes the value and the pass after it passes the change on to the listener.
    listener->changes.clear();
    fixture.render();
    fixture.session.pass();
    EXPECT_EQ(listener->changes[avg], 1) << "written by the render";
    // The tolerance of 1 leaves room for the text form and for samples at the window's edges.
    EXPECT_NEAR(std::stod(fixture.session.subscription.getString(avg)), 549.5, 1.0);
    EXPECT_EQ(fixture.session.subscription.getInt(clamping), 1) << "above the plot area";
}

TEST(ScopeWaveTest, DisplayModeResetsTheAverageOnlyWhenAsked) {
    ScopePlotFixture fixture;
    auto wave = fixture.addWave("x");
    auto& processor = wave->getProcessor();
    wave->setDisplayMode(4, true, false);
    EXPECT_EQ(processor.getAveragingCount(), 4);
    // The weight is 2 / (count + 1), here 2 / 5.
    EXPECT_FLOAT_EQ(processor.averager.alpha(), 0.4F);
    // Clears what the first call may have set, so that the flag shows the effect of the following
    // calls only. Just the last call, with its third argument true, asks for the average to start
    // again.
    processor.yChanged = false;
    wave->updateLimits();
    EXPECT_FALSE(processor.yChanged) << "new limits do not restart the average";
    EXPECT_TRUE(processor.clearPending) << "but clear the image";
    wave->setDisplayMode(4, true, true);
    EXPECT_TRUE(processor.yChanged);
}

TEST(ScopeWaveTest, ASessionThatEndsWhileAJobRunsIsNeverReachedByIt) {
    {
        ScopePlotFixture fixture;
        // The teardown waits 1 ms for the job, which takes far longer: it ends after the session.
        fixture.plot->setWaveStopTimeout(1ms);
        auto wave = fixture.addWave("x");
        wave->getProcessor().settings.fftMode = true;
        fixture.newShot(10000, 1 << 21);
        wave->handleChange(kScopePath);
        ASSERT_TRUE(wave->isProcessing());
    }
    // A notification of the dead session here is a use after free that the address sanitizer reports.
    std::this_thread::sleep_for(3s);
}

TEST(ScopeWaveTest, SimulatorShotsArrivingDuringAJobAreDroppedNeverQueued) {
    const std::string path = "/dev1001/scopes/0/wave";
    // A JXR: its record length is a setting.
    test::SimulatedDataServer server({"--device", "JXRLI@dev1001"});
    DAQConnection connection("127.0.0.1", server.port(), QO_API_LEVEL_5);
    connection.connect();
    // A record of 2^14 samples gives a spectrum of 2^13 bins, the point count expected at the end.
    connection.setInt("/dev1001/scopes/0/length", 1 << 14);
    connection.setInt("/dev1001/scopes/0/enable", 1);
    connection.subscribe(path);
    ScopePlotFixture fixture;
    auto wave = fixture.addWave("", path);
    wave->getProcessor().settings.fftMode = true;
    int shotTurns = 0;
    int turnsDuringAJob = 0;
    for (int turn = 0; turn < 15; ++turn) {
        connection.poll(0.25, 10, fixture.nodes, 0, 1);
        // A poll may bring no scope data. Such a turn is skipped and not counted, so the
        // alternation below goes by turns with shots.
        if (fixture.nodes.find(path) == fixture.nodes.end()) {
            continue;
        }
        ++shotTurns;
        // Read before the delivery, because the delivery itself can start a job and would make
        // every turn look busy.
        const bool pending = wave->isProcessing();
        fixture.deliverChange(path);
        if (pending) {
            ++turnsDuringAJob;
            EXPECT_TRUE(fixture.plot->anyWaveProcessing());
            EXPECT_FALSE(wave->isShotWaiting()) << "a shot that finished while the plot held waits nowhere";
        }
        // The session takes results only every other turn with shots: until then the job counts as pending.
        if (shotTurns % 2 == 0) {
            fixture.session.pass();
        }
    }
    // Guards against passing with nothing tested: without enough shots, the checks inside the loop
    // might never have met a pending job.
    ASSERT_GT(shotTurns, 3) << "the simulator sent scope shots";
    EXPECT_GT(turnsDuringAJob, 0);
    ASSERT_TRUE(fixture.settle());
    EXPECT_EQ(wave->getProcessor().pyramid.raw().size(), 1u << 13) << "a spectrum of the simulator's shot";
    fixture.render();
    const std::shared_ptr<PNGCanvas> canvas = fixture.plot->getLimitsForSignal(wave->getSignal());
    ASSERT_NE(canvas, nullptr);
    EXPECT_GT(litPixels(*canvas, wave->getId()), 10u);
}

}  // namespace
}  // namespace kelvor
