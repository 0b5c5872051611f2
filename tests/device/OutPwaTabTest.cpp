// The output PWA tab on a simulated JXR with the boxcar option: its views' ranges from the wave it
// receives, the harmonics of a square pulse train, and its settings.
#include "device/HTMLTabOutPWA.hpp"

#include "figure/PlotterFixture.hpp"
#include "figure/SVGPlotOutPWA.hpp"
#include "plot/SVGWaveBase.hpp"
#include "support/SimulatedDataServer.hpp"

#include <gtest/gtest.h>

#include <boost/property_tree/ptree.hpp>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace kelvor::test {
namespace {

struct OutPwaSimulatorLink {
    OutPwaSimulatorLink() { connection.connect(); }

    SimulatedDataServer server{{"--device", "JXRLI:BOX@dev1234"}};
    DAQConnection connection{"127.0.0.1", server.port(), QO_API_LEVEL_5};
};

// The tab of output PWA 0 ("t6outpwa0") on a square train at 1 kHz: 0.5 V for half of each period.
struct OutPwaTabFixture : OutPwaSimulatorLink, FigureSession {
    OutPwaTabFixture() : FigureSession("t6outpwa0", &connection, "dev1234") {
        connection.setDouble("/dev1234/oscs/0/freq", 1000.0);
        connection.setInt("/dev1234/sim/pulse/enable", 1);
        connection.setDouble("/dev1234/sim/pulse/duty", 0.5);
        connection.setDouble("/dev1234/sim/pulse/amplitude", 0.5);
        tab = std::make_shared<detail::HTMLTabOutPWA>("t6outpwa0", "string", "t6", session.context.page,
                                                      session.context.instrument);
        tab->registerId();
        tab->init();
        tab->resize(1000, 500);
        deliver(4);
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
    bool awaitWave() {
        for (int turn = 0; turn < 200; ++turn) {
            if (session.subscription.getDouble(own("wavefrequency")) > 0.0) {
                return true;
            }
            deliver(1);
        }
        return false;
    }
    // The plot's text export: x to y.
    std::map<double, double> exported() {
        std::ostringstream out;
        tab->getPwaPlot().getWaves().at(0)->exportData(out);
        std::map<double, double> points;
        std::istringstream lines(out.str());
        for (std::string line; std::getline(lines, line);) {
            const auto separator = line.find(';');
            if (!line.empty() && line[0] != '%' && separator != std::string::npos) {
                points[std::stod(line.substr(0, separator))] = std::stod(line.substr(separator + 1));
            }
        }
        return points;
    }

    static std::string own(const std::string& name) { return "/local/t6outpwa0/" + name; }

    // The lines of the connection's command log that set the node, from the call on.
    struct WriteLog {
        explicit WriteLog(DAQConnection& connection) { connection.logOn(0xFFFF, file.string()); }
        ~WriteLog() { std::filesystem::remove(file); }
        std::vector<std::string> writesOf(const std::string& node) const {
            std::ifstream log(file);
            std::vector<std::string> writes;
            for (std::string line; std::getline(log, line);) {
                if (line.find(node) != std::string::npos && line.find("set") != std::string::npos) {
                    writes.push_back(line);
                }
            }
            return writes;
        }
        const std::filesystem::path file = std::filesystem::temp_directory_path() /
                                           ("kelvor-outpwa-writes-" + std::to_string(getpid()) + ".txt");
    };

    std::shared_ptr<detail::HTMLTabOutPWA> tab;
};

TEST(OutPwaTabTest, TimeAndSpectrumViewsTakeTheirRangesFromTheWave) {
    OutPwaTabFixture f;
    f.put(OutPwaTabFixture::own("transformation"), int64_t{1});
    f.put("/dev1234/outputpwas/0/shift", 90.0);
    f.put(OutPwaTabFixture::own("run"), int64_t{1});
    ASSERT_TRUE(f.awaitWave());
    f.deliver(2);
    EXPECT_NEAR(f.tab->getPwaPlot().getXLimit().pMin, 0.00025, 1e-12);
    EXPECT_NEAR(f.tab->getPwaPlot().getXLimit().pMax, 0.00125, 1e-12);
    EXPECT_NEAR(f.session.subscription.getDouble(OutPwaTabFixture::own("widthtime")), 0.001, 1e-12);
    f.put(OutPwaTabFixture::own("transformation"), int64_t{2});
    EXPECT_EQ(f.session.subscription.getString(OutPwaTabFixture::own("acqtimelabel")), "Resolution (Hz)");
    EXPECT_NEAR(f.tab->getPwaPlot().getXLimit().pMax, 31000.0, 1e-6);
}

// A square wave has only odd harmonics, the n-th at 1/n of the first.
TEST(OutPwaTabTest, HarmonicViewOfASquareTrainShowsOddHarmonicsAtOneOverN) {
    OutPwaTabFixture f;
    f.put(OutPwaTabFixture::own("transformation"), int64_t{3});
    f.put(OutPwaTabFixture::own("run"), int64_t{1});
    ASSERT_TRUE(f.awaitWave());
    f.deliver(2);
    const std::map<double, double> harmonics = f.exported();
    ASSERT_TRUE(harmonics.contains(1.0) && harmonics.contains(9.0)) << harmonics.size();
    const double first = harmonics.at(1.0);
    EXPECT_NEAR(first, 2.0 * 0.5 / std::numbers::pi, 0.02 * first);
    for (const int n : {3, 5, 7, 9}) {
        SCOPED_TRACE(n);
        EXPECT_NEAR(harmonics.at(n) / first, 1.0 / n, 0.02 / n);
        EXPECT_LT(harmonics.at(n - 1) / first, 0.01);
    }
}

// The lamp the page shows beside the commensurability lights above 20, as the boxcar tab's does.
TEST(OutPwaTabTest, TheCommensurabilityLampLightsAboveTwentyAsTheBoxcarsDoes) {
    OutPwaTabFixture f;
    for (const auto& [commensurability, lit] : {std::pair{21, 1}, std::pair{20, 0}, std::pair{255, 1}, std::pair{0, 0}}) {
        SCOPED_TRACE(commensurability);
        f.put(OutPwaTabFixture::own("commensurability"), int64_t{commensurability});
        EXPECT_EQ(f.session.subscription.getInt(OutPwaTabFixture::own("commensurabilityled")), lit);
    }
}

// The unit's own news (a single that ended, another client's stop, the echo of a write) is followed without
// a write back: such a write comes back as news after the user's next entry and stops that run again.
TEST(OutPwaTabTest, TheUnitsOwnStopIsFollowedWithoutAWriteAndTheNextRunStays) {
    OutPwaTabFixture f;
    const std::string enable = "/dev1234/outputpwas/0/enable";
    f.put(OutPwaTabFixture::own("run"), int64_t{1});
    ASSERT_EQ(f.connection.getInt(enable), 1);
    const OutPwaTabFixture::WriteLog log(f.connection);
    const auto enableWrites = [&] { return log.writesOf(enable); };

    DAQConnection other{"127.0.0.1", f.server.port(), QO_API_LEVEL_5};
    other.connect();
    other.setInt(enable, 0);
    f.deliver(8);
    EXPECT_EQ(f.session.subscription.getInt(OutPwaTabFixture::own("run")), 0);
    EXPECT_TRUE(enableWrites().empty()) << enableWrites().front();

    f.put(OutPwaTabFixture::own("run"), int64_t{1});
    f.deliver(8);
    EXPECT_EQ(f.connection.getInt(enable), 1);
    EXPECT_EQ(f.session.subscription.getInt(OutPwaTabFixture::own("run")), 1);
    ASSERT_EQ(enableWrites().size(), 1u) << "the user's start only";
}

// Continuous pressed while the page still counts a single acquisition as running, that the unit has
// already ended (its echo on the way): the unit runs on, and so does the tab.
TEST(OutPwaTabTest, ContinuousRightAfterASingleEndedRunsTheUnit) {
    OutPwaTabFixture f;
    const std::string enable = "/dev1234/outputpwas/0/enable";
    const std::string unitSingle = "/dev1234/outputpwas/0/single";
    f.put(OutPwaTabFixture::own("run"), int64_t{1});
    f.put(OutPwaTabFixture::own("run"), int64_t{0});
    ASSERT_EQ(f.connection.getInt(enable), 0);
    // Told to the tab without a poll: it does not see what the unit does with its single acquisition,
    // which the simulated unit may end before the test asks.
    {
        const OutPwaTabFixture::WriteLog log(f.connection);
        f.session.subscription.set(OutPwaTabFixture::own("single"), int64_t{1});
        f.session.pass();
        ASSERT_EQ(log.writesOf(enable), std::vector<std::string>{"set " + enable + " 1"});
        ASSERT_EQ(log.writesOf(unitSingle), std::vector<std::string>{"set " + unitSingle + " 1"});
    }
    DAQConnection unit{"127.0.0.1", f.server.port(), QO_API_LEVEL_5};
    unit.connect();
    unit.setInt(unitSingle, 0);
    unit.setInt(enable, 0);
    f.session.subscription.set(OutPwaTabFixture::own("run"), int64_t{1});
    f.session.pass();

    f.deliver(8);
    EXPECT_EQ(f.connection.getInt(enable), 1);
    EXPECT_EQ(f.connection.getInt(unitSingle), 0);
    EXPECT_EQ(f.session.subscription.getInt(OutPwaTabFixture::own("run")), 1);
    EXPECT_EQ(f.session.subscription.getInt(OutPwaTabFixture::own("single")), 0);
}

// A width the page sends before the instrument's harmonic came in writes no harmonic: the harmonic the
// instrument holds then sets the width.
TEST(OutPwaTabTest, AWidthBeforeTheInstrumentsHarmonicWritesNothing) {
    struct EarlyWidth : OutPwaSimulatorLink, FigureSession {
        EarlyWidth() : FigureSession("t6outpwa0", &connection, "dev1234") {}
    } f;
    f.connection.setInt("/dev1234/outputpwas/0/harmonic", 1);
    auto tab = std::make_shared<detail::HTMLTabOutPWA>("t6outpwa0", "string", "t6", f.session.context.page,
                                                       f.session.context.instrument);
    tab->registerId();
    tab->init();
    f.session.subscription.set(OutPwaTabFixture::own("widthphase"), 100.0);
    f.session.pass();
    for (int turn = 0; turn < 6; ++turn) {
        f.connection.poll(0.02, 10, f.session.tree, 0, 1);
        f.session.pass();
    }
    EXPECT_EQ(f.connection.getInt("/dev1234/outputpwas/0/harmonic"), 1);
    EXPECT_DOUBLE_EQ(f.session.subscription.getDouble(OutPwaTabFixture::own("widthphase")), 360.0);
}

TEST(OutPwaTabTest, SettingsRoundTripSignalAndView) {
    OutPwaTabFixture f;
    f.put(OutPwaTabFixture::own("signal"), std::string("R"));
    f.put(OutPwaTabFixture::own("transformation"), int64_t{1});
    boost::property_tree::ptree saved;
    f.tab->save(saved);
    EXPECT_EQ(saved.get<std::string>("figureName"), "PWA");
    EXPECT_EQ(saved.get<int64_t>("transformation"), 1);
    f.put(OutPwaTabFixture::own("signal"), std::string("X"));
    f.put(OutPwaTabFixture::own("transformation"), int64_t{0});
    f.tab->load(saved, 1);
    f.deliver(3);
    EXPECT_EQ(f.session.subscription.getString(OutPwaTabFixture::own("signal")), "R");
    EXPECT_EQ(f.session.subscription.getString(OutPwaTabFixture::own("startlabel")), "Start Time (s)");
    EXPECT_EQ(f.tab->getPwaPlot().getSignals().at(0).pair.signal, "R");
}

}  // namespace
}  // namespace kelvor::test
