// The plot math results of a plotter wave as the plot math panel sees them: which results the wave computes
// from the paths the panel listens to, and the value and unit texts it publishes there.
#include "PlotterFixture.hpp"
#include "figure/SVGWavePlotter.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace kelvor::test {
namespace {

const std::string demod = "/dev1234/demods/0/sample";
const std::string signalText = demod + ".x";
const std::string mathUpdate = "/local/t1plot/math/update";

struct WaveMathFixture : PlotterFixture {
    WaveMathFixture() {
        show(signalText);
        listener = std::make_shared<MathListener>(session.context.page);
    }

    impl::SVGWavePlotter& wave() const { return static_cast<impl::SVGWavePlotter&>(*plot().getWaves().at(0)); }

    // The panel's rows changed: it pulses the update flag.
    void rowsChanged() { write(mathUpdate, int64_t{1}); }

    // Sample i at tick first + 50 i.
    void feed(const std::vector<double>& values, uint64_t first = 1000) {
        std::vector<uint64_t> ticks;
        for (std::size_t i = 0; i < values.size(); ++i) {
            ticks.push_back(first + 50 * i);
        }
        session.tree[demod] = demodNode(ticks, values);
        plot().onNewData(demod);
    }

    // Renders what changed; the results reach the listeners in the next pass.
    void renderAndPass() {
        render();
        session.pass();
    }

    std::string text(const std::string& path) { return session.subscription.getString(path); }

    std::shared_ptr<MathListener> listener;
};

// 101 samples from 0.01 to 0.02, then the newest at 0.015: mean 0.015 with or without the newest, all
// in the 10 s window.
std::vector<double> ramp() {
    std::vector<double> values;
    for (int i = 0; i <= 100; ++i) {
        values.push_back(0.01 + 1e-4 * i);
    }
    values.push_back(0.015);
    return values;
}

TEST(WaveMathTest, PlotAreaAverageIsPublishedWithItsUnitAndFollowsSiUnits) {
    WaveMathFixture f;
    const std::string avg = "/local/t1plotp0/math/wave" + signalText + "/avg";
    const std::string count = "/local/t1plotp0/math/wave" + signalText + "/count";
    for (const char* suffix : {"/value", "/unit", "/rawvalue", "/rawunit"}) {
        f.listener->listen(avg + suffix);
    }
    f.listener->listenNumber(count);
    f.rowsChanged();
    EXPECT_TRUE(f.wave().getProcessor().settings.waveStatisticsEnabled);
    EXPECT_FALSE(f.wave().getProcessor().settings.peaksEnabled);

    f.feed(ramp());
    f.listener->changes.clear();
    f.renderAndPass();
    EXPECT_EQ(f.text(avg + "/value"), "     0.0150000");
    EXPECT_EQ(f.text(avg + "/unit"), "&#8201;V");
    EXPECT_EQ(f.text(avg + "/rawvalue"), "   0.015000000");
    EXPECT_EQ(f.text(avg + "/rawunit"), "V");
    // The newest sample lies on the window's right edge, which the statistics may leave out.
    EXPECT_GE(f.session.subscription.getDouble(count), 101.0);
    EXPECT_LE(f.session.subscription.getDouble(count), 102.0);
    // Nobody listens to the other results: their paths are not made.
    for (const std::string unheard : {"/std/value", "/min/value", "/max/unit"}) {
        SCOPED_TRACE(unheard);
        EXPECT_FALSE(f.session.subscription.hasCallbacks("/local/t1plotp0/math/wave" + signalText + unheard));
    }

    // The same data again writes nothing.
    f.listener->changes.clear();
    f.wave().markChanged();
    f.renderAndPass();
    EXPECT_TRUE(f.listener->changes.empty());

    // SI prefixes switched on: the texts change at once, without a render; the raw ones stay.
    f.write("/local/t1plot/pmath/siunits", int64_t{1});
    EXPECT_EQ(f.text(avg + "/value"), "       15.0000");
    EXPECT_EQ(f.text(avg + "/unit"), "&#8201;mV");
    EXPECT_EQ(f.text(avg + "/rawvalue"), "   0.015000000");
    EXPECT_EQ(f.listener->changes.count(avg + "/rawvalue"), 0u);
}

TEST(WaveMathTest, HistogramResultsCountTheVisibleValues) {
    WaveMathFixture f;
    const std::string hist = "/local/t1plotp0/math/hist" + signalText;
    f.listener->listen(hist + "/avg/value");
    f.listener->listenNumber(hist + "/count");
    f.rowsChanged();
    f.feed(ramp());
    const std::string answer = f.render();
    EXPECT_GE(f.session.subscription.getDouble(hist + "/count"), 101.0);
    EXPECT_NEAR(std::stod(f.text(hist + "/avg/value")), 0.015, 1e-9);
    EXPECT_NE(answer.find("<image"), std::string::npos) << "the histogram image beside the plot";
}

TEST(WaveMathTest, ListenedValuePathsSwitchTheProcessorsResults) {
    struct Case {
        const char* name;
        std::vector<std::string> listened;  // under "/local/t1plotp0" + path + signal
        bool peaks, plotArea, histogram, tracking, cursorArea;
        uint64_t peakCount;
    };
    const std::vector<Case> cases = {
        {"nothing", {}, false, false, false, false, false, 1},
        {"a count alone computes nothing", {"/math/wave|/count", "/math/cursorarea|/count"},
         false, false, false, false, false, 1},
        {"height/2 needs three peaks", {"/math/peak|/height/2/value"}, true, false, false, false, false, 3},
        {"the highest index counts", {"/math/peak|/pos/4/value", "/math/peak|/pos/1/value"},
         true, false, false, false, false, 5},
        {"a unit alone is not a value", {"/math/peak|/pos/4/unit"}, false, false, false, false, false, 1},
        {"each selector its switch",
         {"/math/wave|/std/value", "/math/hist|/avg/value", "/math/tracking|/vcursor/delta/value",
          "/math/cursorarea|/thd/value"},
         false, true, true, true, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WaveMathFixture f;
        for (const std::string& entry : c.listened) {
            const auto bar = entry.find('|');
            f.listener->listen("/local/t1plotp0" + entry.substr(0, bar) + signalText + entry.substr(bar + 1));
        }
        f.rowsChanged();
        const PlotDisplaySettings& s = f.wave().getProcessor().settings;
        EXPECT_EQ(s.peaksEnabled, c.peaks);
        EXPECT_EQ(s.peakCount, c.peakCount);
        EXPECT_EQ(s.waveStatisticsEnabled, c.plotArea);
        EXPECT_EQ(s.histogramEnabled, c.histogram);
        EXPECT_EQ(s.trackingEnabled, c.tracking);
        EXPECT_EQ(s.cursorAreaEnabled, c.cursorArea);
        EXPECT_EQ(s.cursorAreaMarkers, c.cursorArea);
    }
}

TEST(WaveMathTest, SwitchesSurviveNewPlotSettingsAndFollowTheHistogramSwitch) {
    WaveMathFixture f;
    f.listener->listen("/local/t1plotp0/math/peak" + signalText + "/pos/1/value");
    f.rowsChanged();
    const PlotDisplaySettings& s = f.wave().getProcessor().settings;
    ASSERT_TRUE(s.peaksEnabled);
    // The plot hands its own settings to the wave: the plot knows nothing of the rows.
    f.write("/local/buffersize", int64_t{30});
    EXPECT_EQ(s.historyLength, 30.0);
    EXPECT_TRUE(s.peaksEnabled);
    EXPECT_EQ(s.peakCount, 2u);
    EXPECT_FALSE(s.histogramEnabled);
    f.write("/local/t1plot/histogramenable", int64_t{1});
    EXPECT_TRUE(s.histogramEnabled);
}

TEST(WaveMathTest, CursorPositionsArePublishedWithTheAxisUnits) {
    WaveMathFixture f;
    const std::string loc = "/local/t1plotp0/math/cursorloc" + signalText;
    for (const char* path : {"/vert/0/value", "/vert/0/unit", "/horiz/1/value", "/horiz/1/unit", "/horiz/ratio/unit"}) {
        f.listener->listen(loc + path);
    }
    f.rowsChanged();
    f.write("/local/t1plotp0/cursor/horiz/1", 0.25);
    f.write("/local/t1plotp0/cursor/vert/0", -2.5);
    EXPECT_EQ(f.text(loc + "/vert/0/value"), "      -2.50000");
    EXPECT_EQ(f.text(loc + "/vert/0/unit"), "&#8201;s");
    EXPECT_EQ(f.text(loc + "/horiz/1/value"), "      0.250000");
    EXPECT_EQ(f.text(loc + "/horiz/1/unit"), "&#8201;V");
    EXPECT_EQ(f.text(loc + "/horiz/ratio/unit"), "");
    EXPECT_EQ(f.wave().getProcessor().cursorPositions[0], -2.5);

    // The same position again republishes but computes nothing anew.
    f.render();
    ASSERT_FALSE(f.wave().isChanged());
    f.write("/local/t1plotp0/cursor/vert/0", -2.5);
    EXPECT_FALSE(f.wave().isChanged());
    f.write("/local/t1plotp0/cursor/vert/0", -3.0);
    EXPECT_TRUE(f.wave().isChanged());
    EXPECT_EQ(f.text(loc + "/vert/0/value"), "      -3.00000");
}

TEST(WaveMathTest, TheRowsLearnTheWavesName) {
    WaveMathFixture f;
    const std::string alias = "/local/t1plotp0" + signalText + "/nodealias";
    f.listener->listen(alias);
    f.rowsChanged();
    EXPECT_EQ(f.text(alias), f.wave().getExportName());
    EXPECT_NE(f.text(alias), "");
}

// The legend and the export header name a wave by its node's and its signal's names; a module's result
// reads as the node it records, never as the module's path.
TEST(WaveMathTest, AWaveIsNamedAsTheUserKnowsItsSignal) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/dev1234/demods/1/sample.theta", "Demod 2 \u0398"},
        {"/module/c0p0t5p1cfsweep/sweep/dev1234/demods/0/sample.R", "Demod 1 R"},
        {"/module/c0p0t5p1cfsweep/sweep/dev1234/demods/0/sample.Theta", "Demod 1 \u0398"},
        {"/module/c0p0t4p1cfsweep/sweep/dev1234/imps/0/sample.AbsZ", "Impedance 1 Abs Z"},
        {"/module/c0p1t15p1cfswtrig/trigger/dev1234/demods/0/sample.r", "Demod 1 R"},
    };
    for (const auto& [shown, name] : cases) {
        SCOPED_TRACE(shown);
        PlotterFixture f;
        f.show(shown);
        EXPECT_EQ(f.plot().getWaves().back()->getExportName(), name);
    }
}

TEST(WaveMathTest, ClampingTellsTheLegendWhereTheDrawnDataLeavesThePlotArea) {
    WaveMathFixture f;
    // A fixed window from -2 to 2.
    f.write("/local/t1plotp0/scalingy", int64_t{1});
    const std::string clamping = "/local/t1plotp0/waveclamping" + signalText;
    struct Step {
        const char* name;
        std::vector<double> values;
        int64_t state;
        const char* legendClass;
    };
    // Each step 20 s after the one before: the 10 s window holds its samples alone.
    const std::vector<Step> steps = {
        {"inside, on both edges", {-2.0, 0.5, 2.0}, 0, "clamping-none"},
        {"above", {0.5, 5.0, 0.5}, 1, "clamping-up"},
        {"on both sides", {-5.0, 0.0, 5.0}, 3, "clamping-both"},
        {"below", {0.5, -5.0}, 2, "clamping-down"},
        {"back inside", {0.5, -0.5}, 0, "clamping-none"},
    };
    uint64_t first = 1000;
    int64_t previous = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        f.feed(step.values, first);
        first += 20000;
        f.renderAndPass();
        EXPECT_EQ(f.session.subscription.getInt(clamping), step.state);
        if (step.state != previous) {
            // The legend was told and shows the new state.
            const std::string legend = f.render();
            EXPECT_NE(legend.find(step.legendClass), std::string::npos) << legend.substr(0, 2000);
        }
        previous = step.state;
    }
}

TEST(WaveMathTest, TheTextExportSeparatesWithTheSessionsDelimiter) {
    WaveMathFixture f;
    f.feed({0.25, 0.5, 0.75});
    f.write("/local/csvdelimiter", std::string("\t"));
    // New plot settings keep the session's delimiter.
    f.write("/local/buffersize", int64_t{30});
    std::ostringstream exported;
    f.wave().exportData(exported);
    const std::string text = exported.str();
    ASSERT_FALSE(text.empty());
    std::istringstream lines(text);
    std::string line;
    int rows = 0;
    while (std::getline(lines, line)) {
        SCOPED_TRACE(line);
        ++rows;
        EXPECT_NE(line.find("\t "), std::string::npos);
        EXPECT_EQ(line.find(';'), std::string::npos);
    }
    // The newest sample lies on the window's right edge, which the export may leave out.
    EXPECT_GE(rows, 2);
}

TEST(WaveMathTest, AWaveThatGoesLeavesItsSignalsColourTransparent) {
    WaveMathFixture f;
    const std::string other = "/dev1234/demods/1/sample.x";
    const std::string colour = "/local/t1plotp0" + signalText + "/htmlcolor";
    f.listener->listen(colour);
    f.show(other + "," + signalText);
    EXPECT_EQ(f.text(colour).substr(0, 1), "#");
    f.show(other);
    EXPECT_EQ(f.text(colour), "transparent");
}

}  // namespace
}  // namespace kelvor::test
