// The PID tab on the device page's path table: how it shows and writes the gains in either form, what it
// copies between the instrument and its advisor, and how its plot and selects follow the user's choices.
#include "PresetPageFixture.hpp"
#include "base/LogCapture.hpp"
#include "device/HTMLTabPid.hpp"
#include "device/PidCoefficients.hpp"
#include "figure/ZoomFFTFixture.hpp"
#include "plot/SVGPlotBase.hpp"
#include "ui/HTMLObjectSelect.hpp"
#include "ui/ResponseChunk.hpp"

#include <gtest/gtest.h>

#include <boost/property_tree/ptree.hpp>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <sstream>
#include <string>

namespace kelvor::test {
namespace {

TEST(PidCoefficientsTest, BothFormsConvertBothWays) {
    struct Case {
        const char* name;
        bool timeConstantForm;
        detail::PidGains stored;
        detail::PidShownGains shown;
    };
    const double bandwidth = 1.0 / (2.0 * std::numbers::pi * 0.001);
    for (const Case& c : {Case{"plain", false, {2.0, 4.0, 0.5, 0.001}, {2.0, 4.0, 0.5, bandwidth}},
                          Case{"time constants", true, {2.0, 4.0, 0.5, 0.001}, {2.0, 0.5, 0.25, 0.001}},
                          Case{"no D limit", false, {2.0, 4.0, 0.0, 0.0}, {2.0, 4.0, 0.0, 0.0}},
                          Case{"Ti 0.25 is I 8", true, {2.0, 8.0, 0.0, 0.0}, {2.0, 0.25, 0.0, 0.0}}}) {
        SCOPED_TRACE(c.name);
        const detail::PidShownGains shown = detail::showPidGains(c.stored, c.timeConstantForm);
        EXPECT_DOUBLE_EQ(shown.p, c.shown.p);
        EXPECT_DOUBLE_EQ(shown.i, c.shown.i);
        EXPECT_DOUBLE_EQ(shown.d, c.shown.d);
        EXPECT_DOUBLE_EQ(shown.dLimit, c.shown.dLimit);
        const auto stored = detail::storePidGains(c.shown, c.timeConstantForm);
        ASSERT_TRUE(stored);
        EXPECT_DOUBLE_EQ(stored->p, c.stored.p);
        EXPECT_DOUBLE_EQ(stored->i, c.stored.i);
        EXPECT_DOUBLE_EQ(stored->d, c.stored.d);
        EXPECT_DOUBLE_EQ(stored->dLimitTimeConstant, c.stored.dLimitTimeConstant);
    }
    // No gains have a zero P or Ti in time-constant form; in plain form zeros are gains like others.
    EXPECT_FALSE(detail::storePidGains({0.0, 0.5, 0.0, 0.0}, true));
    EXPECT_FALSE(detail::storePidGains({2.0, 0.0, 0.0, 0.0}, true));
    EXPECT_TRUE(detail::storePidGains({0.0, 0.0, 0.0, 0.0}, false));
    // A zero I in time-constant form is shown as it divides, not refused.
    EXPECT_TRUE(std::isinf(detail::showPidGains({2.0, 0.0, 0.0, 0.0}, true).i));
}

// The channels a PID's input and output kinds offer, as the shipped configuration words them.
const std::string kPidChannelRanges =
    R"(<range data-qoconfig="pid-inputsignal-channel-select"><option feature="demods">0</option>)"
    R"(<option feature="auxins">4</option></range>)"
    R"(<range data-qoconfig="pid-outputsignal-channel-select"><option feature="oscs">2</option>)"
    R"(<option feature="auxouts">3</option></range>)";

// The tab "t2pid1" of PID 1, with the page's input channel select (no output channel select) and a
// recording advisor.
struct PidPage : ConfiguredPage {
    explicit PidPage(const std::string& deviceType = "JXRLI")
        : ConfiguredPage(kPidChannelRanges,
                         readingsOf(deviceType, "PID",
                                    joined({units("demods", 4), units("pids", 2), units("oscs", 2),
                                            units("auxouts", 4)}))) {
        table.modules = &modules;
        inputSelect = std::make_shared<HTMLObjectSelect>("t2pid1inputchannel", "int", "t2pid1", context.page,
                                                         context.instrument, ConfigRule{},
                                                         std::vector<std::string>{node("inputchannel")});
        inputSelect->registerId();
        tab = std::make_shared<detail::HTMLTabPid>("t2pid1", "", "t2", context.page, context.instrument);
        tab->init();
        table.settle();
        table.writes.clear();
    }
    static std::string node(const std::string& name) { return "/dev1234/pids/1/" + name; }
    static std::string local(const std::string& name) { return "/local/pids/1/" + name; }
    static std::string panel(const std::string& name) { return "/local/t2pid1/1/" + name; }
    static std::string module(const std::string& name) { return "/module/t2pid11/pidAdvisor/" + name; }
    double number(const std::string& path) { return table.getDouble(path); }
    bool readOnly(const std::string& path) { return table.entryOf(path).readOnly; }
    bool hidden(const std::string& path) { return table.entryOf(path).hidden; }
    void reportGains(const std::string& root, double p, double i, double d, double limit) {
        table.instrumentSettled(root + "p", p);
        table.instrumentSettled(root + "i", i);
        table.instrumentSettled(root + "d", d);
        table.instrumentSettled(root + "dlimittimeconstant", limit);
    }
    RecordingModule& advisor() { return *modules.made.at("/module/t2pid11/pidAdvisor"); }
    SVGPlotBase& plot() { return *tab->getPlot(); }

    RecordingModules modules;
    std::shared_ptr<HTMLObjectSelect> inputSelect;
    std::shared_ptr<detail::HTMLTabPid> tab;
};

TEST(PidTabTest, TheAdvisorRunsForThisPidOfTheInstrument) {
    PidPage page;
    RecordingModule& advisor = page.advisor();
    EXPECT_FALSE(advisor.stopped());
    EXPECT_EQ(advisor.runs, 1);
    EXPECT_EQ(advisor.texts.at(page.module("device")), "dev1234");
    EXPECT_EQ(advisor.numbers.at(page.module("index")), 1.0);
    EXPECT_TRUE(page.table.writes.empty()) << "opening the tab writes nothing: " << page.table.writes.front().path;
    // A page rebuilt in the session makes the advisor again under the same path.
    page.tab.reset();
    EXPECT_EQ(page.modules.released, std::vector<std::string>{"/module/t2pid11/pidAdvisor"});
}

TEST(PidTabTest, BothPanelsShowTheGainsInTheChosenForm) {
    PidPage page;
    page.reportGains(page.node(""), 2.0, 4.0, 0.5, 0.001);
    page.reportGains(page.module("pid/"), 1.0, 10.0, 0.0, 0.0);
    EXPECT_EQ(page.number(page.local("i")), 4.0);
    EXPECT_NEAR(page.number(page.local("dlimittimeconstant")), 159.15494309189535, 1e-9);
    EXPECT_EQ(page.table.getString(page.local("dlimittimeconstantlabel")), "D Limit BW 3&#8201;dB ");

    page.table.browserSettled(page.local("tc"), int64_t{1});
    for (const auto& [path, shown] : {std::pair{page.local("p"), 2.0}, std::pair{page.local("i"), 0.5},
                                      std::pair{page.local("d"), 0.25},
                                      std::pair{page.local("dlimittimeconstant"), 0.001},
                                      std::pair{page.panel("pidAdvisor/i"), 0.1}}) {
        SCOPED_TRACE(path);
        EXPECT_DOUBLE_EQ(page.number(path), shown);
    }
    EXPECT_EQ(page.table.getString(page.local("dlimittimeconstantlabel")), "D Limit TC ");
    // The re-expressed view reads back as the same gains: nothing goes to the instrument.
    EXPECT_TRUE(page.table.writesTo(page.node("")).empty()) << page.table.writesTo(page.node("")).front().path;
}

TEST(PidTabTest, EditsInEitherFormReachTheInstrumentAsGains) {
    struct Case {
        const char* name;
        bool timeConstantForm;
        const char* field;
        double entered;
        double stored;
    };
    for (const Case& c : {Case{"Ti", true, "i", 0.25, 8.0}, Case{"Td", true, "d", 0.25, 0.5},
                          Case{"D limit time constant", true, "dlimittimeconstant", 1e-3, 1e-3},
                          Case{"D limit bandwidth", false, "dlimittimeconstant", 1000.0, 1.0 / (2000.0 * std::numbers::pi)},
                          Case{"no D limit", false, "dlimittimeconstant", 0.0, 0.0}}) {
        SCOPED_TRACE(c.name);
        PidPage page;
        page.reportGains(page.node(""), 2.0, 4.0, 0.0, 0.5);
        page.reportGains(page.module("pid/"), 1.0, 1.0, 0.0, 0.0);
        page.table.browserSettled(page.local("tc"), int64_t{c.timeConstantForm});
        page.table.browserSettled(page.local(c.field), c.entered);
        EXPECT_DOUBLE_EQ(page.number(page.node(c.field)), c.stored);
        EXPECT_EQ(page.number(page.node("p")), 2.0) << "the other gains stay";
    }
}

TEST(PidTabTest, AZeroPOrTiInTimeConstantFormTurnsTheFormOffAndWritesNothing) {
    for (const bool advisorPanel : {false, true}) {
        SCOPED_TRACE(advisorPanel ? "advisor" : "instrument");
        PidPage page;
        page.reportGains(page.node(""), 2.0, 4.0, 0.0, 0.0);
        page.reportGains(page.module("pid/"), 2.0, 4.0, 0.0, 0.0);
        page.table.browserSettled(page.local("tc"), int64_t{1});
        page.table.writes.clear();
        const LogCapture log(logging::warning);
        page.table.browserSettled(advisorPanel ? page.panel("pidAdvisor/p") : page.local("p"), 0.0);
        EXPECT_EQ(page.table.getInt(page.local("tc")), 0);
        EXPECT_EQ(page.number(page.node("p")), 2.0);
        EXPECT_EQ(page.number(page.module("pid/p")), 2.0);
        const auto records = log.records();
        EXPECT_NE(std::find(records.begin(), records.end(), "[warning] TC of kI cannot be zero. Will force non-TC mode."),
                  records.end());
    }
}

TEST(PidTabTest, TheFormSwitchOpensOnlyWhenInstrumentAndAdvisorHavePAndI) {
    PidPage page;
    EXPECT_TRUE(page.readOnly(page.local("tc")));
    page.reportGains(page.node(""), 2.0, 4.0, 0.0, 0.0);
    page.reportGains(page.module("pid/"), 0.0, 4.0, 0.0, 0.0);
    EXPECT_TRUE(page.readOnly(page.local("tc"))) << "the advisor's P is 0";
    page.table.instrumentSettled(page.module("pid/p"), 1.0);
    EXPECT_FALSE(page.readOnly(page.local("tc")));
    // Once on, the switch stays free to go back whatever the gains become.
    page.table.browserSettled(page.local("tc"), int64_t{1});
    page.table.instrumentSettled(page.module("pid/i"), 0.0);
    EXPECT_FALSE(page.readOnly(page.local("tc")));
}

TEST(PidTabTest, CopiesBetweenInstrumentAndAdvisorOnEveryPress) {
    struct Case {
        const char* type;
        bool writesRateAndLimit;
    };
    for (const Case& c : {Case{"JXRLI", true}, Case{"KX2LI", false}}) {
        SCOPED_TRACE(c.type);
        PidPage page(c.type);
        page.reportGains(page.node(""), 2.0, 4.0, 0.5, 0.001);
        page.table.instrumentSettled(page.node("rate"), 50000.0);
        page.table.browserSettled(page.panel("toadvisor"), int64_t{1});
        EXPECT_EQ(page.number(page.module("pid/p")), 2.0);
        EXPECT_EQ(page.number(page.module("pid/d")), 0.5);
        EXPECT_EQ(page.number(page.module("pid/rate")), 50000.0);
        // A KX2 shows no D limit of its own: the advisor gets none.
        EXPECT_EQ(page.number(page.module("pid/dlimittimeconstant")), c.writesRateAndLimit ? 0.001 : 0.0);
        // The button holds 1 from the first press; the second press copies again.
        page.table.instrumentSettled(page.node("p"), 3.0);
        page.table.browserSettled(page.panel("toadvisor"), int64_t{1});
        EXPECT_EQ(page.number(page.module("pid/p")), 3.0);
        page.table.instrumentSettled(page.node("p"), 5.0);
        page.table.browserSettled(page.panel("toadvisor"), int64_t{0});
        EXPECT_EQ(page.number(page.module("pid/p")), 3.0) << "releasing the button copies nothing";

        page.reportGains(page.module("pid/"), 7.0, 8.0, 0.25, 0.002);
        page.table.instrumentSettled(page.module("pid/rate"), 26000.0);
        page.table.writes.clear();
        page.table.browserSettled(page.panel("todevice"), int64_t{1});
        EXPECT_EQ(page.number(page.node("p")), 7.0);
        EXPECT_EQ(page.number(page.node("i")), 8.0);
        EXPECT_EQ(page.number(page.node("d")), 0.25);
        EXPECT_EQ(page.table.writesTo(page.node("rate")).empty(), !c.writesRateAndLimit);
        EXPECT_EQ(page.table.writesTo(page.node("dlimittimeconstant")).empty(), !c.writesRateAndLimit);
    }
}

// Answers come in the order of the writes: one that still holds the value from before an entry is older than
// it (the instrument's first value held back, the advisor's tree read before the write). An entry of another
// gain stores all shown gains again, the first entry's unchanged, and the older answer may come after it.
TEST(PidTabTest, AnAnswerOlderThanAnEntryNeverShowsOverIt) {
    struct Case {
        const char* panel;
        std::string field;
        std::string otherField;
        std::string stored;
    };
    for (const Case& c : {Case{"instrument", PidPage::local("i"), PidPage::local("d"), PidPage::node("")},
                          Case{"advisor", PidPage::panel("pidAdvisor/i"), PidPage::panel("pidAdvisor/d"),
                               PidPage::module("pid/")}}) {
        for (const bool olderAnswerFirst : {true, false}) {
            SCOPED_TRACE(std::string(c.panel) + (olderAnswerFirst ? ", older answer before the next entry"
                                                                  : ", older answer after the next entry"));
            PidPage page;
            page.reportGains(c.stored, 1.0, 10.0, 0.0, 0.0);
            page.table.browserSettled(c.field, 1984.87);
            EXPECT_EQ(page.number(c.stored + "i"), 1984.87);
            if (olderAnswerFirst) {
                page.table.instrumentSettled(c.stored + "i", 10.0);
                EXPECT_EQ(page.number(c.field), 1984.87) << "the answer from before the entry";
            }
            // A later entry of another gain stores the entry, not the older answer.
            page.table.browserSettled(c.otherField, 7.991e-6);
            EXPECT_EQ(page.number(c.stored + "d"), 7.991e-6);
            EXPECT_EQ(page.number(c.stored + "i"), 1984.87);
            if (!olderAnswerFirst) {
                page.table.instrumentSettled(c.stored + "i", 10.0);
                EXPECT_EQ(page.number(c.field), 1984.87) << "the answer from before the entry";
            }
            page.table.instrumentSettled(c.stored + "i", 1984.87);
            EXPECT_EQ(page.number(c.field), 1984.87);
            // A value neither entered nor older is news (an advice, another client's): it shows, and from
            // then on the old value is news too.
            for (const double news : {2500.0, 10.0}) {
                page.table.instrumentSettled(c.stored + "i", news);
                EXPECT_EQ(page.number(c.field), news);
            }
        }
    }
}

// A busy data server holds the instrument's first values back: an entry made before them comes first, and
// the first value the instrument reports after it is older still.
TEST(PidTabTest, TheInstrumentsFirstValueAfterAnEntryNeverShowsOverIt) {
    PidPage page;
    page.table.tracksReports = true;
    page.table.browserSettled(PidPage::local("p"), 0.81);
    page.table.browserSettled(PidPage::local("i"), 254.5);
    EXPECT_EQ(page.number(PidPage::node("p")), 0.81);
    page.reportGains(PidPage::node(""), 1.0, 10.0, 0.0, 0.0);
    EXPECT_EQ(page.number(PidPage::local("p")), 0.81) << "the value from before the entry";
    EXPECT_EQ(page.number(PidPage::local("i")), 254.5);
    page.table.instrumentSettled(PidPage::node("p"), 0.81);
    EXPECT_EQ(page.number(PidPage::local("p")), 0.81);
    // Once the instrument reported, a value neither entered nor older is news.
    page.table.instrumentSettled(PidPage::node("p"), 2.0);
    EXPECT_EQ(page.number(PidPage::local("p")), 2.0);
}

TEST(PidTabTest, TheShownResponsePicksResultAxesAndRange) {
    struct Case {
        int64_t shown;
        const char* path;
        const char* signal;
        mapping_enum x;
        mapping_enum y;
        const char* unit;
        double xMax;
    };
    for (const Case& c : {Case{0, "/module/t2pid11/pidAdvisor/bode", "R", mappingLog, mappingDb, "Hz", 1e5},
                          Case{1, "/module/t2pid11/pidAdvisor/bode", "Theta", mappingLog, mappingLinear, "Hz", 1e5},
                          Case{2, "/module/t2pid11/pidAdvisor/impulse", "R", mappingLinear, mappingLinear, "s", 0.02},
                          Case{3, "/module/t2pid11/pidAdvisor/step", "X", mappingLinear, mappingLinear, "s", 0.02},
                          Case{7, "/module/t2pid11/pidAdvisor", "", mappingLinear, mappingLinear, "s", 0.02}}) {
        SCOPED_TRACE(c.shown);
        PidPage page;
        page.table.instrumentSettled(page.module("display/freqstop"), 1e5);
        page.table.instrumentSettled(page.module("display/timestop"), 0.02);
        page.table.browserSettled(page.panel("pidAdvisor/shownsignal"), c.shown);
        const auto& signals = page.plot().getSignals();
        ASSERT_EQ(signals.size(), 1u);
        EXPECT_EQ(signals.front().pair.path, c.path);
        EXPECT_EQ(signals.front().pair.signal, c.signal);
        const Limit& x = page.plot().getXLimit();
        EXPECT_EQ(x.mapping, c.x);
        EXPECT_EQ(page.plot().getYLimit().mapping, c.y);
        EXPECT_EQ(x.unit, c.unit);
        EXPECT_EQ(x.pMax, c.xMax);
        EXPECT_EQ(page.table.getString(page.panel("pidAdvisor/xunit")), c.unit);
        const bool timeView = std::string(c.unit) == "s";
        EXPECT_EQ(page.hidden(page.module("display/freqstart")), timeView);
        EXPECT_EQ(page.hidden(page.module("display/timestop")), !timeView);
    }
}

TEST(PidTabTest, WithoutAdvancedModeTheLoopEndsAndRangesAreTheAdvisors) {
    PidPage page;
    page.table.instrumentSettled(page.module("advancedmode"), int64_t{1});
    EXPECT_FALSE(page.readOnly(page.module("tf/input")));
    EXPECT_FALSE(page.readOnly(page.module("display/freqstart")));
    page.table.browserSettled(page.module("tf/input"), int64_t{3});
    page.table.browserSettled(page.module("advancedmode"), int64_t{0});
    EXPECT_EQ(page.table.getInt(page.module("tf/input")), 1);
    for (const char* name : {"tf/input", "tf/output", "display/freqstart", "display/timestop"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(page.readOnly(page.module(name)));
    }
}

TEST(PidTabTest, ChannelSelectsFollowTheKindOfInputAndOutput) {
    PidPage page;
    const Device& device = page.detected.device;
    for (const auto& [kind, channels] : {std::pair{int64_t{0}, device.createSelectOptions("demods").size()},
                                         std::pair{int64_t{4}, device.createSelectOptions("auxins").size()}}) {
        SCOPED_TRACE(kind);
        page.table.instrumentSettled(page.node("input"), kind);
        EXPECT_EQ(page.inputSelect->getOptions().size(), channels);
    }
    // The page has no output channel select: told, and nothing else breaks.
    const LogCapture log(logging::warning);
    page.table.instrumentSettled(page.node("output"), int64_t{3});
    const auto records = log.records();
    EXPECT_TRUE(std::any_of(records.begin(), records.end(), [](const std::string& line) {
        return line.starts_with("[warning] Caught exception in HTMLTabPid::updateOutputChannelOptions ");
    }));
    // A plant from volts to hertz has its own gain unit.
    page.table.instrumentSettled(page.module("dut/source"), int64_t{5});
    EXPECT_EQ(page.table.getString(page.local("gainunit")), "Hz/V");
}

TEST(PidTabTest, SettingsHoldTheFormAndThePlotOnly) {
    PidPage page;
    // A plot's settings name signals that the instrument must still list.
    SimulatedDataServer server({"--device", "JXRLI:PID@dev1234"});
    page.services.unconnected.connect("127.0.0.1", server.port(), QO_API_LEVEL_5);
    page.reportGains(page.node(""), 2.0, 4.0, 0.0, 0.0);
    page.reportGains(page.module("pid/"), 2.0, 4.0, 0.0, 0.0);
    page.table.browserSettled(page.local("tc"), int64_t{1});
    boost::property_tree::ptree saved;
    page.tab->save(saved);
    EXPECT_EQ(saved.size(), 2u);
    EXPECT_TRUE(saved.get<bool>("pidTc"));
    EXPECT_TRUE(saved.get_child_optional("plot"));
    page.table.browserSettled(page.local("tc"), int64_t{0});
    page.tab->load(saved, 5);
    page.table.settle();
    EXPECT_EQ(page.table.getInt(page.local("tc")), 1);
    // Without the key the form stays.
    page.tab->load(boost::property_tree::ptree(), 5);
    page.table.settle();
    EXPECT_EQ(page.table.getInt(page.local("tc")), 1);
}

TEST(PidTabTest, ThePlotTakesTheTabLessItsControls) {
    PidPage page;
    page.tab->resize(1000, 600);
    EXPECT_EQ(page.plot().width, 514);
    EXPECT_EQ(page.plot().height, 590);
}

// The response plot follows each of its fragments with its hidden state; its x cursors start at the left end
// of the frequency axis.
TEST(PidTabTest, TheResponsePlotSendsItsHiddenStateAfterItsSvgAndStartsItsCursorsAtTheLeftEnd) {
    PidPage page;
    SVGPlotBase& plot = page.plot();
    for (const int pair : {0, 1}) {
        SCOPED_TRACE(pair);
        EXPECT_EQ(page.number("/local/" + plot.getId() + "/cursor/vert/" + std::to_string(pair)), 0.001);
    }
    ResponseChunkList chunks;
    plot.render(chunks.addChunk(), chunks);
    std::ostringstream out;
    chunks.writeTo(out, nullptr);
    const std::string answer = out.str();
    const std::size_t svgEnd = answer.find("</svg></div>\n</data>\n");
    const std::size_t hidden =
        answer.find("<data childid=\"" + plot.getId() + "\" type=\"attribute\">{\"hidden\": \"\"}</data>\n");
    ASSERT_NE(svgEnd, std::string::npos) << answer.substr(0, 1000);
    ASSERT_NE(hidden, std::string::npos) << answer.substr(svgEnd);
    EXPECT_GT(hidden, svgEnd);
}

// Both axes zoom about the middle of what they show (on the logarithmic frequency axis, in decades).
TEST(PidTabTest, TheResponsePlotZoomsAboutTheMiddleOfItsAxes) {
    PidPage page;
    SVGPlotBase& plot = page.plot();
    plot.resize(600, 400);
    for (const bool alongX : {true, false}) {
        SCOPED_TRACE(alongX);
        Limit& axis = alongX ? plot.getXLimit() : plot.getYLimit();
        const double middle = axis.secureMappedStart() + axis.secureMappedRange() / 2.0;
        const double span = axis.secureMappedRange();
        axis.zoom(2.0);
        EXPECT_NEAR(axis.secureMappedStart() + axis.secureMappedRange() / 2.0, middle, 1e-9 * std::fabs(span));
        EXPECT_NEAR(axis.secureMappedRange(), span / 2.0, 1e-9 * std::fabs(span));
    }
}

}  // namespace
}  // namespace kelvor::test
