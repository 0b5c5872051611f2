// The Scope tab as the page gets it: the shipped template with its figure on each family the simulator
// serves, its first update and the updates of a run, time and frequency display, read by an XML reader as
// strict as the page's; the shots reach the waves.
#include "ScopeFigureFixture.hpp"
#include "ui/ControlTestSupport.hpp"
#include "ui/HTMLTab.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace kelvor::test {
namespace {

// The Scope tab "t1", shown, on the simulator's dev1234; its page "t1p1" holds the figure "t1p1cfscope".
struct ScopeTabFixture : ScopeSimulator, FigureSession {
    explicit ScopeTabFixture(const std::string& type)
        : ScopeSimulator(type), FigureSession("t1p1cfscope", &connection, "dev1234") {
        impl::registerScopeFigureClass();
        tab = std::make_shared<HTMLTab>("t1", "tab", "c0p0", session.context, "tab-scope.html");
        tab->registerId();
        tab->init();
        tab->resize(1200, 700);
        tab->show(true);
        session.runQueue();
    }

    // One update: the data server's answers, a pass, and what the page gets.
    std::string update() {
        connection.poll(0.02, 10, session.tree, 0, 1);
        session.pass();
        return render(*tab);
    }

    void setByPage(const std::string& path, int64_t value) { session.subscription.set(path, value); }

    std::shared_ptr<HTMLTab> tab;
};

// The x values of a wave's export, one per point line (the header lines begin with "%").
std::vector<double> exportedX(const std::string& text) {
    std::vector<double> x;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.empty() && line[0] != '%') {
            x.push_back(std::stod(line));
        }
    }
    return x;
}

TEST(ScopeTabTest, FirstUpdateAndRunningUpdatesReadAsXml) {
    for (const char* type : {"JXRLI:DIG", "RQLI", "KX2LI"}) {
        SCOPED_TRACE(type);
        ScopeTabFixture f(type);
        const std::string first = f.update();
        ASSERT_NE(first.find("<g id=\"t1p1cfscopep0"), std::string::npos) << "the first update holds the plot";
        ASSERT_EQ(xmlReadError(first), "");

        const std::string figure = "/local/t1p1cfscope/";
        f.setByPage("/dev1234/scopes/0/trigenable", 1);
        f.setByPage(figure + "run", 1);
        bool levelDrawn = false;
        for (int64_t mode : {0, 1}) {
            SCOPED_TRACE(mode == 0 ? "time" : "frequency");
            f.setByPage(figure + "scopemode", mode);
            for (int turn = 0; turn < 10; ++turn) {
                const std::string update = f.update();
                ASSERT_EQ(xmlReadError(update), "") << "update " << turn;
                levelDrawn = levelDrawn || update.find("class=\"hl-bar\"") != std::string::npos;
            }
        }
        EXPECT_TRUE(levelDrawn) << "the trigger level's band is among what was read";
        // The shots reached the first channel's wave: its export holds the spectrum's points.
        const auto& scope = dynamic_cast<impl::HTMLFigureScope&>(*f.session.ids.get("t1p1cfscope"));
        std::ostringstream exported;
        scope.getScopePlot().getWaves().front()->exportData(exported);
        const std::string points = exported.str();
        EXPECT_GT(std::count(points.begin(), points.end(), '\n'), 100) << points;
    }
}

// While the scope runs, a shot sends its waves' images and readouts, never the plot again: the buttons
// and their open menus stay as they are on the page.
TEST(ScopeTabTest, ARunningScopeSendsItsShotsWithoutThePlotsButtons) {
    ScopeTabFixture f("JXRLI:DIG");
    f.update();
    f.setByPage("/local/t1p1cfscope/run", 1);
    for (int turn = 0; turn < 5; ++turn) {
        f.update();
    }
    int withImage = 0;
    for (int turn = 0; turn < 40; ++turn) {
        const std::string update = f.update();
        if (update.find("t1p1cfscopep0") == std::string::npos) {
            continue;
        }
        ++withImage;
        EXPECT_EQ(update.find("dropdown-menu"), std::string::npos) << "update " << turn << ": " << update.substr(0, 600);
    }
    EXPECT_GT(withImage, 3) << "the shots reached the page";
}

// The selects the figure fills: the scope's channels to add and the hysteresis in the trigger's unit; the
// second channel's controls locked without the digitizer option; the hysteresis and hold-off fields of the
// chosen mode only.
TEST(ScopeTabTest, FigureFillsItsSelectsAndLocksWhatTheInstrumentLacks) {
    ScopeTabFixture f("JXRLI");
    std::string page = f.update();
    for (int turn = 0; turn < 3; ++turn) {
        page += f.update();
    }
    const auto has = [&page](const std::string& pattern) { return std::regex_search(page, std::regex(pattern)); };
    EXPECT_TRUE(has(R"(t1p1cfscopechannelselect[^<]*"0":\{"label":"1")")) << page.substr(0, 4000);
    EXPECT_TRUE(has(R"(t1p1cfscopechannelselect[^<]*"1":\{"label":"2")"));
    EXPECT_TRUE(has(R"(t1p1cfscopetrighysteresismode[^<]*Hysteresis&#160;\(V\))"));
    EXPECT_TRUE(has(R"(t1p1cfscopetrighysteresismode[^<]*Hysteresis&#160;\(%\))"));
    for (const char* locked : {"display1", "input1", "bwlimit1", "triggateenable", "segmentsenable"}) {
        SCOPED_TRACE(locked);
        EXPECT_TRUE(has(std::string("t1p1cfscope") + locked + R"([^<]*readonly)"));
    }
}

// Every shot length reaches the wave, those that fit one frame of the data server too (the client hands
// them on as single-frame shots), each with its own samples (the export holds those in view: the trigger
// point may move one out at either end) and its sample interval of 2^time clock periods.
TEST(ScopeTabTest, ShotsOfEveryLengthAndTimeBaseReachTheWave) {
    struct Case {
        int64_t length;
        int64_t time;
    };
    const std::vector<Case> cases = {{2048, 2}, {1024, 0}, {4096, 1}, {16384, 0}};
    ScopeFigureFixture f("JXRLI:DIG");
    const std::string scope = "/dev1234/scopes/0/";
    f.set("/local/t1scope/run", int64_t{1});
    for (const Case& c : cases) {
        SCOPED_TRACE("length " + std::to_string(c.length) + ", time " + std::to_string(c.time));
        f.set(scope + "length", c.length);
        f.set(scope + "time", c.time);
        const double dt = std::ldexp(1.0, static_cast<int>(c.time)) / 60e6;
        const auto whole = [&](const std::vector<double>& x) {
            return x.size() + 2 >= static_cast<std::size_t>(c.length) && x.size() <= static_cast<std::size_t>(c.length) &&
                   std::fabs(x[1] - x[0] - dt) < 1e-3 * dt;
        };
        std::vector<double> x;
        // Shots of the old setting may still come; a bounded number of turns until the new one is shown.
        for (int turn = 0; turn < 200; ++turn) {
            f.passes(1);
            std::ostringstream exported;
            f.plot().getWaves().front()->exportData(exported);
            x = exportedX(exported.str());
            if (x.size() >= 2 && whole(x)) {
                break;
            }
        }
        ASSERT_GE(x.size(), 2u);
        EXPECT_TRUE(whole(x)) << x.size() << " points " << x[1] - x[0] << " s apart";
    }
}

// The points of a wave's export, x and y.
std::vector<std::pair<double, double>> exportedPoints(const std::string& text) {
    std::vector<std::pair<double, double>> points;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.empty() || line[0] == '%') {
            continue;
        }
        const std::size_t delimiter = line.find(';');
        points.emplace_back(std::stod(line), std::stod(line.substr(delimiter + 1)));
    }
    return points;
}

// The simulator's square wave on trigger input 1, recorded by channel 1 and triggering on its rising edge:
// every shot, of one frame or of several, comes whole, and its trigger sample (the first high one) lies
// at 0 s with the last low one a sample before.
TEST(ScopeTabTest, TheTriggerSampleLiesAtZeroInShotsOfEveryLength) {
    ScopeFigureFixture f("JXRLI:DIG");
    const std::string scope = "/dev1234/scopes/0/";
    const int64_t time = 2;
    const double dt = std::ldexp(1.0, static_cast<int>(time)) / 60e6;
    f.connection.setDouble("/dev1234/triggers/in/0/sim/frequency", 1.0 / (64 * dt));
    f.set(scope + "time", time);
    f.set(scope + "channel", int64_t{1});
    f.set(scope + "channels/0/inputselect", int64_t{2});
    f.set(scope + "trigchannel", int64_t{2});
    f.set(scope + "triglevel", 0.5);
    f.set(scope + "trigrising", int64_t{1});
    f.set(scope + "trigenable", int64_t{1});
    f.set("/local/t1scope/run", int64_t{1});
    for (const int64_t length : {int64_t{1000}, int64_t{2048}, int64_t{4096}}) {
        const int64_t pre = length / 4 + 3;
        SCOPED_TRACE("length " + std::to_string(length) + ", " + std::to_string(pre) + " before the trigger");
        f.set(scope + "length", length);
        f.set(scope + "trigpredelay", pre);
        std::vector<std::pair<double, double>> points;
        // Shots of the old setting may still come; a bounded number of turns until the new one is shown.
        for (int turn = 0; turn < 300; ++turn) {
            f.passes(1);
            std::ostringstream exported;
            f.plot().getWaves().front()->exportData(exported);
            points = exportedPoints(exported.str());
            if (points.size() == static_cast<std::size_t>(length) && std::fabs(points.front().first + pre * dt) < 1e-3 * dt) {
                break;
            }
        }
        ASSERT_EQ(points.size(), static_cast<std::size_t>(length)) << "every sample";
        const auto at = static_cast<std::size_t>(pre);
        EXPECT_NEAR(points[at].first, 0.0, 1e-3 * dt);
        EXPECT_GT(points[at].second, 0.9) << "the trigger sample is high";
        EXPECT_LT(points[at - 1].second, 0.1) << "the sample before it is low";
    }
}

// Two channels export one after the other, each under its own header.
TEST(ScopeTabTest, EachChannelExportsUnderItsOwnHeader) {
    ScopeFigureFixture f("JXRLI:DIG");
    f.set("/dev1234/scopes/0/channel", int64_t{3});
    f.set("/local/t1scope/run", int64_t{1});
    std::string text;
    for (int turn = 0; turn < 300; ++turn) {
        f.passes(1);
        std::ostringstream out;
        f.plot().writeExportHeader(out);
        text = out.str();
        if (exportedPoints(text).size() == 2 * 2048) {
            break;
        }
    }
    ASSERT_EQ(exportedPoints(text).size(), 2u * 2048);
    const std::size_t first = text.find("% Scope Channel 1\r\n% Time (s); Channel 1 (V)\r\n");
    const std::size_t second = text.find("% Scope Channel 2\r\n% Time (s); Channel 2 (V)\r\n");
    ASSERT_NE(first, std::string::npos) << text.substr(0, 200);
    ASSERT_NE(second, std::string::npos);
    EXPECT_EQ(exportedPoints(text.substr(first, second - first)).size(), 2048u) << "channel 1's points before channel 2's header";
}

}  // namespace
}  // namespace kelvor::test
