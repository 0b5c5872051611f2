// The boxcar tab on a simulated JXR with the boxcar option: the gate's and the baseline's forms kept in
// step through the oscillator's frequency, run and single against the input PWA's nodes, the width and
// harmonic pair, the plot's ranges, the markers and the settings.
#include "device/HTMLTabBox.hpp"

#include "figure/PlotterFixture.hpp"
#include "figure/SVGPlotOutPWA.hpp"
#include "plot/SVGMarkerBoxCar.hpp"
#include "support/SimulatedDataServer.hpp"

#include <gtest/gtest.h>

#include <boost/property_tree/ptree.hpp>

#include <cmath>
#include <regex>
#include <string>
#include <vector>

namespace kelvor::test {
namespace {

struct BoxSimulatorLink {
    BoxSimulatorLink() { connection.connect(); }

    SimulatedDataServer server{{"--device", "JXRLI:BOX@dev1234"}};
    DAQConnection connection{"127.0.0.1", server.port(), QO_API_LEVEL_5};
};

// The tab of boxcar 1 ("t4box1") with its oscillator at 1 MHz.
struct BoxTabFixture : BoxSimulatorLink, FigureSession {
    BoxTabFixture() : FigureSession("t4box1", &connection, "dev1234") {
        tab = std::make_shared<detail::HTMLTabBox>("t4box1", "string", "t4", session.context.page,
                                                   session.context.instrument);
        tab->registerId();
        tab->init();
        tab->resize(1000, 500);
        deliver(4);
        put("/dev1234/oscs/0/freq", 1e6);
    }

    template <class Value>
    void put(const std::string& path, Value value) {
        session.subscription.set(path, value);
        deliver(6);
    }
    void deliver(int turns) {
        for (int turn = 0; turn < turns; ++turn) {
            connection.poll(0.02, 10, session.tree, 0, 1);
            session.pass();
        }
    }
    // Until the condition holds, in a bounded number of turns.
    template <class Condition>
    bool awaits(Condition condition) {
        for (int turn = 0; turn < 200; ++turn) {
            if (condition()) {
                return true;
            }
            deliver(1);
        }
        return condition();
    }
    double number(const std::string& path) { return session.subscription.getDouble(path); }
    int64_t integer(const std::string& path) { return session.subscription.getInt(path); }
    std::string text(const std::string& path) { return session.subscription.getString(path); }
    double device(const std::string& path) { return connection.getDouble("/dev1234/" + path); }

    static std::string box(const std::string& name) { return "/dev1234/boxcars/1/" + name; }
    static std::string pwa(const std::string& name) { return "/dev1234/inputpwas/1/" + name; }
    static std::string local(const std::string& name) { return "/local/boxcars/1/" + name; }
    static std::string own(const std::string& name) { return "/local/t4box1/" + name; }

    std::shared_ptr<detail::HTMLTabBox> tab;
};

TEST(BoxTabTest, GateFormsFollowTheSourceOfTheirMode) {
    struct Case {
        const char* name;
        int64_t startMode;
        int64_t widthMode;
        std::string sourcePath;
        double sourceValue;
        double windowStart;     // instrument, degrees
        double timeStart;       // seconds
        double windowSize;      // instrument, seconds
        double phaseWidth;      // degrees
        int64_t samples;
    };
    const std::vector<Case> cases = {
        // 450 degrees come back as 90, in both forms.
        {"time start", 1, 1, BoxTabFixture::local("timewindowstart"), 1.25e-6, 90.0, 2.5e-7, 1e-6, 360.0, 1800},
        {"phase width", 0, 0, BoxTabFixture::local("phasewindowwidth"), 36.0, 0.0, 0.0, 1e-7, 36.0, 180},
        {"samples", 0, 2, BoxTabFixture::local("samplewindowwidth"), 900.0, 0.0, 0.0, 5e-7, 180.0, 900},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BoxTabFixture f;
        f.put(BoxTabFixture::local("boxstartmodesel"), c.startMode);
        f.put(BoxTabFixture::local("boxwidthmodesel"), c.widthMode);
        if (c.sourcePath.ends_with("samplewindowwidth")) {
            f.put(c.sourcePath, static_cast<int64_t>(c.sourceValue));
        } else {
            f.put(c.sourcePath, c.sourceValue);
        }
        EXPECT_NEAR(f.device("boxcars/1/windowstart"), c.windowStart, 1e-9);
        EXPECT_NEAR(f.number(BoxTabFixture::local("timewindowstart")), c.timeStart, 1e-15);
        EXPECT_NEAR(f.device("boxcars/1/windowsize"), c.windowSize, 1e-15);
        EXPECT_NEAR(f.number(BoxTabFixture::local("phasewindowwidth")), c.phaseWidth, 1e-9);
        EXPECT_EQ(f.integer(BoxTabFixture::local("samplewindowwidth")), c.samples);
    }
}

// At the must-show's 10 kHz a gate of 36 degrees is 18000 samples of 1.8 GSa/s.
TEST(BoxTabTest, GateOfThirtySixDegreesAtTenKilohertz) {
    BoxTabFixture f;
    f.put("/dev1234/oscs/0/freq", 1e4);
    f.put(BoxTabFixture::local("boxwidthmodesel"), int64_t{0});
    f.put(BoxTabFixture::local("phasewindowwidth"), 36.0);
    EXPECT_EQ(f.integer(BoxTabFixture::local("samplewindowwidth")), 18000);
    EXPECT_NEAR(f.device("boxcars/1/windowsize"), 1e-5, 1e-15);
}

TEST(BoxTabTest, BaselineFollowsTheGateOnlyAsAnOffset) {
    BoxTabFixture f;
    f.put(BoxTabFixture::box("windowstart"), 90.0);
    f.put(BoxTabFixture::own("baseline/startmodesel"), int64_t{2});
    f.put(BoxTabFixture::own("baseline/phasewindowoffset"), 180.0);
    EXPECT_NEAR(f.device("boxcars/1/baseline/windowstart"), 270.0, 1e-9);
    EXPECT_NEAR(f.number(BoxTabFixture::own("baseline/timewindowstart")), 7.5e-7, 1e-15);
    EXPECT_NEAR(f.number(BoxTabFixture::own("baseline/timewindowoffset")), 5e-7, 1e-15);
    // The offset is the source: the baseline moves with the gate.
    f.put(BoxTabFixture::box("windowstart"), 100.0);
    EXPECT_NEAR(f.device("boxcars/1/baseline/windowstart"), 280.0, 1e-9);
    // As a phase the baseline stays and its offset changes.
    f.put(BoxTabFixture::own("baseline/startmodesel"), int64_t{0});
    f.put(BoxTabFixture::box("windowstart"), 60.0);
    EXPECT_NEAR(f.device("boxcars/1/baseline/windowstart"), 280.0, 1e-9);
    EXPECT_NEAR(f.number(BoxTabFixture::own("baseline/phasewindowoffset")), 220.0, 1e-9);
}

// The plot's vertical cursors, in the units of the view shown.
void placeCursors(BoxTabFixture& f, double first, double second) {
    const std::string cursors = f.tab->getPwaPlot().getPath();
    f.put(cursors + "/vert/0", first);
    f.put(cursors + "/vert/1", second);
}

TEST(BoxTabTest, CopyFromCursorsTakesTheWindowInTheFormOfEachMode) {
    struct Case {
        const char* name;
        int64_t view;  // 0 phase, 1 time
        double first, second;
        int64_t startMode, widthMode;
        double windowStart;  // instrument, degrees
        double windowSize;   // instrument, seconds
        int64_t samples;
    };
    const std::vector<Case> cases = {
        {"phase cursors in either order", 0, 100.0, 30.0, 0, 0, 30.0, 70.0 / 3.6e8, 350},
        // A whole period between the cursors is no gate at all (the remainder of 360): the instrument takes
        // its shortest gate, one sample, and the fields show that.
        {"a whole period", 0, 0.0, 360.0, 0, 0, 0.0, 1.0 / 1.8e9, 1},
        {"time cursors to time start and samples", 1, 5e-7, 2.5e-7, 1, 2, 90.0, 2.5e-7, 450},
        {"time cursors to time width", 1, 2.5e-7, 3e-7, 0, 1, 90.0, 5e-8, 90},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BoxTabFixture f;
        f.put(BoxTabFixture::own("pwatransformation"), c.view);
        f.put(BoxTabFixture::local("boxstartmodesel"), c.startMode);
        f.put(BoxTabFixture::local("boxwidthmodesel"), c.widthMode);
        placeCursors(f, c.first, c.second);
        f.put(BoxTabFixture::own("copyfromboxcursors"), int64_t{1});
        EXPECT_NEAR(f.device("boxcars/1/windowstart"), c.windowStart, 1e-9);
        EXPECT_NEAR(f.device("boxcars/1/windowsize"), c.windowSize, 1e-15);
        EXPECT_EQ(f.integer(BoxTabFixture::local("samplewindowwidth")), c.samples);
    }
}

// The button's value stays 1 after a press: the next press, with the cursors moved, copies again.
TEST(BoxTabTest, EveryPressOfACopyButtonCopiesTheCursorsOfThatMoment) {
    BoxTabFixture f;
    f.put(BoxTabFixture::local("boxwidthmodesel"), int64_t{0});
    f.put(BoxTabFixture::own("baseline/startmodesel"), int64_t{3});
    placeCursors(f, 10.0, 46.0);
    f.put(BoxTabFixture::own("copyfromboxcursors"), int64_t{1});
    f.put(BoxTabFixture::own("baseline/1/copyfromcursor"), int64_t{1});
    EXPECT_NEAR(f.device("boxcars/1/windowstart"), 10.0, 1e-9);
    EXPECT_NEAR(f.number(BoxTabFixture::local("phasewindowwidth")), 36.0, 1e-9);
    EXPECT_NEAR(f.device("boxcars/1/baseline/windowstart"), 10.0, 1e-9);

    placeCursors(f, 200.0, 290.0);
    f.put(BoxTabFixture::own("copyfromboxcursors"), int64_t{1});
    EXPECT_NEAR(f.device("boxcars/1/windowstart"), 200.0, 1e-9);
    EXPECT_NEAR(f.device("boxcars/1/windowsize"), 2.5e-7, 1e-15);
    placeCursors(f, 250.0, 300.0);
    f.put(BoxTabFixture::own("baseline/1/copyfromcursor"), int64_t{1});
    // As a time offset from the gate: 50 degrees after it.
    EXPECT_NEAR(f.number(BoxTabFixture::own("baseline/timewindowoffset")), 50.0 / 3.6e8, 1e-15);
    EXPECT_NEAR(f.device("boxcars/1/baseline/windowstart"), 250.0, 1e-9);
}

// A new oscillator frequency: a disabled boxcar keeps the gate of its source fields (the phase width here)
// and writes a new size; an enabled one keeps the instrument's gate and only the local forms follow.
TEST(BoxTabTest, AnEnabledBoxcarKeepsItsGateWhenTheFrequencyChanges) {
    for (const int64_t enabled : {0, 1}) {
        SCOPED_TRACE(enabled);
        BoxTabFixture f;
        f.put(BoxTabFixture::local("boxwidthmodesel"), int64_t{0});
        f.put(BoxTabFixture::local("phasewindowwidth"), 36.0);
        f.put(BoxTabFixture::box("windowstart"), 90.0);
        f.put(BoxTabFixture::box("enable"), enabled);
        f.put("/dev1234/oscs/0/freq", 2e6);
        EXPECT_NEAR(f.device("boxcars/1/windowstart"), 90.0, 1e-9);
        EXPECT_NEAR(f.number(BoxTabFixture::local("timewindowstart")), 90.0 / 7.2e8, 1e-15);
        EXPECT_NEAR(f.device("boxcars/1/windowsize"), enabled ? 1e-7 : 5e-8, 1e-15);
        EXPECT_NEAR(f.number(BoxTabFixture::local("phasewindowwidth")), enabled ? 72.0 : 36.0, 1e-9);
    }
}

// Before the oscillator's frequency is known the instrument's gate size still gives its samples, and no
// phase that would later write the size as 0.
TEST(BoxTabTest, AGateSizeWithoutAFrequencyShowsItsSamplesOnly) {
    BoxTabFixture f;
    f.put(BoxTabFixture::local("boxwidthmodesel"), int64_t{2});
    f.put("/dev1234/oscs/0/freq", 0.0);
    const double phaseBefore = f.number(BoxTabFixture::local("phasewindowwidth"));
    f.put(BoxTabFixture::box("windowsize"), 5e-7);
    EXPECT_EQ(f.integer(BoxTabFixture::local("samplewindowwidth")), 900);
    EXPECT_NEAR(f.number(BoxTabFixture::local("phasewindowwidth")), phaseBefore, 1e-9);
    EXPECT_NEAR(f.device("boxcars/1/windowsize"), 5e-7, 1e-15);
}

TEST(BoxTabTest, SingleRunsOneWaveAndEndsTheAcquisition) {
    BoxTabFixture f;
    f.put(BoxTabFixture::pwa("enable"), int64_t{0});
    ASSERT_FALSE(f.tab->isRunning());
    f.connection.subscribe(BoxTabFixture::pwa("single"));
    f.put(BoxTabFixture::own("single"), int64_t{1});
    // The simulator clears single and enable once it sent the wave; the tab follows.
    EXPECT_TRUE(f.awaits([&] { return f.integer(BoxTabFixture::own("single")) == 0; }));
    EXPECT_FALSE(f.tab->isRunning());
    EXPECT_EQ(f.integer(BoxTabFixture::own("run")), 0);
    EXPECT_GT(f.number(BoxTabFixture::own("pwawavefrequency")), 0.0);
    // Run then single: single wins, acquisition goes on.
    f.put(BoxTabFixture::own("run"), int64_t{1});
    EXPECT_TRUE(f.tab->isRunning());
    f.put(BoxTabFixture::own("single"), int64_t{1});
    EXPECT_EQ(f.integer(BoxTabFixture::own("run")), 0);
}

TEST(BoxTabTest, WidthSnapsToWholeHarmonicsAndRefusesNoWidth) {
    BoxTabFixture f;
    f.put(BoxTabFixture::own("pwawidthphase"), 100.0);
    EXPECT_EQ(f.integer(BoxTabFixture::pwa("harmonic")), 3);
    EXPECT_NEAR(f.number(BoxTabFixture::own("pwawidthphase")), 120.0, 1e-9);
    for (const double refused : {0.0, -20.0}) {
        SCOPED_TRACE(refused);
        f.put(BoxTabFixture::own("pwawidthphase"), refused);
        EXPECT_EQ(f.integer(BoxTabFixture::pwa("harmonic")), 3);
        EXPECT_NEAR(f.number(BoxTabFixture::own("pwawidthphase")), 120.0, 1e-9);
    }
}

TEST(BoxTabTest, WaveHeaderAndTheRangesItSets) {
    BoxTabFixture f;
    f.connection.setInt("/dev1234/sim/pulse/enable", 1);
    f.put("/dev1234/sigins/1/range", 0.3);
    f.put(BoxTabFixture::pwa("inputselect"), int64_t{1});
    EXPECT_TRUE(f.awaits([&] { return f.integer(BoxTabFixture::own("pwawavenofpoints")) == 1024; }));
    EXPECT_NEAR(f.number(BoxTabFixture::own("pwawavefrequency")), 1e6, 1e-6);
    // The input's range reaches the y axis with the next wave.
    EXPECT_TRUE(f.awaits([&] { return f.tab->getPwaPlot().getYLimit().pMax == 0.3; }));
    EXPECT_EQ(f.tab->getPwaPlot().getYLimit().pMin, -0.3);
    // The harmonic spectrum: up to half the bins, at least 2.
    f.put(BoxTabFixture::own("pwatransformation"), int64_t{3});
    EXPECT_EQ(f.text(BoxTabFixture::own("pwaacqtimelabel")), "Resolution (Hz)");
    EXPECT_EQ(f.tab->getPwaPlot().getXLimit().pMax, 31.0);
    for (const auto& [asked, kept] : {std::pair<int64_t, int64_t>{600, 512}, {1, 2}}) {
        SCOPED_TRACE(asked);
        f.put(BoxTabFixture::own("pwamaxfftharmonics"), asked);
        EXPECT_EQ(f.integer(BoxTabFixture::own("pwamaxfftharmonics")), kept);
    }
    // The time view of a 1 MHz wave: one microsecond, with the times of shift and width.
    f.put(BoxTabFixture::own("pwatransformation"), int64_t{1});
    EXPECT_NEAR(f.tab->getPwaPlot().getXLimit().pMax, 1e-6, 1e-18);
    EXPECT_NEAR(f.number(BoxTabFixture::own("pwawidthtime")), 1e-6, 1e-18);
    EXPECT_EQ(f.text(BoxTabFixture::own("pwastartlabel")), "Start Time (s)");
}

// The x pixels of the gate's middle rectangle, or none when the marker drew nothing.
std::vector<int> middleRect(const std::string& fragment) {
    std::smatch match;
    if (!std::regex_search(
            fragment, match,
            std::regex("<rect x=\"(-?\\d+)\" y=\"-?\\d+\" width=\"(\\d+)\"[^>]*class=\"hl-bar\""))) {
        return {};
    }
    return {std::stoi(match[1]), std::stoi(match[1]) + std::stoi(match[2])};
}

TEST(BoxTabTest, MarkersShowTheWindowsWhereThePwaShowsThem) {
    BoxTabFixture f;
    impl::SVGPlotOutPWA& plot = f.tab->getPwaPlot();
    SVGMarkerBoxCarGating& gate = *plot.getGatingMarker();
    SVGMarkerBoxCarBaseline& baseline = *plot.getBaselineMarker();
    EXPECT_EQ(gate.getId(), "t4box1p0mg");
    EXPECT_EQ(baseline.getId(), "t4box1p0mb");
    f.put(BoxTabFixture::local("boxwidthmodesel"), int64_t{0});
    f.put(BoxTabFixture::local("phasewindowwidth"), 36.0);
    f.put(BoxTabFixture::box("windowstart"), 10.0);
    f.put(BoxTabFixture::pwa("shift"), 20.0);
    const Limit& x = plot.getXLimit();
    const auto pixel = [&x](double degrees) {
        return static_cast<int>(
            std::floor(x.screenPosition + (degrees - x.pStart) * x.screenSize / (x.pEnd - x.pStart) + 0.5));
    };
    // A start below the shift is drawn one period later, where the PWA shows it.
    const std::string shown = FigureSession::render(gate);
    const std::vector<int> drawn = middleRect(shown);
    ASSERT_EQ(drawn.size(), 2u) << shown;
    EXPECT_NEAR(drawn[0], pixel(370.0), 1);
    EXPECT_NEAR(drawn[1], pixel(406.0), 1);
    EXPECT_NE(shown.find("Boxcar Gate"), std::string::npos);
    // The baseline shows only while it is on.
    EXPECT_TRUE(middleRect(FigureSession::render(baseline)).empty());
    f.put(BoxTabFixture::box("baseline/enable"), int64_t{1});
    EXPECT_FALSE(middleRect(FigureSession::render(baseline)).empty());
    // Spectra hide both; a time view without a frequency has no place for a wrapped window.
    for (const auto& [view, frequency] : {std::pair<int64_t, double>{2, 1e6}, {1, 0.0}}) {
        SCOPED_TRACE(view);
        f.put(BoxTabFixture::own("pwatransformation"), view);
        f.put(BoxTabFixture::own("frequency"), frequency);
        const std::string fragment = FigureSession::render(gate);
        EXPECT_NE(fragment.find("<g id=\"t4box1p0mggx\">"), std::string::npos) << fragment;
        EXPECT_TRUE(middleRect(fragment).empty()) << fragment;
    }
}

TEST(BoxTabTest, SettingsRoundTripTheTabsChoices) {
    BoxTabFixture f;
    f.put(BoxTabFixture::own("signal"), std::string("R"));
    f.put(BoxTabFixture::own("pwatransformation"), int64_t{1});
    f.put(BoxTabFixture::local("boxstartmodesel"), int64_t{1});
    f.put(BoxTabFixture::local("boxwidthmodesel"), int64_t{2});
    f.put(BoxTabFixture::local("ratemodesel"), int64_t{1});
    f.put(BoxTabFixture::own("showboxcarmarkers"), int64_t{0});
    boost::property_tree::ptree saved;
    f.tab->save(saved);
    EXPECT_EQ(saved.get<std::string>("figureName"), "BOX");
    EXPECT_EQ(saved.get<int64_t>("pwaTransformation"), 1);
    EXPECT_TRUE(saved.get_child_optional("plot"));

    f.put(BoxTabFixture::own("signal"), std::string("X"));
    f.put(BoxTabFixture::own("pwatransformation"), int64_t{0});
    f.put(BoxTabFixture::local("boxstartmodesel"), int64_t{0});
    f.put(BoxTabFixture::local("boxwidthmodesel"), int64_t{1});
    f.put(BoxTabFixture::local("ratemodesel"), int64_t{0});
    f.put(BoxTabFixture::own("showboxcarmarkers"), int64_t{1});
    f.tab->load(saved, 1);
    f.deliver(3);
    EXPECT_EQ(f.text(BoxTabFixture::own("signal")), "R");
    EXPECT_EQ(f.integer(BoxTabFixture::own("pwatransformation")), 1);
    EXPECT_EQ(f.text(BoxTabFixture::own("pwastartlabel")), "Start Time (s)");
    EXPECT_EQ(f.integer(BoxTabFixture::local("boxstartmodesel")), 1);
    EXPECT_EQ(f.integer(BoxTabFixture::local("boxwidthmodesel")), 2);
    EXPECT_EQ(f.integer(BoxTabFixture::local("ratemodesel")), 1);
    EXPECT_EQ(f.integer(BoxTabFixture::own("showboxcarmarkers")), 0);

    // An unreadable view keeps the one in force.
    boost::property_tree::ptree broken;
    broken.put("pwaTransformation", "abc");
    f.tab->load(broken, 1);
    f.deliver(3);
    EXPECT_EQ(f.integer(BoxTabFixture::own("pwatransformation")), 1);
}

}  // namespace
}  // namespace kelvor::test
