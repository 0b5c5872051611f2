#include "device/HTMLTabPll.hpp"

#include "figure/SVGPlotBode.hpp"

#include "figure/ZoomFFTFixture.hpp"
#include "module/DAQBwTc.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include <boost/property_tree/ptree.hpp>

namespace kelvor::test {
namespace {

// A JXR lock-in with its PID option, whose PLLs the simulator runs.
struct PllSimulatorLink {
    PllSimulatorLink() { connection.connect(); }

    SimulatedDataServer server{{"--device", "JXRLI:PID@dev1234"}};
    DAQConnection connection{"127.0.0.1", server.port(), QO_API_LEVEL_5};
};

// The tab of PLL 1 ("t3pll1"), its advisor a recording module.
struct PllTabFixture : PllSimulatorLink, FigureSession {
    PllTabFixture() : FigureSession("t3pll1", &connection, "dev1234", "", &modules) {
        tab = std::make_shared<detail::HTMLTabPll>("t3pll1", "string", "t3", session.context.page,
                                                   session.context.instrument);
        tab->registerId();
        tab->init();
        tab->resize(1200, 600);
        session.pass();
    }

    static std::string device(const std::string& name) { return "/dev1234/plls/1/" + name; }
    static std::string local(const std::string& name) { return "/local/t3pll1/1/" + name; }
    static std::string advisor(const std::string& name) { return "/module/t3pll11/pllAdvisor/" + name; }
    // A write of the page, with the instrument's answer delivered.
    template <class Value>
    void put(const std::string& path, Value value) {
        session.subscription.set(path, value);
        deliver(8);
    }
    void deliver(int turns) {
        for (int turn = 0; turn < turns; ++turn) {
            connection.poll(0.02, 10, session.tree, 0, 1);
            session.pass();
        }
    }
    double number(const std::string& path) { return session.subscription.getDouble(path); }
    int64_t integer(const std::string& path) { return session.subscription.getInt(path); }

    RecordingModules modules;
    std::shared_ptr<detail::HTMLTabPll> tab;
};

TEST(PllTabTest, TheAdvisorRunsUnderItsOwnPath) {
    PllTabFixture f;
    RecordingModule& module = *f.modules.made.at("/module/t3pll11/pllAdvisor");
    EXPECT_FALSE(module.stopped());
    EXPECT_EQ(module.runs, 1);
    // A page rebuilt in the session makes the advisor again under the same path.
    f.tab.reset();
    EXPECT_EQ(f.modules.released, std::vector<std::string>{"/module/t3pll11/pllAdvisor"});
}

TEST(PllTabTest, ToDeviceWritesTheTimeConstantOfTheAdvisedOrder) {
    PllTabFixture f;
    f.put(f.device("order"), int64_t{4});
    f.put(f.advisor("order"), int64_t{2});
    f.put(f.advisor("demodbw"), 250.0);
    f.put(f.advisor("p"), -0.5);
    f.put(f.advisor("rate"), 109863.28125);
    f.put(f.device("autocoeff"), int64_t{1});
    f.put(f.local("todevice"), int64_t{1});
    EXPECT_EQ(f.integer(f.device("order")), 2);
    // The instrument rounds the time constant to its codes (about 1 % here); order 4's would be a third
    // shorter.
    EXPECT_NEAR(f.number(f.device("timeconstant")), DemodulatorFilter(2).convertTcBw3dB(250.0), 1.5e-5);
    EXPECT_EQ(f.number(f.device("p")), -0.5);
    EXPECT_EQ(f.number(f.device("rate")), 109863.28125);
    EXPECT_EQ(f.integer(f.device("autocoeff")), 0);
    // A push button: ready for the next press.
    EXPECT_EQ(f.integer(f.local("todevice")), 0);
    EXPECT_NEAR(f.number(f.local("bwtc")), 250.0, 5.0);
}

// The simulator's shift reads 0: each press re-centres by it and leaves the button ready again.
TEST(PllTabTest, ZeroActsOnEveryPress) {
    PllTabFixture f;
    f.put(f.device("center"), 100000.0);
    for (const double expected : {100000.0, 100000.0}) {
        SCOPED_TRACE(expected);
        f.put(f.local("zero"), int64_t{1});
        EXPECT_EQ(f.number(f.device("center")), expected);
        EXPECT_EQ(f.integer(f.local("zero")), 0);
    }
}

// PLL 1 with the gains the advisor finds for 100 Hz at order 4 locks its oscillator to the resonance, lights
// its lamp (status bit 21) and follows the resonance when it moves.
TEST(PllTabTest, SimulatedLoopLocksAndTracks) {
    PllTabFixture f;
    f.put("/dev1234/plls/1/oscselect", int64_t{1});
    f.put(f.device("center"), 99980.0);
    f.put(f.device("rate"), 109863.28125);
    f.put(f.device("order"), int64_t{4});
    f.put(f.device("timeconstant"), DemodulatorFilter(4).convertTcBw3dB(194.631606));
    f.put(f.device("p"), -172.3550192240574 / 180.0);
    f.put(f.device("i"), 2.031882781532929e-05 / (-180.0 / 14062500.0));
    f.put(f.device("enable"), int64_t{1});
    const auto settled = [&f](double target) {
        // A bound on turns, not on time: a loaded machine delivers fewer samples per turn.
        for (int turn = 0; turn < 1000; ++turn) {
            f.deliver(1);
            if (std::abs(f.connection.getDouble("/dev1234/oscs/1/freq") - target) < 1.0 &&
                f.integer(f.local("locked")) != 0) {
                return true;
            }
        }
        return false;
    };
    EXPECT_TRUE(settled(100000.0)) << f.connection.getDouble("/dev1234/oscs/1/freq");
    f.connection.setDouble("/dev1234/sim/resonator/frequency", 100050.0);
    EXPECT_TRUE(settled(100050.0)) << f.connection.getDouble("/dev1234/oscs/1/freq");
}

// The x buttons of the plot pair are the tab's: a press, a wheel or a double click moves the frequency axes
// of the amplitude and the phase plot alike.
TEST(PllTabTest, TheXButtonsAndGesturesMoveBothPlotsAlike) {
    PllTabFixture f;
    std::vector<impl::SVGPlotBode*> plots;
    for (const auto& child : f.tab->getChildren()) {
        if (auto* bodePlot = dynamic_cast<impl::SVGPlotBode*>(child.get())) {
            plots.push_back(bodePlot);
        }
    }
    ASSERT_EQ(plots.size(), 2u);
    const auto window = [](impl::SVGPlotBode* bodePlot) {
        return std::pair{bodePlot->getXLimit().pStart, bodePlot->getXLimit().pEnd};
    };
    const auto full = window(plots[1]);
    f.put(f.local("zoominx"), int64_t{1});
    EXPECT_NE(window(plots[1]), full);
    EXPECT_EQ(window(plots[0]), window(plots[1]));
    EXPECT_EQ(f.integer(f.local("scalingx")), 1);
    f.tab->zoomPlot(5.0, 300.0);
    EXPECT_EQ(window(plots[0]), window(plots[1]));

    f.tab->onPlotDoubleClick();
    f.deliver(1);
    EXPECT_EQ(f.integer(f.local("scalingx")), 0);
    for (impl::SVGPlotBode* bodePlot : plots) {
        EXPECT_EQ(window(bodePlot), full);
    }
    f.put(f.local("mappingx"), int64_t{0});
    for (impl::SVGPlotBode* bodePlot : plots) {
        EXPECT_EQ(bodePlot->getXLimit().mapping, mappingLinear);
    }
}

TEST(PllTabTest, SettingsRoundTrip) {
    PllTabFixture f;
    f.put(f.local("manualcoeff"), int64_t{1});
    boost::property_tree::ptree saved;
    f.tab->save(saved);
    EXPECT_TRUE(saved.get<bool>("advancedMode"));
    EXPECT_TRUE(saved.get_child_optional("gainPlot"));
    EXPECT_TRUE(saved.get_child_optional("phasePlot"));
    f.put(f.local("manualcoeff"), int64_t{0});
    f.tab->load(saved, 5);
    f.session.pass();
    EXPECT_EQ(f.integer(f.local("manualcoeff")), 1);
    // Without the key the mode stays.
    f.tab->load(boost::property_tree::ptree(), 5);
    EXPECT_EQ(f.integer(f.local("manualcoeff")), 1);
}

}  // namespace
}  // namespace kelvor::test
