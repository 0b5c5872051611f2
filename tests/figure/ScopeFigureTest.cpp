// The scope figure without a data server: what each family starts with, run and single, the channels,
// averaging and persistence, time and frequency display, the x range from the time base, the values the
// page may send, and the settings.
#include "ScopeFigureFixture.hpp"
#include "base/LogCapture.hpp"
#include "figure/ScopeFigureLimits.hpp"
#include "plot/SVGCursor.hpp"
#include "plot/SVGMarkerScopeTrigger.hpp"
#include "wave/SVGWaveScope.hpp"

#include <boost/make_shared.hpp>
#include <boost/property_tree/ptree.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace kelvor::test {
namespace {

const std::string kTab = "/local/t1scope/";
const std::string kScope = "/dev1234/scopes/0/";
constexpr double kTick = 1.0 / 60e6;

TEST(ScopeFigureTest, EachFamilyStartsWithItsChannelsAndMarker) {
    struct Case {
        const char* type;
        const char* options;
        std::string signals;
        bool marker;
    };
    const std::vector<Case> cases = {
        {"JXRLI", ":DIG", "/dev1234/scopes/0/wave.0,/dev1234/scopes/0/wave.1", true},
        // The second channel needs the digitizer option.
        {"JXRLI", "", "/dev1234/scopes/0/wave.0", true},
        {"RQLI", ":DIG", "/dev1234/scopes/0/wave.0,/dev1234/scopes/0/wave.1", true},
        {"KX2LI", "", "/dev1234/scopes/0/wave.0", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + c.options);
        ScopeFigureFixture f(std::string(c.type) + c.options);
        EXPECT_EQ(f.text(kTab + "signalselect"), c.signals);
        EXPECT_EQ(f.plot().getSignals().size(), static_cast<std::size_t>(std::count(c.signals.begin(), c.signals.end(), ',') + 1));
        EXPECT_EQ(f.plot().getTriggerMarker() != nullptr, c.marker);
    }
}

TEST(ScopeFigureTest, RunAndSingleDriveTheScopeAndExcludeEachOther) {
    ScopeFigureFixture f;
    f.set(kScope + "enable", int64_t{0});
    f.set(kTab + "run", int64_t{1});
    EXPECT_TRUE(f.figure->isRunning());
    EXPECT_EQ(f.integer(kScope + "enable"), 1);
    EXPECT_FALSE(f.plot().getDisplaySettings().holdShots);

    // Single while running: run goes off, and the instrument takes one shot and ends its run itself.
    f.set(kTab + "single", int64_t{1});
    EXPECT_EQ(f.integer(kTab + "run"), 0) << "switching single on switches run off";
    for (int turn = 0; turn < 100 && f.figure->isRunning(); ++turn) {
        f.passes(1);
    }
    EXPECT_FALSE(f.figure->isRunning());
    EXPECT_EQ(f.integer(kTab + "single"), 0);
    EXPECT_EQ(f.integer(kScope + "single"), 0);
    EXPECT_EQ(f.integer(kScope + "enable"), 0);
    EXPECT_GE(f.integer(kTab + "triggercount"), 1);

    f.set(kTab + "run", int64_t{1});
    f.set(kTab + "run", int64_t{0});
    EXPECT_FALSE(f.figure->isRunning());
    EXPECT_EQ(f.integer(kScope + "enable"), 0);
    EXPECT_TRUE(f.plot().getDisplaySettings().holdShots) << "a stopped scope holds what it shows";
}

TEST(ScopeFigureTest, ChannelMaskAndDisplaySwitchesFollowEachOther) {
    ScopeFigureFixture f;
    struct Step {
        const char* path;
        int64_t value;
        int64_t channel;
        int64_t display0;
        int64_t display1;
    };
    const std::vector<Step> steps = {
        {"/dev1234/scopes/0/channel", 3, 3, 1, 1},
        {"/local/t1scope/channels/0/display", 0, 2, 0, 1},
        // The only channel shown stays shown.
        {"/local/t1scope/channels/1/display", 0, 2, 0, 1},
        {"/local/t1scope/channels/0/display", 1, 3, 1, 1},
        {"/dev1234/scopes/0/channel", 0, 1, 1, 0},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(std::string(s.path) + "=" + std::to_string(s.value));
        f.set(s.path, s.value);
        EXPECT_EQ(f.integer(kScope + "channel"), s.channel);
        EXPECT_EQ(f.integer(kTab + "channels/0/display"), s.display0);
        EXPECT_EQ(f.integer(kTab + "channels/1/display"), s.display1);
    }
}

// A channel the scope does not record is neither drawn nor exported; it shows again once it is recorded.
TEST(ScopeFigureTest, OnlyTheRecordedChannelsAreShown) {
    ScopeFigureFixture f;
    const auto shown = [&f] {
        std::vector<bool> out;
        for (const auto& wave : f.plot().getWaves()) {
            out.push_back(wave->isVisible());
        }
        return out;
    };
    f.set(kScope + "channel", int64_t{3});
    EXPECT_EQ(shown(), (std::vector<bool>{true, true}));
    f.set(kScope + "channel", int64_t{1});
    EXPECT_EQ(shown(), (std::vector<bool>{true, false}));
    f.set(kTab + "scopemode", int64_t{1});
    f.set(kTab + "power", int64_t{1});
    EXPECT_EQ(shown(), (std::vector<bool>{true, false})) << "the renamed waves too";
    f.set(kTab + "channels/1/display", int64_t{1});
    EXPECT_EQ(f.integer(kScope + "channel"), 3);
    EXPECT_EQ(shown(), (std::vector<bool>{true, true}));
}

// The run select reads Single while a single shot waits for its trigger, and Stop calls it off on the
// instrument too.
TEST(ScopeFigureTest, StopEndsASingleThatWaitsForItsTrigger) {
    ScopeFigureFixture f;
    f.set(kScope + "trigenable", int64_t{1});
    f.set(kScope + "triglevel", 2.9);  // beyond the input: no trigger comes
    f.set(kTab + "single", int64_t{1});
    EXPECT_EQ(f.integer(kTab + "runmode"), 2);
    EXPECT_EQ(f.integer(kScope + "single"), 1);
    EXPECT_EQ(f.integer(kScope + "enable"), 1);
    f.set(kTab + "runmode", int64_t{0});
    EXPECT_FALSE(f.figure->isRunning());
    EXPECT_EQ(f.integer(kTab + "single"), 0);
    EXPECT_EQ(f.integer(kScope + "single"), 0);
    EXPECT_EQ(f.integer(kScope + "enable"), 0);
    f.set(kTab + "runmode", int64_t{1});
    EXPECT_EQ(f.integer(kTab + "run"), 1);
    EXPECT_EQ(f.integer(kScope + "enable"), 1);
    f.set(kTab + "runmode", int64_t{0});
    EXPECT_EQ(f.integer(kScope + "enable"), 0);
}

TEST(ScopeFigureTest, AveragingAndPersistenceExcludeEachOtherAndWeightsStayPositive) {
    ScopeFigureFixture f;
    EXPECT_EQ(f.integer(kTab + "filterweight"), 1) << "averaging starts off";
    f.set(kTab + "avgfilter", int64_t{1});
    EXPECT_EQ(f.integer(kTab + "filterweight"), 10) << "the user's weight starts at 10";
    f.set(kTab + "filterweight", int64_t{25});
    f.set(kTab + "avgfilter", int64_t{0});
    EXPECT_EQ(f.integer(kTab + "filterweight"), 1);
    f.set(kTab + "avgfilter", int64_t{1});
    EXPECT_EQ(f.integer(kTab + "filterweight"), 25) << "the user's weight comes back";

    f.set(kTab + "persistence", int64_t{1});
    EXPECT_EQ(f.integer(kTab + "avgfilter"), 0);
    EXPECT_EQ(f.integer(kTab + "filterweight"), 1);
    f.set(kTab + "filterweight", int64_t{4});
    EXPECT_EQ(f.integer(kTab + "persistence"), 0);

    // A weight below 1 would become a huge unsigned count and freeze the display.
    for (int64_t weight : {int64_t{-1}, int64_t{0}, std::numeric_limits<int64_t>::min()}) {
        SCOPED_TRACE(weight);
        f.set(kTab + "filterweight", weight);
        EXPECT_EQ(f.integer(kTab + "filterweight"), 1);
    }
}

TEST(ScopeFigureTest, XRangeFollowsTimeBaseLengthAndPreTrigger) {
    ScopeFigureFixture f;
    f.set(kScope + "time", int64_t{0});
    const Limit& x = f.plot().getXLimit();
    struct Step {
        const char* path;
        int64_t value;
        double min;
        double max;
    };
    const std::vector<Step> steps = {
        {"/dev1234/scopes/0/length", 4096, 0.0, 4096 * kTick},
        {"/dev1234/scopes/0/time", 3, 0.0, 4096 * 8 * kTick},
        {"/dev1234/scopes/0/trigpredelay", 1000, -1000 * 8 * kTick, 3096 * 8 * kTick},
        {"/dev1234/scopes/0/time", 16, -1000 * 65536 * kTick, 3096 * 65536 * kTick},
        // A trigger beyond the record lies at its last sample.
        {"/dev1234/scopes/0/trigpredelay", 5000, -4095 * 65536 * kTick, 65536 * kTick},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(std::string(s.path) + "=" + std::to_string(s.value));
        f.set(s.path, s.value);
        EXPECT_NEAR(x.pMin, s.min, 1e-12);
        EXPECT_NEAR(x.pMax, s.max, 1e-12);
    }
}

// The resolution is the spectrum's bin width for the record as it is now, in both views, and the density
// divides by it.
TEST(ScopeFigureTest, ResolutionFollowsTheRecordInEveryView) {
    ScopeFigureFixture f;
    struct Step {
        const char* path;
        int64_t value;
        double resolution;
    };
    const std::vector<Step> steps = {
        {"/dev1234/scopes/0/time", 0, 60e6 / 2048},     {"/dev1234/scopes/0/length", 1000, 60e6 / 1000},
        {"/dev1234/scopes/0/time", 3, 60e6 / 8 / 1000}, {"/local/t1scope/scopemode", 1, 60e6 / 8 / 1000},
        {"/dev1234/scopes/0/length", 6144, 60e6 / 8 / 6144}, {"/dev1234/scopes/0/time", 1, 60e6 / 2 / 6144},
        {"/local/t1scope/scopemode", 0, 60e6 / 2 / 6144},
    };
    f.set(kTab + "spectraldensity", int64_t{1});
    for (const Step& s : steps) {
        SCOPED_TRACE(std::string(s.path) + "=" + std::to_string(s.value));
        f.set(s.path, s.value);
        EXPECT_NEAR(f.number(kTab + "resolution"), s.resolution, s.resolution * 1e-12);
        EXPECT_NEAR(f.plot().getDisplaySettings().densityBandwidth, s.resolution, s.resolution * 1e-12);
    }

    // A KX2 records 2048 samples: its length in seconds follows the time base.
    ScopeFigureFixture kx2("KX2LI");
    kx2.set(kScope + "time", int64_t{5});
    EXPECT_NEAR(kx2.number(kTab + "lengthtime"), 2048 * 32 / 210e6, 1e-15);
    EXPECT_NEAR(kx2.number(kTab + "resolution"), 210e6 / 32 / 2048, 1e-9);
}

TEST(ScopeFigureTest, SampleIntervalIsTwoToTheTimeBaseExponentOfClockPeriods) {
    struct Case {
        int64_t exponent;
        double interval;
    };
    // Exponents no instrument has give no interval: no shift by 32 or more, none by a negative count.
    const std::vector<Case> cases = {{0, kTick},  {3, 8 * kTick}, {16, 65536 * kTick}, {17, 0.0},
                                     {32, 0.0},   {40, 0.0},      {-1, 0.0},           {std::numeric_limits<int64_t>::min(), 0.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.exponent);
        EXPECT_DOUBLE_EQ(scopeSampleInterval(kTick, c.exponent), c.interval);
    }
    EXPECT_DOUBLE_EQ(scopeSampleInterval(0.0, 1), 2e-15) << "a time base below 1e-15 s counts as 1e-15 s";
}

TEST(ScopeFigureTest, FrequencyDisplayShowsUpToNyquistWithTheWindowChosen) {
    ScopeFigureFixture f;
    f.set(kScope + "time", int64_t{0});
    f.set(kScope + "length", int64_t{2048});
    f.set(kTab + "window", int64_t{2});
    f.set(kTab + "scopemode", int64_t{1});
    const Limit& x = f.plot().getXLimit();
    EXPECT_EQ(x.unit, "Hz");
    EXPECT_NEAR(x.pMax, 30e6, 1e-3);
    EXPECT_EQ(x.pMin, 0.0);
    const PlotDisplaySettings settings = f.plot().getDisplaySettings();
    EXPECT_TRUE(settings.fftMode);
    EXPECT_EQ(settings.fftWindow, 2);
    EXPECT_NEAR(f.number(kTab + "resolution"), 60e6 / 2048, 1e-6);
    EXPECT_EQ(f.plot().getYLimit().mapping, mappingLog);
    f.set(kTab + "scopemode", int64_t{0});
    EXPECT_EQ(x.unit, "s");
    EXPECT_FALSE(f.plot().getDisplaySettings().fftMode);
}

// The x cursors start apart, and each view puts them in its own unit.
TEST(ScopeFigureTest, XCursorsStartApartInEachView) {
    ScopeFigureFixture f;
    f.set(kScope + "time", int64_t{0});
    const Limit& x = f.plot().getXLimit();
    const auto expectThirds = [&] {
        f.render(*f.figure);
        f.passes(1);
        for (int pair = 0; pair < 2; ++pair) {
            SCOPED_TRACE(pair);
            const double fraction = (pair + 1) / 3.0;
            EXPECT_NEAR(f.plot().getVCursor(pair).getValue(), x.pMin + fraction * (x.pMax - x.pMin), 1e-9 * (x.pMax - x.pMin));
        }
    };
    {
        SCOPED_TRACE("time");
        expectThirds();
    }
    f.set(kTab + "scopemode", int64_t{1});
    {
        SCOPED_TRACE("frequency");
        expectThirds();
    }
    f.set(kTab + "scopemode", int64_t{0});
    {
        SCOPED_TRACE("time again");
        expectThirds();
    }
    // Once the user put one, both stay where they are when the record changes.
    f.set("/local/t1scopep0/cursor/vert/0", 1e-6);
    const double second = f.plot().getVCursor(1).getValue();
    f.set(kScope + "length", int64_t{4096});
    f.render(*f.figure);
    EXPECT_DOUBLE_EQ(f.plot().getVCursor(0).getValue(), 1e-6);
    EXPECT_DOUBLE_EQ(f.plot().getVCursor(1).getValue(), second);
}

TEST(ScopeFigureTest, LengthInSecondsIsCheckedBeforeItReachesTheInstrument) {
    ScopeFigureFixture f;
    f.set(kScope + "time", int64_t{0});
    f.set(kTab + "lengthmode", int64_t{1});
    struct Case {
        double seconds;
        int64_t length;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // 45 us at 60 MHz is 2699.99... samples in double precision: the nearest count, not the one below.
    const std::vector<Case> cases = {{1e-5, 600},    {45e-6, 2700},    {1e-9, 16},       {100.0, int64_t{1} << 20},
                                     {-1.0, 16},     {inf, 16},         {std::nan(""), 16}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        f.set(kTab + "lengthtime", c.seconds);
        EXPECT_EQ(f.integer(kScope + "length"), c.length);
    }
}

TEST(ScopeFigureTest, KX2RelativeTriggerLevelIsCheckedAndConverted) {
    ScopeFigureFixture f("KX2LI");
    // The instrument's level is read first; only then does the page's relative level write it.
    f.report(kScope + "triglevel", -16384.0);
    EXPECT_DOUBLE_EQ(f.number("/local/scopes/0/triglevel"), -0.5);
    struct Case {
        double relative;
        int64_t level;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<Case> cases = {{0.25, 8192}, {1.5, 32767},  {-3.0, -32768}, {inf, -32768},
                                     {std::nan(""), -32768}, {-0.5, -16384}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.relative);
        f.set("/local/scopes/0/triglevel", c.relative);
        EXPECT_EQ(f.number(kScope + "triglevel"), static_cast<double>(c.level));
        EXPECT_TRUE(std::isfinite(f.number("/local/scopes/0/triglevel")));
    }
}

// The page shows the relative hysteresis in percent of the range; the instrument keeps a fraction.
TEST(ScopeFigureTest, RelativeHysteresisIsTypedInPercent) {
    ScopeFigureFixture f;
    f.report(kScope + "trighysteresis/relative", 0.1);
    EXPECT_DOUBLE_EQ(f.number(kTab + "hysteresispercent"), 10.0) << "the instrument's value, shown";
    struct Case {
        double percent;
        double fraction;
    };
    const std::vector<Case> cases = {{30.0, 0.3}, {150.0, 1.0}, {-5.0, 0.0}, {std::nan(""), 0.0}, {2.5, 0.025}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.percent);
        f.set(kTab + "hysteresispercent", c.percent);
        EXPECT_DOUBLE_EQ(f.number(kScope + "trighysteresis/relative"), c.fraction);
        EXPECT_DOUBLE_EQ(f.number(kTab + "hysteresispercent"), c.fraction * 100.0);
    }
}

// A KX2's level in volts of its trigger source's range: typed (or dragged) it reaches the instrument as
// counts, and the counts come back as volts.
TEST(ScopeFigureTest, KX2TriggerLevelIsGivenInTheSourcesVolts) {
    ScopeFigureFixture f("KX2LI");
    f.set("/dev1234/sigins/0/range", 0.5);
    f.set(kScope + "trigchannel", int64_t{0});
    f.report(kScope + "triglevel", 16384.0);
    EXPECT_NEAR(f.number(kTab + "triglevelvolts"), 16384.0 / 32767.0 * 0.5, 1e-12) << "the instrument's level";
    struct Case {
        double volts;
        double counts;
    };
    const std::vector<Case> cases = {{0.125, 8192}, {-0.25, -16384}, {2.0, 32767}, {std::nan(""), 32767}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.volts);
        f.set(kTab + "triglevelvolts", c.volts);
        EXPECT_EQ(f.number(kScope + "triglevel"), c.counts);
        EXPECT_NEAR(f.number(kTab + "triglevelvolts"), c.counts / (c.counts < 0 ? 32768.0 : 32767.0) * 0.5, 1e-12);
    }
    // Another source's range gives the same counts other volts.
    f.set("/dev1234/sigins/1/range", 2.0);
    f.set(kScope + "trigchannel", int64_t{1});
    EXPECT_NEAR(f.number(kTab + "triglevelvolts"), 2.0, 1e-12);
    EXPECT_EQ(f.number(kScope + "triglevel"), 32767.0);
}

TEST(ScopeFigureTest, AmplitudeRangeFollowsTheShownInputsAtTheNextShot) {
    ScopeFigureFixture f;
    f.set(kTab + "run", int64_t{1});
    f.session.subscription.setNode("/dev1234/sigins/0/range", "0.3", "double");
    for (int turn = 0; turn < 200 && f.plot().getYLimit().pMax != 0.3f; ++turn) {
        f.passes(1);
    }
    EXPECT_NEAR(f.plot().getDisplaySettings().fullScale, 0.3, 1e-6);
    EXPECT_NEAR(f.plot().getYLimit().pMax, 0.3, 1e-6);
}

TEST(ScopeFigureTest, KX2IllegalChannelIsToldOnceAndShotsGoOn) {
    ScopeFigureFixture f("KX2LI");
    f.set(kTab + "run", int64_t{1});
    f.set("/dev1234/sigins/1/range", 0.1);
    test::LogCapture log(logging::warning);
    f.report(kScope + "channel", int64_t{7});
    ASSERT_EQ(f.integer(kScope + "channel"), 7);
    // Every shot used to fail here and leave the range pending for the next; now it is told once.
    const int64_t before = f.integer(kTab + "triggercount");
    for (int turn = 0; turn < 200 && f.integer(kTab + "triggercount") < before + 3; ++turn) {
        f.passes(1);
    }
    ASSERT_GE(f.integer(kTab + "triggercount"), before + 3);
    const std::vector<std::string> records = log.records();
    EXPECT_EQ(std::count_if(records.begin(), records.end(),
                            [](const std::string& r) { return r.find("Illegal scope channel selection.") != std::string::npos; }),
              1)
        << testing::PrintToString(records);
    f.report(kScope + "channel", int64_t{1});
    for (int turn = 0; turn < 200 && f.plot().getDisplaySettings().fullScale != 0.1; ++turn) {
        f.passes(1);
    }
    EXPECT_DOUBLE_EQ(f.plot().getDisplaySettings().fullScale, 0.1);
}

// A shot as the data server hands it on: its trigger and segment numbers and whether missing frames were
// filled in.
boost::shared_ptr<qoData<qoScopeWave>> shotNode(uint32_t triggerNumber, uint32_t segment, bool filledIn) {
    auto node = boost::make_shared<qoData<qoScopeWave>>(1);
    node->addChunks(1);
    qoScopeWave shot;
    shot.timestamp = (uint64_t{1} << 62) + triggerNumber;
    shot.sequencenumber = triggerNumber;
    shot.segmentnumber = segment;
    shot.flags = filledIn ? 1 : 0;
    node->lastDataChunk().data.push_back(shot);
    node->setLastChunkTimestamp(shot.timestamp);
    return node;
}

TEST(ScopeFigureTest, ShotsCountTriggersSinceTheStartAndShowSegmentsAndMissingData) {
    ScopeFigureFixture f;
    // No shot of the simulator's own: its trigger level lies beyond the input.
    f.set(kScope + "trigenable", int64_t{1});
    f.set(kScope + "triglevel", 2.9);
    const auto deliver = [&f](uint32_t triggerNumber, uint32_t segment, bool filledIn) {
        f.session.tree[kScope + "wave"] = shotNode(triggerNumber, segment, filledIn);
        f.session.pass();
        f.session.pass();
    };
    deliver(1000, 0, false);
    f.set(kTab + "run", int64_t{1});
    struct Step {
        uint32_t triggerNumber;
        uint32_t segment;
        bool filledIn;
        int64_t count;
        int64_t segments;
        int64_t triggered;
    };
    // The count is the instrument's trigger number less the one at the start, not the shots seen.
    const std::vector<Step> steps = {{1005, 0, false, 5, 1, 1}, {1009, 3, true, 9, 4, 2}, {1010, 0, false, 10, 1, 1}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.triggerNumber);
        deliver(s.triggerNumber, s.segment, s.filledIn);
        EXPECT_EQ(f.integer(kTab + "triggercount"), s.count);
        EXPECT_EQ(f.integer(kTab + "segmentcount"), s.segments);
        EXPECT_EQ(f.integer(kTab + "triggered"), s.triggered);
        EXPECT_EQ(f.integer("/local/scopes/0/invalidframe"), s.filledIn ? 1 : 0);
    }
}

TEST(ScopeFigureTest, SpectraShowDecadesBelowTheFullScaleOnTheirLogarithmicAxis) {
    struct Case {
        const char* name;
        bool spectrum;
        bool power;
        bool density;
        double low;
        double high;
    };
    // A resolution of 100 Hz: densities are per root hertz (10) or per hertz (100).
    const std::vector<Case> cases = {
        {"shots", false, false, false, -0.5, 0.5},
        {"amplitude", true, false, false, 0.5e-7, 0.5},
        {"power", true, true, false, 0.25e-14, 0.25},
        {"amplitude density", true, false, true, 0.05e-7, 0.05},
        {"power density", true, true, true, 0.0025e-14, 0.0025},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ScopeAmplitudeRange range = scopeAmplitudeRange(0.5, c.spectrum, c.power, c.density, 100.0);
        EXPECT_NEAR(range.low, c.low, std::fabs(c.low) * 1e-9);
        EXPECT_NEAR(range.high, c.high, std::fabs(c.high) * 1e-9);
    }

    // The figure's frequency view, stopped, spans the decades below the full scale of its last shot at once:
    // the simulator's input range of 1.5 V.
    ScopeFigureFixture f;
    f.set(kTab + "single", int64_t{1});
    for (int turn = 0; turn < 200 && (f.figure->isRunning() || f.plot().getDisplaySettings().fullScale != 1.5);
         ++turn) {
        f.passes(1);
    }
    ASSERT_FALSE(f.figure->isRunning());
    ASSERT_EQ(f.plot().getDisplaySettings().fullScale, 1.5);
    f.set(kTab + "scopemode", int64_t{1});
    const Limit& y = f.plot().getYLimit();
    EXPECT_EQ(y.mapping, mappingLog);
    EXPECT_NEAR(y.pMax, 1.5, 1e-9);
    EXPECT_NEAR(y.pMin, 1.5e-7, 1e-16);
    // The power's axis moves seven decades further down, which is no small change on a logarithmic axis.
    f.set(kTab + "power", int64_t{1});
    EXPECT_NEAR(y.pMax, 2.25, 1e-9);
    EXPECT_NEAR(y.pMin, 2.25e-14, 1e-23);
    f.set(kTab + "power", int64_t{0});
    f.set(kTab + "scopemode", int64_t{0});
    EXPECT_NEAR(y.pMin, -1.5, 1e-9);
}

// In the spectrum the plot shows each channel's power and density under their own signal names, whose
// rules give the channel's data and unit; the selection keeps the channels.
TEST(ScopeFigureTest, SpectrumSignalsNameTheirPowerAndDensity) {
    ScopeFigureFixture f;
    const auto names = [&f] {
        std::vector<std::string> out;
        for (const PlotSignal& signal : f.plot().getSignals()) {
            out.push_back(signal.pair.signal);
        }
        return out;
    };
    f.set(kTab + "power", int64_t{1});
    EXPECT_EQ(names(), (std::vector<std::string>{"0", "1"})) << "no suffix in the time view";
    struct Case {
        const char* name;
        bool power;
        bool density;
        const char* suffix;
        const char* unit;
    };
    // The channel's unit, squared for a power, per root hertz for a density (per hertz with the square).
    const std::vector<Case> cases = {{"amplitude", false, false, "", "${sourceUnit}"},
                                     {"power", true, false, "Pwr", "${sourceUnit}"},
                                     {"density", false, true, "BWN", "${sourceUnit}/Hz^0.5"},
                                     {"power density", true, true, "PwrBWN", "${sourceUnit}/Hz^0.5"}};
    f.set(kTab + "scopemode", int64_t{1});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        f.set(kTab + "power", int64_t{c.power});
        f.set(kTab + "spectraldensity", int64_t{c.density});
        EXPECT_EQ(names(), (std::vector<std::string>{std::string("0") + c.suffix, std::string("1") + c.suffix}));
        EXPECT_EQ(f.text(kTab + "signalselect"), "/dev1234/scopes/0/wave.0,/dev1234/scopes/0/wave.1");
        SignalProps& props = f.props;
        for (const PlotSignal& signal : f.plot().getSignals()) {
            const SignalPropsEntry& rule = props.getNodeProps(signal.pair.path).getSignalProps(signal.pair.signal);
            EXPECT_EQ(std::to_string(rule.index), signal.pair.signal.substr(0, 1)) << "the channel's data";
            EXPECT_EQ(props.getProperty(signal.pair, "unitCalcSelector"), "SCOPE");
            EXPECT_EQ(props.getPropertyBool(signal.pair, "power"), c.power);
            EXPECT_EQ(props.getPropertyBool(signal.pair, "bw"), c.density);
            EXPECT_EQ(props.getLimit(signal.pair).unit, c.unit);
        }
    }
    // The grouping control names the signal as shown; the channel leaves the selection.
    f.set(kTab + "signaldelete", std::string("/dev1234/scopes/0/wave.1PwrBWN"));
    EXPECT_EQ(f.text(kTab + "signalselect"), "/dev1234/scopes/0/wave.0");
    f.set(kTab + "scopemode", int64_t{0});
    EXPECT_EQ(names(), (std::vector<std::string>{"0"}));
}

// A stopped scope keeps its shot through every view: power and density name the channels anew, and the
// new waves show the shot the old ones held.
TEST(ScopeFigureTest, PowerAndDensityOnAStoppedScopeKeepTheHeldShot) {
    ScopeFigureFixture f;
    const auto points = [&f] {
        return dynamic_cast<SVGWaveScope&>(*f.plot().getWaves().front()).getProcessor().pyramid.raw().size();
    };
    const auto settle = [&f, &points](std::size_t expected) {
        for (int turn = 0; turn < 200 && points() != expected; ++turn) {
            f.passes(1);
        }
        return points();
    };
    f.set(kTab + "run", int64_t{1});
    ASSERT_EQ(settle(2048), 2048u);
    f.set(kTab + "run", int64_t{0});
    f.passes(20);
    f.set(kTab + "scopemode", int64_t{1});
    ASSERT_EQ(settle(1024), 1024u) << "the spectrum of the held shot";
    for (const char* view : {"power", "spectraldensity"}) {
        SCOPED_TRACE(view);
        f.set(kTab + view, int64_t{1});
        EXPECT_EQ(settle(1024), 1024u);
        f.set(kTab + view, int64_t{0});
        EXPECT_EQ(settle(1024), 1024u);
    }
    f.set(kTab + "scopemode", int64_t{0});
    EXPECT_EQ(settle(2048), 2048u);
}

// The plot's x mapping button writes the figure's parameter, which sets the range the mapping needs.
TEST(ScopeFigureTest, TheXMappingButtonGoesThroughTheFigure) {
    ScopeFigureFixture f;
    f.set(kScope + "time", int64_t{0});
    f.set(kTab + "scopemode", int64_t{1});
    const std::string page = f.render(*f.figure);
    EXPECT_NE(page.find("'t1scopep0xb3', '/local/t1scope/mappingx'"), std::string::npos);
    f.set(kTab + "mappingx", int64_t{1});
    const Limit& x = f.plot().getXLimit();
    EXPECT_EQ(x.mapping, mappingLog);
    EXPECT_NEAR(x.pMin, 30e6 / 2048, 1e-6) << "from the first bin, not from 1e-15 Hz";
}

TEST(ScopeFigureTest, SettingsRoundTrip) {
    boost::property_tree::ptree saved;
    {
        ScopeFigureFixture f;
        f.set(kTab + "scopemode", int64_t{1});
        f.set(kTab + "window", int64_t{3});
        f.set(kTab + "power", int64_t{1});
        f.set(kTab + "avgfilter", int64_t{1});
        f.set(kTab + "filterweight", int64_t{32});
        f.set(kTab + "signalselect", std::string("/dev1234/scopes/0/wave.1"));
        f.figure->save(saved);
    }
    EXPECT_EQ(saved.get<int>("mode"), 1);
    EXPECT_EQ(saved.get<int>("filterweight"), 32);
    ScopeFigureFixture loaded;
    loaded.figure->load(saved, 5);
    loaded.passes();
    EXPECT_EQ(loaded.integer(kTab + "scopemode"), 1);
    EXPECT_EQ(loaded.integer(kTab + "window"), 3);
    EXPECT_EQ(loaded.integer(kTab + "power"), 1);
    EXPECT_EQ(loaded.integer(kTab + "avgfilter"), 1);
    EXPECT_EQ(loaded.integer(kTab + "filterweight"), 32);
    EXPECT_EQ(loaded.text(kTab + "signalselect"), "/dev1234/scopes/0/wave.1");
    boost::property_tree::ptree again;
    loaded.figure->save(again);
    EXPECT_EQ(again.get<int>("window"), 3);

    // Averaging off saves the user's weight, not the forced 1; old files name the density "normalize".
    ScopeFigureFixture off;
    off.set(kTab + "avgfilter", int64_t{0});
    boost::property_tree::ptree offTree;
    off.figure->save(offTree);
    EXPECT_EQ(offTree.get<int>("filterweight"), 10);
    EXPECT_EQ(offTree.get<int>("userdefinedfilterweight"), 10);
    boost::property_tree::ptree old;
    old.put("normalize", true);
    off.figure->load(old, 4);
    off.passes();
    EXPECT_EQ(off.integer(kTab + "spectraldensity"), 1);
}

}  // namespace
}  // namespace kelvor::test
