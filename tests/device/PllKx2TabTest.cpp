// The KX2's PLL tab on the device page's path table: its gains plain or as time constants both ways, the
// fields its automatic modes lock, the bandwidth display, and what it copies between the loop and the PID
// advisor that models it.
#include "PresetPageFixture.hpp"
#include "base/LogCapture.hpp"
#include "device/HTMLTabPllKx2.hpp"
#include "figure/ZoomFFTFixture.hpp"

#include <gtest/gtest.h>

#include <boost/property_tree/ptree.hpp>

#include <algorithm>
#include <numbers>

namespace kelvor::test {
namespace {

// The tab "t4pll1" of PLL 1 on a KX2 with the option PLL, with a recording advisor.
struct PllKx2Page : ConfiguredPage {
    // The recorder must be hooked into the table before the tab is built, because the tab asks for
    // its advisor module while it opens and advisor() later looks that module up in the recorder.
    // The readings list two PLLs, so the index 1 in the paths below is the second of them.
    PllKx2Page() : ConfiguredPage("", readingsOf("KX2LI", "PLL", joined({units("demods", 6), units("plls", 2)}))) {
        table.modules = &modules;
        tab = std::make_shared<detail::HTMLTabPllKx2>("t4pll1", "", "t4", context.page, context.instrument);
        tab->init();
        table.settle();
        table.writes.clear();
    }
    // The same loop shows up under four roots: the instrument's nodes, the browser's local copies
    // of the gain fields, the tab's own panel fields, and the advisor module, whose path is the
    // tab name with the 1 appended. Passing an empty name gives the root with its trailing slash,
    // which is the form reportGains() needs.
    static std::string node(const std::string& name) { return "/dev1234/plls/1/" + name; }
    static std::string local(const std::string& name) { return "/local/plls/1/" + name; }
    static std::string panel(const std::string& name) { return "/local/t4pll1/1/" + name; }
    static std::string module(const std::string& name) { return "/module/t4pll11/pidAdvisor/" + name; }
    double number(const std::string& path) { return table.getDouble(path); }
    bool readOnly(const std::string& path) { return table.entryOf(path).readOnly; }
    void reportGains(const std::string& root, double p, double i, double d) {
        table.instrumentSettled(root + "p", p);
        table.instrumentSettled(root + "i", i);
        table.instrumentSettled(root + "d", d);
    }
    // Looks the advisor up by its path; at() throws if the tab never created the module, so a
    // missing advisor ends the test instead of yielding an empty one.
    RecordingModule& advisor() { return *modules.made.at("/module/t4pll11/pidAdvisor"); }

    // Declared before the tab and so destroyed after it: the tab's end releases its module, and
    // the recorder has to be alive to note that.
    RecordingModules modules;
    std::shared_ptr<detail::HTMLTabPllKx2> tab;
};

TEST(PllKx2TabTest, TheAdvisorModelsThisLoopAndOpeningWritesNothing) {
    PllKx2Page page;
    RecordingModule& advisor = page.advisor();
    EXPECT_FALSE(advisor.stopped());
    EXPECT_EQ(advisor.runs, 1);
    EXPECT_EQ(advisor.texts.at(page.module("device")), "dev1234");
    EXPECT_EQ(advisor.numbers.at(page.module("index")), 1.0);
    EXPECT_EQ(advisor.texts.at(page.module("pid/type")), "pll");
    EXPECT_EQ(advisor.numbers.at(page.module("dut/source")), 4.0);
    EXPECT_EQ(advisor.numbers.at(page.module("pid/rate")), 1842000.0);
    EXPECT_TRUE(page.table.writes.empty()) << "opening the tab writes nothing: " << page.table.writes.front().path;
    // The unit texts stand from the start, not only after the first switch of the form.
    EXPECT_EQ(page.table.getString(page.local("punit")), "Hz/deg");
    // Units are compared as HTML source, so the thin space must appear as its entity and not as
    // the character itself.
    EXPECT_EQ(page.table.getString(page.local("iunit")), "Hz/(deg&#8201;s)");
    EXPECT_EQ(page.table.getString(page.local("dunit")), "Hz&#8201;s/deg");
    // Drops the fixture's pointer to the tab. The comparison with a one-element list also catches
    // a module that is released twice.
    page.tab.reset();
    EXPECT_EQ(page.modules.released, std::vector<std::string>{"/module/t4pll11/pidAdvisor"});
}

TEST(PllKx2TabTest, TheFormSwitchShowsGainsOrTimeConstantsWithTheirUnits) {
    PllKx2Page page;
    page.reportGains(page.node(""), 2.0, 4.0, 0.5);
    page.reportGains(page.module("pid/"), 1.0, 10.0, 0.3);
    // Both arrays are in the order p, i, d, which the loop over the names below relies on.
    struct Case {
        bool timeConstantForm;
        double shown[3];
        double advisorShown[3];
        const char* iUnit;
        const char* dUnit;
    };
    for (const Case& c : {Case{true, {2.0, 0.5, 0.25}, {1.0, 0.1, 0.3}, "s", "s"},
                          Case{false, {2.0, 4.0, 0.5}, {1.0, 10.0, 0.3}, "Hz/(deg&#8201;s)", "Hz&#8201;s/deg"}}) {
        SCOPED_TRACE(c.timeConstantForm ? "time constants" : "gains");
        page.table.browserSettled(page.local("tcmode"), int64_t{c.timeConstantForm});
        int k = 0;
        for (const char* name : {"p", "i", "d"}) {
            SCOPED_TRACE(name);
            EXPECT_DOUBLE_EQ(page.number(page.local(name)), c.shown[k]);
            // The advisor has no switch of its own here; the loop's tcmode changes the form of
            // both sets of fields.
            EXPECT_DOUBLE_EQ(page.number(page.panel(std::string("pidAdvisor/") + name)), c.advisorShown[k]);
            ++k;
        }
        EXPECT_EQ(page.table.getString(page.local("iunit")), c.iUnit);
        EXPECT_EQ(page.table.getString(page.local("dunit")), c.dUnit);
        EXPECT_EQ(page.table.getString(page.local("punit")), "Hz/deg");
    }
    // Showing the gains in another form writes nothing back.
    EXPECT_TRUE(page.table.writesTo(page.node("")).empty()) << page.table.writesTo(page.node("")).front().path;
}

TEST(PllKx2TabTest, EditsInEitherFormReachTheLoopAndTheAdvisorAsGains) {
    // "edited" is the field the user types into, and "stored" is the root under which the
    // resulting gains are expected, either the instrument's or the advisor's.
    struct Case {
        const char* name;
        bool timeConstantForm;
        std::string edited;
        double entered;
        std::string stored;
        double gains[3];
    };
    const std::string instrument = PllKx2Page::node("");
    const std::string advisor = PllKx2Page::module("pid/");
    for (const Case& c : {
             // Each row starts from P = 2, I = 4, D = 0.5, which is Ti = 0.5 and Td = 0.25.
             // Entering Ti = 0.25 gives I = 2 / 0.25 = 8, and Td = 0.5 gives D = 0.5 * 2 = 1.
             // Raising P to 4 gives I = 4 / 0.5 = 8 and D = 0.25 * 4 = 1.
             Case{"Ti 0.25 is I = P / Ti", true, PllKx2Page::local("i"), 0.25, instrument, {2.0, 8.0, 0.5}},
             Case{"Td 0.5 is D = Td P", true, PllKx2Page::local("d"), 0.5, instrument, {2.0, 4.0, 1.0}},
             // A new P keeps Ti and Td, so I and D follow it.
             Case{"P with time constants", true, PllKx2Page::local("p"), 4.0, instrument, {4.0, 8.0, 1.0}},
             Case{"plain I", false, PllKx2Page::local("i"), 3.0, instrument, {2.0, 3.0, 0.5}},
             Case{"advisor Ti", true, PllKx2Page::panel("pidAdvisor/i"), 0.25, advisor, {2.0, 8.0, 0.5}},
             Case{"plain advisor D", false, PllKx2Page::panel("pidAdvisor/d"), 0.75, advisor, {2.0, 4.0, 0.75}},
         }) {
        SCOPED_TRACE(c.name);
        PllKx2Page page;
        page.reportGains(instrument, 2.0, 4.0, 0.5);
        page.reportGains(advisor, 2.0, 4.0, 0.5);
        page.table.browserSettled(page.local("tcmode"), int64_t{c.timeConstantForm});
        page.table.browserSettled(c.edited, c.entered);
        int k = 0;
        for (const char* name : {"p", "i", "d"}) {
            SCOPED_TRACE(name);
            EXPECT_DOUBLE_EQ(page.number(c.stored + name), c.gains[k++]);
        }
        // The other side keeps its gains.
        const std::string other = c.stored == instrument ? advisor : instrument;
        EXPECT_DOUBLE_EQ(page.number(other + "i"), 4.0);
    }
}

// Ti = 0 would need I = P / 0, and P = 0 would leave Td = D / P undefined. The tab therefore
// refuses the entry, falls back to plain gains and keeps the stored values.
TEST(PllKx2TabTest, AZeroPOrTiWithTimeConstantsTurnsTheFormOffAndWritesNothing) {
    for (const std::string& edited :
         {PllKx2Page::local("i"), PllKx2Page::local("p"), PllKx2Page::panel("pidAdvisor/i")}) {
        SCOPED_TRACE(edited);
        PllKx2Page page;
        // D is zero on purpose: it only makes Td zero, which the form accepts, so the fallback
        // below comes from the edited field.
        page.reportGains(page.node(""), 2.0, 4.0, 0.0);
        page.reportGains(page.module("pid/"), 2.0, 4.0, 0.0);
        page.table.browserSettled(page.local("tcmode"), int64_t{1});
        const LogCapture log(logging::warning);
        page.table.browserSettled(edited, 0.0);
        EXPECT_EQ(page.table.getInt(page.local("tcmode")), 0);
        EXPECT_EQ(page.number(page.node("p")), 2.0);
        EXPECT_EQ(page.number(page.node("i")), 4.0);
        EXPECT_EQ(page.number(page.module("pid/i")), 4.0);
        const auto records = log.records();
        // The same text is expected for all three edits, including the one that zeroes P.
        EXPECT_NE(std::find(records.begin(), records.end(),
                            "[warning] TC of kI cannot be zero. Will force non-TC mode."),
                  records.end());
        EXPECT_EQ(page.table.getString(page.local("iunit")), "Hz/(deg&#8201;s)");
    }
}

TEST(PllKx2TabTest, ReadOnlyRules) {
    struct Case {
        const char* name;
        std::string reported;
        std::vector<std::string> locked;
    };
    // Automatic PID locks the displayed gain fields under the local root, while the other two
    // modes lock instrument nodes directly. The bandwidth field is locked along with the time
    // constant because editing it would set that time constant.
    for (const Case& c : {Case{"auto PID", PllKx2Page::node("autopid"),
                                {PllKx2Page::local("p"), PllKx2Page::local("i"), PllKx2Page::local("d")}},
                          Case{"auto time constant", PllKx2Page::node("autotimeconstant"),
                               {PllKx2Page::node("order"), PllKx2Page::node("timeconstant"),
                                PllKx2Page::panel("bwtc")}},
                          Case{"auto center", PllKx2Page::node("autocenter"), {PllKx2Page::node("freqcenter")}}}) {
        SCOPED_TRACE(c.name);
        PllKx2Page page;
        page.table.instrumentSettled(c.reported, int64_t{1});
        for (const std::string& path : c.locked) {
            SCOPED_TRACE(path);
            EXPECT_TRUE(page.readOnly(path));
        }
        // The other modes' fields stay open.
        EXPECT_EQ(page.readOnly(page.node("freqcenter")), c.reported == page.node("autocenter"));
        EXPECT_EQ(page.readOnly(page.local("i")), c.reported == page.node("autopid"));
        page.table.instrumentSettled(c.reported, int64_t{0});
        for (const std::string& path : c.locked) {
            SCOPED_TRACE(path);
            EXPECT_FALSE(page.readOnly(path));
        }
    }

    // The form's switch opens once instrument and advisor both have P and I, and stays free once on.
    PllKx2Page page;
    page.reportGains(page.node(""), 2.0, 4.0, 0.0);
    page.reportGains(page.module("pid/"), 1.0, 0.0, 0.0);
    EXPECT_TRUE(page.readOnly(page.local("tcmode"))) << "the advisor's I is 0";
    // With I = 5 the advisor's Ti is defined as well, which was the last thing holding the switch
    // shut; D may stay zero on both sides.
    page.table.instrumentSettled(page.module("pid/i"), 5.0);
    EXPECT_FALSE(page.readOnly(page.local("tcmode")));
    page.table.browserSettled(page.local("tcmode"), int64_t{1});
    page.table.instrumentSettled(page.module("pid/i"), 0.0);
    EXPECT_FALSE(page.readOnly(page.local("tcmode")));
}

TEST(PllKx2TabTest, TheBandwidthFollowsTimeConstantAndOrderAndSetsTheTimeConstant) {
    PllKx2Page page;
    page.table.instrumentSettled(page.node("order"), int64_t{1});
    page.table.instrumentSettled(page.node("timeconstant"), 1e-3);
    // For first order the bandwidth is 1 / (2 pi T), about 159.155 for T = 1e-3; the limit of
    // 159.0 further down sits just below that value.
    EXPECT_NEAR(page.number(page.panel("bwtc")), 1.0 / (2.0 * std::numbers::pi * 1e-3), 1e-9);
    // A higher order narrows the same time constant's bandwidth.
    page.table.instrumentSettled(page.node("order"), int64_t{4});
    const double fourth = page.number(page.panel("bwtc"));
    EXPECT_LT(fourth, 159.0);
    // At a fixed order bandwidth and time constant are inversely proportional, so doubling one
    // must halve the other, from 1e-3 to 0.5e-3, whatever the factor for fourth order is.
    page.table.browserSettled(page.panel("bwtc"), fourth * 2.0);
    EXPECT_NEAR(page.number(page.node("timeconstant")), 0.5e-3, 1e-12);
}

TEST(PllKx2TabTest, CopiesBetweenLoopAndAdvisorOnEveryPress) {
    PllKx2Page page;
    page.reportGains(page.node(""), 2.0, 4.0, 0.5);
    // The rate travels to the advisor with the gains and replaces the 1842000 it holds after
    // opening.
    page.table.instrumentSettled(page.node("rate"), 1000000.0);
    page.table.browserSettled(page.panel("toadvisor"), int64_t{1});
    EXPECT_EQ(page.number(page.module("pid/p")), 2.0);
    EXPECT_EQ(page.number(page.module("pid/i")), 4.0);
    EXPECT_EQ(page.number(page.module("pid/d")), 0.5);
    EXPECT_EQ(page.number(page.module("pid/rate")), 1000000.0);
    page.table.instrumentSettled(page.node("p"), 3.0);
    // The press sends the same value 1 as before, so the copy must not depend on the button's
    // value differing from the last press. P was changed to 3 in between to make the second copy
    // visible.
    page.table.browserSettled(page.panel("toadvisor"), int64_t{1});
    EXPECT_EQ(page.number(page.module("pid/p")), 3.0) << "the second press copies again";

    // The advisor's gains in time-constant form reach the instrument as gains, with its automatic modes off.
    page.table.instrumentSettled(page.node("autopid"), int64_t{1});
    page.table.instrumentSettled(page.node("autotimeconstant"), int64_t{1});
    // In time-constant form these gains read as Ti = 5 / 10 = 0.5 and Td = 1 / 5 = 0.2. Copying
    // the displayed numbers instead of the gains would fail the checks for 10 and 1.
    page.reportGains(page.module("pid/"), 5.0, 10.0, 1.0);
    page.table.browserSettled(page.local("tcmode"), int64_t{1});
    // Emptied right before the press, so the write checks at the end cover that press alone.
    page.table.writes.clear();
    page.table.browserSettled(page.panel("todevice"), int64_t{1});
    EXPECT_EQ(page.table.getInt(page.node("autopid")), 0);
    EXPECT_EQ(page.table.getInt(page.node("autotimeconstant")), 0);
    EXPECT_DOUBLE_EQ(page.number(page.node("p")), 5.0);
    EXPECT_DOUBLE_EQ(page.number(page.node("i")), 10.0);
    EXPECT_DOUBLE_EQ(page.number(page.node("d")), 1.0);
    // The copy back is narrower than the copy to the advisor: the rate stays out of it, and the
    // time constant is not written even though its automatic mode is turned off.
    EXPECT_TRUE(page.table.writesTo(page.node("rate")).empty());
    EXPECT_TRUE(page.table.writesTo(page.node("timeconstant")).empty());
}

TEST(PllKx2TabTest, StartingTheCalculationTurnsTheAutomaticModesOff) {
    PllKx2Page page;
    page.table.instrumentSettled(page.node("autopid"), int64_t{1});
    page.table.instrumentSettled(page.node("autotimeconstant"), int64_t{1});
    // Reported while both modes are still on, since a reset that wrongly cleared them could not be
    // noticed later.
    page.table.instrumentSettled(page.module("calculate"), int64_t{0});
    EXPECT_EQ(page.table.getInt(page.node("autopid")), 1) << "the advisor's reset of the button changes nothing";
    page.table.browserSettled(page.module("calculate"), int64_t{1});
    EXPECT_EQ(page.table.getInt(page.node("autopid")), 0);
    EXPECT_EQ(page.table.getInt(page.node("autotimeconstant")), 0);
}

TEST(PllKx2TabTest, SettingsHoldTheForm) {
    PllKx2Page page;
    // Loading the plot's settings asks the instrument for its signals.
    SimulatedDataServer server({"--device", "KX2LI:PLL@dev1234"});
    page.services.unconnected.connect("127.0.0.1", server.port(), QO_API_LEVEL_5);
    page.reportGains(page.node(""), 2.0, 4.0, 0.0);
    page.reportGains(page.module("pid/"), 2.0, 4.0, 0.0);
    page.table.browserSettled(page.local("tcmode"), int64_t{1});
    boost::property_tree::ptree saved;
    page.tab->save(saved);
    EXPECT_TRUE(saved.get<bool>("pidTc"));
    EXPECT_TRUE(saved.get_child_optional("plot"));
    // Turning the form off first means that the 1 found after loading can only come from the saved
    // settings.
    page.table.browserSettled(page.local("tcmode"), int64_t{0});
    // Without the plot's subtree, load() is left with the form alone to restore here.
    saved.erase("plot");
    page.tab->load(saved, 5);
    page.table.settle();
    EXPECT_EQ(page.table.getInt(page.local("tcmode")), 1);
    // The restored form is applied to the gains already present: 2 / 4 = 0.5.
    EXPECT_DOUBLE_EQ(page.number(page.local("i")), 0.5);
}

}  // namespace
}  // namespace kelvor::test
