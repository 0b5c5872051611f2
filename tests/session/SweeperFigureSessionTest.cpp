#include "figure/HTMLFigureSweep.hpp"
#include "figure/SVGPlotSweep.hpp"
#include "model/Device.hpp"
#include "model/SignalProps.hpp"
#include "model/UIConfig.hpp"
#include "module/DAQBwTc.hpp"
#include "plot/SignalGroup.hpp"
#include "session/RootSessionFixture.hpp"
#include "support/CheckoutPaths.hpp"
#include "support/SimulatedDataServer.hpp"
#include "ui/HTMLPathSubscriptionImpl.hpp"

#include <boost/property_tree/ptree.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

namespace kelvor {
namespace {

using boost::property_tree::ptree;

// A sweeper figure "w1" of a session on the simulator's dev1001 (by default its lock-in amplifier), with its
// module in the session's container; what it writes reaches its callbacks through update passes.
struct SweeperSession {
    explicit SweeperSession(std::vector<std::string> simulatorArguments = {})
        : server(std::move(simulatorArguments)),
          session(server.port()),
          table(OptionalService<DAQConnection>(&session.connection), {},
                OptionalService<ModuleDirectory>(&session.modules)),
          context(session.standIns.bind(table, &session.connection)),
          props(test::sourceDir().string() + "/resources/qoSignalProps.xml"),
          config(session.properties) {
        session.connection.connect();
        session.device.detectFeatures(session.connection, "dev1001");
        config.loadDeviceConfig(session.device);
        session.standIns.rules.signalProps = OptionalService<SignalProps>(&props);
        session.standIns.rules.uiConfig = OptionalService<UIConfig>(&config);
        figure = std::make_shared<impl::HTMLFigureSweep>("w1", "string", "t1", context.page, context.instrument);
        figure->registerId();
        figure->init();
        passes();
    }
    ~SweeperSession() { figure->getModule().stop(); }

    void passes(int count = 6) {
        for (int i = 0; i < count; ++i) {
            std::vector<std::string> changed;
            session.modules.find("/module/w1/sweep")->read(changed);
            table.update(session.pollTree);
        }
    }
    template <class Value>
    void write(const std::string& path, Value value) {
        table.set(path, value);
        passes();
    }
    double number(const std::string& path) { return table.getDouble(path); }
    int64_t integer(const std::string& path) { return table.getInt(path); }
    std::string text(const std::string& path) { return table.getString(path); }

    test::SimulatedDataServer server;
    test::RootSession session;
    HTMLPathSubscriptionImpl table;
    SessionContext context;
    SignalProps props;
    UIConfig config;
    std::shared_ptr<impl::HTMLFigureSweep> figure;
};

constexpr const char* m = "/module/w1/sweep";

TEST(SweeperFigureSession, InitWritesTheDeviceAndLogMappingAndAppliesThePresets) {
    SweeperSession s;
    EXPECT_EQ(s.integer(std::string(m) + "/xmapping"), 1);
    EXPECT_EQ(s.text("/local/w1/signalselect"), "/module/w1/sweep/dev1001/demods/0/sample.R");
    // A page without a history list or plot math: the figure goes on without them.
    EXPECT_NO_THROW(s.figure->onChildrenConstructed());
    EXPECT_FALSE(s.figure->getHistoryList());
    EXPECT_FALSE(s.figure->getPlotMath());
    s.write("/local/w1/precision", int64_t{0});
    s.write("/local/w1/application", int64_t{3});
    EXPECT_DOUBLE_EQ(s.number(std::string(m) + "/settling/inaccuracy"), 0.01);
    EXPECT_EQ(s.integer(std::string(m) + "/order"), 8);
    EXPECT_EQ(s.text("/local/w1/applicationinfo").substr(0, 25), "Narrow band frequency res");
}

// The display follows the module's bandwidth in the chosen unit; a change of the unit rescales the display
// and leaves the module as it is, for every filter order.
TEST(SweeperFigureSession, BandwidthDisplayConvertsForEveryOrderAndNeverRewritesTheModule) {
    SweeperSession s;
    s.write("/local/w1/filtermode", int64_t{1});
    s.write("/local/w1/bandwidthmode", int64_t{1});
    for (int64_t order = 1; order <= 8; ++order) {
        SCOPED_TRACE(order);
        s.write(std::string(m) + "/order", order);
        s.write(std::string(m) + "/bandwidth", 100.0);
        const DemodulatorFilter filter(order);
        s.write("/local/w1/tcbw", int64_t{0});
        EXPECT_NEAR(s.number("/local/w1/bandwidth"), filter.convertTcNEBW(100.0), 1e-12);
        EXPECT_EQ(s.text("/local/w1/tcbwunit"), "s");
        s.write("/local/w1/tcbw", int64_t{2});
        EXPECT_NEAR(s.number("/local/w1/bandwidth"), 100.0 * filter.factor3dB() / filter.factorNEBW(), 1e-9);
        EXPECT_EQ(s.text("/local/w1/tcbwunit"), "Hz");
        EXPECT_NEAR(s.number(std::string(m) + "/bandwidth"), 100.0, 1e-9);
        // An edit of the display in 3 dB bandwidth reaches the module as noise-equivalent bandwidth.
        s.write("/local/w1/bandwidth", 50.0);
        EXPECT_NEAR(s.number(std::string(m) + "/bandwidth"), filter.bw3dBToNEBW(50.0), 1e-9);
        s.write("/local/w1/tcbw", int64_t{1});
        EXPECT_NEAR(s.number("/local/w1/bandwidth"), filter.bw3dBToNEBW(50.0), 1e-9);
    }
}

// The dual view shows one shortcuts panel, beside its upper plot; the lower plot keeps the panel's room free
// as the panel comes and goes, so that the two plot areas line up.
TEST(SweeperFigureSession, TheDualViewShowsOneShortcutsPanelAndItsPlotAreasLineUp) {
    SweeperSession s;
    s.write("/local/w1/dualplot", int64_t{1});
    const auto panelActive = [&](std::size_t plotIndex) {
        impl::SVGPlotSweep& plot = s.figure->getPlot(plotIndex);
        for (const auto& child : plot.getChildren()) {
            if (child->getId() == plot.getId() + "s0") {
                return !child->isInactive();
            }
        }
        return false;
    };
    EXPECT_TRUE(panelActive(0));
    EXPECT_TRUE(panelActive(1));
    EXPECT_FALSE(panelActive(2));
    int32_t widthWithout = 0;
    // Wide enough that the plots keep their room beside the panel: over a narrower plot it lies on top.
    int32_t width = 1900;
    for (const bool shown : {false, true, false}) {
        SCOPED_TRACE(shown);
        s.session.display.plotShortcuts = shown;
        s.figure->resize(++width, 600);
        const Limit& upper = s.figure->getPlot(1).getXLimit();
        const Limit& lower = s.figure->getPlot(2).getXLimit();
        EXPECT_EQ(lower.screenPosition, upper.screenPosition);
        EXPECT_EQ(lower.screenSize, upper.screenSize);
        if (!shown) {
            widthWithout = upper.screenSize;
            // From x = 104, one pixel short of the other plots' right margin of 5.
            EXPECT_EQ(upper.screenSize, s.figure->getPlot(1).width - 104 - 1 - 5);
        } else {
            EXPECT_LT(upper.screenSize, widthWithout);
        }
    }
}

TEST(SweeperFigureSession, SettingsRoundTripAndOlderFormatsLoad) {
    SweeperSession s;
    s.write(std::string(m) + "/start", 50e3);
    s.write(std::string(m) + "/stop", 150e3);
    s.write(std::string(m) + "/samplecount", int64_t{100});
    s.write("/local/w1/filtermode", int64_t{1});
    s.write(std::string(m) + "/order", int64_t{3});
    s.write(std::string(m) + "/bandwidth", 20.0);
    s.write("/local/w1/tcbw", int64_t{0});
    s.write("/local/w1/dualplot", int64_t{1});
    ptree saved;
    s.figure->save(saved);
    EXPECT_EQ(saved.get<std::string>("gridnode"), "oscs/0/freq");
    EXPECT_EQ(saved.get<int64_t>("tcBwSelect"), 0);
    EXPECT_TRUE(saved.get_child_optional("dualPhasePlot"));

    SweeperSession other;
    other.figure->load(saved, 5);
    other.passes();
    EXPECT_DOUBLE_EQ(other.number(std::string(m) + "/start"), 50e3);
    EXPECT_DOUBLE_EQ(other.number(std::string(m) + "/stop"), 150e3);
    EXPECT_EQ(other.integer(std::string(m) + "/samplecount"), 100);
    EXPECT_EQ(other.integer(std::string(m) + "/order"), 3);
    EXPECT_TRUE(other.figure->getPlot(0).isHidden());
    // The loaded application does not overwrite the loaded filter: the bandwidth stays, shown as a time constant.
    EXPECT_NEAR(other.number(std::string(m) + "/bandwidth"), 20.0, 1e-9);
    EXPECT_NEAR(other.number("/local/w1/bandwidth"), DemodulatorFilter(3).convertTcNEBW(20.0), 1e-12);

    // A file of before 14.08 gives the settling time constants as a count; format 4 names spectral density
    // "normalize"; without "tcBwSelect" the display shows the noise-equivalent bandwidth of the module's value.
    ptree old;
    old.put("settlingTc", 15);
    old.put("normalize", 1);
    old.put("bandwidth", 30.0);
    old.put("gridnode", "oscs/0/freq");
    old.put("spectralDensity", false);
    other.figure->load(old, 4);
    other.passes();
    EXPECT_DOUBLE_EQ(other.number(std::string(m) + "/settling/inaccuracy"), 1e-4);
    EXPECT_EQ(other.integer("/local/w1/spectraldensity"), 1);
    EXPECT_EQ(other.integer("/local/w1/tcbw"), 1);
    EXPECT_NEAR(other.number(std::string(m) + "/bandwidth"), 30.0, 1e-9);
    EXPECT_NEAR(other.number("/local/w1/bandwidth"), 30.0, 1e-9);
    ptree eight;
    eight.put("settlingTc", 8);
    other.figure->load(eight, 5);
    other.passes();
    EXPECT_NEAR(other.number(std::string(m) + "/settling/inaccuracy"), std::exp(-8.0), 1e-15);

    // A loaded signal list loses its display suffixes.
    other.write("/local/w1/signalselect", std::string("a.RRms,a.X"));
    other.figure->load(ptree(), 5);
    other.passes();
    EXPECT_EQ(other.text("/local/w1/signalselect"), "a.R,a.X");
}

// An impedance analyser's default selection holds a demodulator and an impedance signal: each has a group of
// its own, typed by its unit, so that each shows on an axis of its own.
TEST(SweeperFigureSession, TheImpedanceAnalysersDefaultSignalsShowInAGroupEach) {
    SweeperSession s({"--device", "RQIA@dev1001"});
    EXPECT_EQ(s.text("/local/w1/signalselect"),
              "/module/w1/sweep/dev1001/demods/0/sample.R,/module/w1/sweep/dev1001/imps/0/sample.AbsZ");
    const auto& groups = s.figure->getPlot(0).getGroups();
    ASSERT_TRUE(groups);
    ASSERT_EQ(groups->size(), 2u);
    const SignalGroup& demod = groups->at(0);
    const SignalGroup& impedance = groups->at(1);
    ASSERT_EQ(demod.getSignals().size(), 1u);
    ASSERT_EQ(impedance.getSignals().size(), 1u);
    EXPECT_EQ(demod.getSignals().begin()->pair.signal, "R");
    EXPECT_EQ(impedance.getSignals().begin()->pair.signal, "AbsZ");
    EXPECT_EQ(impedance.getType(), "Ohm");
    EXPECT_EQ(impedance.getName(), "Impedance (Ohm)");
    EXPECT_NE(demod.getType(), impedance.getType());
}

}  // namespace
}  // namespace kelvor
