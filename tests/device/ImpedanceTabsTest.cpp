// The impedance tab and the impedance calibration tab on the device page's path table: what they lock,
// show and write as the instrument, the page and the calibration module change values.
#include "PresetPageFixture.hpp"
#include "device/DevicePageRules.hpp"
#include "device/HTMLTabImp.hpp"
#include "device/HTMLTabImpCalib.hpp"
#include "figure/ZoomFFTFixture.hpp"
#include "module/DAQBwTc.hpp"
#include "ui/HTMLObjectSelect.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace kelvor::test {
namespace {

// The order of the options matters, because the range select works by row index: row 0 is 0.1, row
// 1 is 1 and row 2 is 10. The rows expected in the range tests are positions in this list, so an
// inserted or moved option changes them.
const std::string kImpedanceRangeRule =
    R"(<rule data-qoconfig="sigout-range-high"><option value="0.1">100 mV</option><option value="1">1 V</option>)"
    R"(<option value="10">10 V</option></rule>)";

// The impedance tab "t4imp1" of unit 1 on an RQ with its impedance option, with the page's output range
// select.
struct ImpedancePage : ConfiguredPage {
    // The base is built first from the rules and the RQ readings, since the select and the tab
    // both take their page and instrument from its context. Passing other rules changes just the
    // rows that the range select can offer.
    explicit ImpedancePage(const std::string& rules = kImpedanceRangeRule) : ConfiguredPage(rules, rqReadings()) {
        // The select is bound to the tab's local path, not to the instrument's node. It holds a
        // row index there, and the range tests check the translation between that index and the
        // range under the unit's own path.
        rangeSelect = std::make_shared<HTMLObjectSelect>("t4imp1imp1outputrange", "int", "t4imp1", context.page,
                                                         context.instrument, ConfigRule{},
                                                         std::vector<std::string>{local("output/range")});
        rangeSelect->registerId();
        tab = std::make_shared<detail::HTMLTabImp>("t4imp1", "", "t4", context.page, context.instrument);
        tab->init();
        tab->onChildrenConstructed();
        // Work left over from construction is run before a test looks at the table. The recorded
        // writes are deliberately not cleared here, unlike in the calibration fixture, so that a
        // write made by opening the tab can still be seen.
        table.settle();
    }
    // Instrument paths carry the unit index 1, while local paths carry the whole tab id. Settings
    // with no "imps" part in their local path, such as the filter display, have to be spelled out
    // by the tests.
    static std::string node(const std::string& name) { return "/dev1234/imps/1/" + name; }
    static std::string local(const std::string& name) { return "/local/imps/t4imp1/" + name; }
    // Takes a name relative to the unit and reports it as the instrument would. Settling straight
    // afterwards lets the tab's rules run, so a test can check their result on the next line.
    template <class Value>
    void instrument(const std::string& name, Value value) {
        table.instrument(node(name), value);
        table.settle();
    }
    // The user's side of the same step. It takes a full path, because users change both local
    // settings and instrument nodes.
    template <class Value>
    void browser(const std::string& path, Value value) {
        table.browser(path, value);
        table.settle();
    }
    bool readOnly(const std::string& path) { return table.entryOf(path).readOnly; }

    // Declared before the tab, so the fixture gives up the tab first, then the select, and the
    // base with its table last.
    std::shared_ptr<HTMLObjectSelect> rangeSelect;
    std::shared_ptr<detail::HTMLTabImp> tab;
};

TEST(ImpedanceTabTest, OpeningTheTabWritesNothingToTheInstrument) {
    ImpedancePage page;
    // The streamed text is evaluated only when the expectation fails, so front() is not called on
    // an empty list when the test passes.
    EXPECT_TRUE(page.table.writes.empty()) << page.table.writes.front().path;
    for (const char* shownOnly : {"voltage/demodselect", "current/demodselect", "output/demod"}) {
        SCOPED_TRACE(shownOnly);
        page.instrument(shownOnly, int64_t{2});
        EXPECT_TRUE(page.readOnly(page.node(shownOnly))) << "shown, never edited";
    }
}

TEST(ImpedanceTabTest, EachSettingLocksWhatItTakesOver) {
    ImpedancePage page;
    // The cases share one page and run in order, so each starts from the locks left by the one
    // before. The second "mode" 1 locks the voltage range again, so that the "mode" 0 case starts
    // from a locked range.
    struct Case {
        const char* setting;
        int64_t value;
        std::vector<std::pair<std::string, bool>> readOnly;
    };
    // Bandwidth control swaps the locks: with "auto/bw" at 1 this local field is locked and the
    // two limits are open, and at 0 it is the other way round.
    const std::string tcBw = "/local/t4imp1/tcbwnep";
    const std::vector<Case> cases{
        {"auto/bw", 1, {{tcBw, true}, {page.node("maxbandwidth"), false}, {page.node("omegasuppression"), false}}},
        {"auto/bw", 0, {{tcBw, false}, {page.node("maxbandwidth"), true}, {page.node("omegasuppression"), true}}},
        {"auto/output", 1, {{page.node("output/amplitude"), true}}},
        {"auto/output", 0, {{page.node("output/amplitude"), false}}},
        {"bias/enable", 0, {{page.node("bias/value"), true}}},
        {"bias/enable", 1, {{page.node("bias/value"), false}}},
        {"mode", 1, {{page.node("voltage/range"), true}, {page.node("ac"), true}}},
        {"mode", 2, {{page.node("voltage/range"), false}, {page.node("ac"), false}}},
        {"mode", 1, {{page.node("voltage/range"), true}}},
        {"mode", 0, {{page.node("voltage/range"), false}, {page.node("ac"), false}}},
        {"filter", 2, {{page.node("application"), true}}},
        {"filter", 0, {{page.node("application"), false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.setting) + " = " + std::to_string(c.value));
        // A change of the value runs the rule: reported by the instrument, through the other value first.
        page.instrument(c.setting, c.value == 0 ? int64_t{7} : int64_t{0});
        // The value reported just before is 7 when the wanted one is 0, and 0 otherwise. "mode" 2
        // is therefore reached as 0 then 2, and "auto/bw" 0 as 7 then 0, so the last report is a
        // real change even if an earlier case left the same value.
        page.instrument(c.setting, c.value);
        for (const auto& [path, locked] : c.readOnly) {
            EXPECT_EQ(page.readOnly(path), locked) << path;
        }
    }
}

TEST(ImpedanceTabTest, TheModelPublishesTheIndicesOfItsTwoParameters) {
    ImpedancePage page;
    // Indexed by the model number: model 3 publishes 6 and 7, model 0 publishes 1 and 3. A new
    // model needs its pair added at the matching position and the loop's start raised.
    const std::pair<int64_t, int64_t> expected[] = {{1, 3}, {0, 2}, {0, 4}, {6, 7}, {8, 2}, {9, 2}, {8, 4}, {9, 4}};
    // The counter runs down to 0 and ends at -1, so it has to stay a signed type; an unsigned one
    // would never fail the condition.
    for (int64_t model = 7; model >= 0; --model) {
        SCOPED_TRACE(model);
        page.instrument("model", model);
        EXPECT_EQ(page.table.getInt(page.local("parameter/0")), expected[model].first);
        EXPECT_EQ(page.table.getInt(page.local("parameter/1")), expected[model].second);
    }
    // The loop ended on model 0 with the pair 1 and 3. Going back to model 3 first leaves 6 and 7,
    // a pair no other model has, so a fall back to some default row would show up after the
    // unknown model 8.
    page.instrument("model", int64_t{3});
    page.instrument("model", int64_t{8});
    EXPECT_EQ(page.table.getInt(page.local("parameter/0")), 6) << "an unknown model keeps the last indices";
    EXPECT_EQ(page.table.getInt(page.local("parameter/1")), 7);
}

TEST(ImpedanceTabTest, TheFilterShowsAsTimeConstantOrBandwidthAndAnEntryWritesTheTimeConstant) {
    ImpedancePage page;
    const std::string shown = "/local/t4imp1/tcbwnep";
    // The product of bandwidth and time constant is fixed by the filter order, so this formula is
    // its own inverse: given a time constant it returns the bandwidth, and given a bandwidth it
    // returns the time constant.
    const auto bandwidth = [](double factor, double tc) { return factor / (2.0 * std::numbers::pi * tc); };
    page.instrument("demod/order", int64_t{4});
    page.browser("/local/tcbw", int64_t{device_rules::kTimeConstant});
    page.instrument("demod/timeconstant", 0.002);
    EXPECT_DOUBLE_EQ(page.table.getDouble(shown), 0.002);
    page.table.writes.clear();
    page.browser("/local/tcbw", int64_t{device_rules::kBandwidth3dB});
    // For order 4 the 3 dB factor is about 0.435, so 0.002 s shows as 0.435 / (2 pi x 0.002),
    // roughly 34.6 Hz.
    EXPECT_NEAR(page.table.getDouble(shown), bandwidth(DemodulatorFilter(4).factor3dB(), 0.002), 1e-9);
    EXPECT_TRUE(page.table.writesTo("/dev1234/").empty()) << "a display change writes nothing";
    // A time constant of zero would divide by zero. The expected value is the one for 1e-15 s,
    // about 6.9e13, where neighbouring doubles lie almost 0.01 apart; this is why the tolerance is
    // 1.0 and not 1e-9 as above.
    page.instrument("demod/timeconstant", 0.0);
    EXPECT_NEAR(page.table.getDouble(shown), bandwidth(DemodulatorFilter(4).factor3dB(), 1e-15), 1.0);

    page.browser("/local/tcbw", int64_t{device_rules::kNoiseEquivalentBandwidth});
    // Cleared after the switch of display, so that only writes caused by the entry of 50 are
    // counted.
    page.table.writes.clear();
    page.browser(shown, 50.0);
    const auto written = page.table.writesTo(page.node("demod/timeconstant"));
    ASSERT_EQ(written.size(), 1u) << "the echo of the write writes nothing again";
    // The helper is used in the inverse direction here, with 50 Hz in the place of the time
    // constant. An order 4 filter has a noise equivalent bandwidth of 5 / (64 tc), so the time
    // constant written is about 1.56 ms.
    EXPECT_NEAR(std::stod(written[0].value), bandwidth(DemodulatorFilter(4).factorNEBW(), 50.0), 1e-12);
    EXPECT_DOUBLE_EQ(page.table.getDouble(shown), 50.0);
}

TEST(ImpedanceTabTest, TheOutputRangeSelectFollowsTheInstrumentWithinTheRulesRows) {
    ImpedancePage page;
    std::vector<std::string> values;
    // Each option is joined into one string of value and label. The value is the row index and not
    // the voltage, so "0 100 mV" stands for the option whose rule value is 0.1.
    for (const auto& option : page.rangeSelect->getOptions()) {
        values.push_back(option->getValue() + " " + option->getLabel());
    }
    EXPECT_EQ(values, (std::vector<std::string>{"0 100 mV", "1 1 V", "2 10 V"}));
    // The cases depend on their order. A range picks the first row that is not below it: 0.5 gives
    // row 1 and 1.25 gives row 2. The 20 then keeps the 2, -0.5 lands on the same row as 0.5, and
    // NaN and infinity keep the 0 left by 0.0.
    struct Case {
        double range;
        int64_t row;
    };
    // No row for 20, NaN or infinity: the select stays where it was.
    for (const Case& c : {Case{0.5, 1}, Case{1.0, 1}, Case{1.25, 2}, Case{20.0, 2}, Case{-0.5, 1}, Case{0.0, 0},
                          Case{std::nan(""), 0}, Case{-INFINITY, 0}}) {
        SCOPED_TRACE(c.range);
        page.instrument("output/range", c.range);
        EXPECT_EQ(page.table.getInt(page.local("output/range")), c.row);
    }
    // Covers all the reports above: a select moved by the instrument must not be taken for a
    // choice by the user and written back.
    EXPECT_TRUE(page.table.writes.empty());

    // A range of 5 belongs to row 2, so choosing row 2 writes nothing, while row 0 writes 0.1.
    // Rows 3 and -1 lie outside the three options. With 1e9 reported, which fits no row, even the
    // valid row 0 is expected to write nothing.
    struct Choice {
        double instrumentRange;
        int64_t row;
        std::optional<double> written;
    };
    for (const Choice& c : {Choice{5.0, 2, std::nullopt}, Choice{5.0, 0, 0.1}, Choice{5.0, 3, std::nullopt},
                            Choice{5.0, -1, std::nullopt}, Choice{1e9, 0, std::nullopt}}) {
        SCOPED_TRACE(std::to_string(c.instrumentRange) + " row " + std::to_string(c.row));
        page.instrument("output/range", c.instrumentRange);
        // The list is emptied between the instrument's report and the user's choice, so the count
        // below belongs to the choice alone.
        page.table.writes.clear();
        page.browser(page.local("output/range"), c.row);
        const auto written = page.table.writesTo(page.node("output/range"));
        // This has to be an ASSERT: it leaves the test before the first element is read from a
        // list that may be empty.
        ASSERT_EQ(written.size(), c.written ? 1u : 0u);
        if (c.written) {
            EXPECT_DOUBLE_EQ(std::stod(written[0].value), *c.written);
        }
    }
}

TEST(ImpedanceTabTest, RowsThatAreNoNumberAreNotOfferedAndAMissingRuleLeavesTheSelectEmpty) {
    // The option "wide" cannot be read as a number, so it is dropped and the list closes up: "1 V"
    // becomes the first and only option.
    ImpedancePage odd(R"(<rule data-qoconfig="sigout-range-high"><option value="wide">Wide</option>)"
                      R"(<option value="1">1 V</option></rule>)");
    ASSERT_EQ(odd.rangeSelect->getOptions().size(), 1u);
    EXPECT_EQ(odd.rangeSelect->getOptions()[0]->getLabel(), "1 V");
    ImpedancePage none("");
    EXPECT_TRUE(none.rangeSelect->getOptions().empty());
    none.instrument("output/range", 1.0);
    // Without options even row 0 does not exist, so a choice of it must write nothing. The range
    // reported just before checks the same empty list from the instrument's side.
    none.browser(none.local("output/range"), int64_t{0});
    EXPECT_TRUE(none.table.writes.empty());
}

TEST(ImpedanceTabTest, TheNewestSampleShowsItsTwoParameters) {
    ImpedancePage page;
    auto node = boost::make_shared<qoData<CoreImpedanceSample>>(1);
    // The chunk has to exist before samples are appended, because lastDataChunk() hands back the
    // chunk that the loop fills.
    node->addChunks(1);
    // Both samples go into one chunk, the newest at the end. They differ only in the first
    // parameter, so it is the 1000 against 990 that proves the last sample is the one shown.
    for (const double r : {990.0, 1000.0}) {
        CoreImpedanceSample sample;
        sample.param0 = r;
        sample.param1 = 1e-10;
        node->lastDataChunk().data.push_back(sample);
    }
    // The samples live in the node in the tree, while the report that follows passes just a
    // string. The node must be in place before that report, or the tab would have no sample to
    // read.
    page.services.tree[page.node("sample")] = node;
    page.table.instrument(page.node("sample"), std::string());
    page.table.settle();
    EXPECT_EQ(page.table.getDouble(page.local("value/0")), 1000.0);
    EXPECT_EQ(page.table.getDouble(page.local("value/1")), 1e-10);
}

// The calibration tab "t6cal2" (its index is not the unit's) with a recording module directory.
struct CalibrationPage : ConfiguredPage {
    explicit CalibrationPage(const DeviceReadings& readings = rqReadings()) : ConfiguredPage("", readings) {
        // Set before the tab is constructed, so that the module the tab asks for is made by the
        // recording directory and can be found there by its path.
        table.modules = &modules;
        tab = std::make_shared<detail::HTMLTabImpCalib>("t6cal2", "", "t6", context.page, context.instrument);
        tab->init();
        table.settle();
        // Opening this tab may write, for example to start its module. Those writes are dropped
        // here so that the tests count only what they cause themselves.
        table.writes.clear();
    }
    // The unit is fixed at 0 although the tab's id ends in 2. Local and module paths use the id,
    // so the two numbers must not be mixed up when paths are added.
    static std::string calib(const std::string& name) { return "/dev1234/imps/0/calib/" + name; }
    static std::string module(const std::string& name) { return "/module/t6cal2/impedanceModule/" + name; }
    // Steps are counted from 0 to 3 in the paths, the same numbers as the values of the module's
    // "step" and the bits of its "status".
    static std::string step(std::size_t i, const std::string& name) {
        return "/local/imps/t6cal2/step/" + std::to_string(i) + "/" + name;
    }
    // A value the instrument or the module reports.
    template <class Value>
    void report(const std::string& path, Value value) {
        table.instrument(path, value);
        table.settle();
    }
    template <class Value>
    void browser(const std::string& path, Value value) {
        table.browser(path, value);
        table.settle();
    }
    bool readOnly(const std::string& path) { return table.entryOf(path).readOnly; }
    bool hidden(const std::string& path) { return table.entryOf(path).hidden; }
    // The module is looked up at each call, so after a rebuild this returns the new one. A path
    // that was not registered makes at() throw instead of yielding an empty pointer.
    RecordingModule& recorded() { return *modules.made.at("/module/t6cal2/impedanceModule"); }

    // Declared before the tab and therefore destroyed after it, because a tab that goes away still
    // hands its module back to this directory.
    RecordingModules modules;
    std::shared_ptr<detail::HTMLTabImpCalib> tab;
};

TEST(ImpedanceCalibrationTabTest, TheModuleRunsForTheDeviceInTheKindOfCalibrationTheInstrumentHas) {
    struct Case {
        const char* name;
        DeviceReadings readings;
        int64_t typeSelect;
        double mode;
    };
    // A plain RQ gets the user calibration, type 1 with mode 7. An RQ with the FF option and a KX2
    // both get type 0 with mode 16, so the family alone does not decide.
    for (const Case& c : {Case{"RQ", rqReadings(), 1, 7.0},
                          Case{"RQ with FF", readingsOf("RQIA", "FF", units("imps", 1)), 0, 16.0},
                          Case{"KX2", readingsOf("KX2LI", "IA", units("imps", 1)), 0, 16.0}}) {
        SCOPED_TRACE(c.name);
        CalibrationPage page(c.readings);
        RecordingModule& module = page.recorded();
        EXPECT_FALSE(module.stopped());
        EXPECT_EQ(module.runs, 1);
        EXPECT_EQ(module.texts.at(page.module("device")), "dev1234");
        EXPECT_EQ(module.numbers.at(page.module("mode")), c.mode);
        EXPECT_EQ(page.table.getInt("/local/imps/t6cal2/calibration/typeselect"), c.typeSelect);
        // Unit 0's calibration whatever the tab's index.
        EXPECT_TRUE(page.table.hasCallbacks(page.calib("internal/valid")));
        EXPECT_FALSE(page.table.entries.contains("/dev1234/imps/2/calib/internal/valid"));
    }
}

TEST(ImpedanceCalibrationTabTest, APageRebuiltInTheSameSessionRegistersTheModuleAgain) {
    CalibrationPage page;
    // This extra shared pointer keeps the first module alive after the tab is gone, so that its
    // stopped state can still be asked for.
    const std::shared_ptr<RecordingModule> first = page.modules.made.at(page.tab->getModulePath());
    page.tab.reset();
    EXPECT_TRUE(first->stopped());
    EXPECT_EQ(page.modules.released, std::vector<std::string>{"/module/t6cal2/impedanceModule"});
    // Possible only because the first tab was destroyed above: an id can be used again once its
    // tab is gone, but not while it lives, as the throwing constructor below shows.
    auto again = std::make_shared<detail::HTMLTabImpCalib>("t6cal2", "", "t6", page.context.page,
                                                           page.context.instrument);
    again->init();
    EXPECT_FALSE(page.recorded().stopped());
    EXPECT_THROW(detail::HTMLTabImpCalib("t6cal2", "", "t6", page.context.page, page.context.instrument),
                 std::runtime_error)
        << "a second tab of the same id while the first lives";
}

TEST(ImpedanceCalibrationTabTest, InfoTextsAreEscapedOnceAndInternalEnableUnlocksUserEnable) {
    CalibrationPage page;
    // The text mixes a bare ampersand with one that is already an entity. The bare one becomes an
    // entity and the existing one stays as it is, rather than being escaped a second time.
    page.report(page.calib("user/info"), std::string("R < 1 & C &amp; L > 0"));
    EXPECT_EQ(page.table.getString("/local/imps/t6cal2/calib/user/info"), "R &lt; 1 &amp; C &amp; L &gt; 0");
    EXPECT_EQ(page.table.getString(page.calib("user/info")), "R < 1 & C &amp; L > 0") << "the instrument's text";
    page.report(page.calib("internal/info"), std::string("<RQ> & checked"));
    EXPECT_EQ(page.table.getString("/local/imps/t6cal2/calib/internal/info"), "&lt;RQ&gt; &amp; checked");
    // Going on, off and on again checks the lock in both directions, and not just the state it
    // happens to have after opening.
    for (const bool enabled : {true, false, true}) {
        SCOPED_TRACE(enabled);
        page.report(page.calib("internal/enable"), int64_t{enabled});
        EXPECT_EQ(page.readOnly(page.calib("user/enable")), !enabled);
    }
}

TEST(ImpedanceCalibrationTabTest, TheModeNamesTheStepsAndShowsTheirControls) {
    CalibrationPage page;
    // One label per step, where an empty one means the step is not used. In mode 16 step 1 has no
    // label, so its button and lamp are hidden, while steps 2 and 3 are loads and show their r and
    // c fields.
    struct Case {
        int64_t mode;
        std::array<const char*, 4> labels;
    };
    // Mode 2 names no steps: those of mode 8 stay.
    for (const Case& c : {Case{7, {"Short", "Open", "Load", ""}}, Case{16, {"Short", "", "Load", "Load"}},
                          Case{8, {"Load", "Load", "Load", ""}}, Case{2, {"Load", "Load", "Load", ""}},
                          Case{3, {"Short", "Open", "", ""}}, Case{0, {"Short", "Open", "", ""}}}) {
        SCOPED_TRACE(c.mode);
        page.report(page.module("mode"), c.mode);
        for (std::size_t i = 0; i < 4; ++i) {
            SCOPED_TRACE(i);
            // Copied into a string so that the comparison with "Load" below compares text and not
            // the addresses of two literals.
            const std::string label = c.labels[i];
            EXPECT_EQ(page.table.getString(page.step(i, "label")), label);
            EXPECT_EQ(page.hidden(page.step(i, "button")), label.empty());
            EXPECT_EQ(page.hidden(page.step(i, "led")), label.empty());
            EXPECT_EQ(page.hidden(page.module("loads/" + std::to_string(i) + "/r")), label != "Load");
            EXPECT_EQ(page.hidden(page.module("loads/" + std::to_string(i) + "/c")), label != "Load");
        }
    }
}

TEST(ImpedanceCalibrationTabTest, StepButtonsChooseTheModulesStepAndLampsShowTheMeasuredSteps) {
    CalibrationPage page;
    // Step 0 is reported first, so that the press on button 2 is a change. The press writes the
    // module's step once, and the buttons then behave as a group in which only the chosen one is
    // 1.
    page.report(page.module("step"), int64_t{0});
    page.browser(page.step(2, "button"), int64_t{1});
    ASSERT_EQ(page.table.writesTo(page.module("step")).size(), 1u);
    EXPECT_EQ(page.table.getInt(page.module("step")), 2);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(page.table.getInt(page.step(i, "button")), i == 2 ? 1 : 0) << i;
    }
    // The status is a set of bits, one for each step: 5 is binary 101, which lights the lamps of
    // steps 0 and 2.
    page.report(page.module("status"), int64_t{5});
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(page.table.getInt(page.step(i, "led")), i == 0 || i == 2 ? 1 : 0) << i;
    }
    page.report(page.module("calibrate"), int64_t{1});
    EXPECT_TRUE(page.readOnly(page.module("step")));
    EXPECT_TRUE(page.readOnly(page.step(1, "button")));
    page.report(page.module("calibrate"), int64_t{0});
    EXPECT_FALSE(page.readOnly(page.step(1, "button")));
}

TEST(ImpedanceCalibrationTabTest, ACompleteCalibrationGoesToTheDeviceAndIsStoredOnlyAsTheRulesSay) {
    struct Case {
        const char* name;
        int64_t mode;
        bool autoStore;
        bool transferred;
    };
    for (const Case& c : {Case{"auto store", 7, true, true}, Case{"no mode", 0, true, false},
                          Case{"manual", 7, false, false}}) {
        SCOPED_TRACE(c.name);
        CalibrationPage page;
        page.report(page.module("mode"), c.mode);
        page.browser("/local/imps/t6cal2/calib/autostore", int64_t{c.autoStore});
        // The calibration is marked as running before the status becomes complete. The transfer
        // then has to wait for the report of 0 further down, which is the moment when the step has
        // ended.
        page.report(page.module("calibrate"), int64_t{1});
        page.report(page.module("expectedstatus"), int64_t{7});
        // Cleared before completion, so the count covers both the complete status and the end of
        // the step. A transfer started at each of them would show as two writes.
        page.table.writes.clear();
        page.report(page.module("status"), int64_t{7});
        EXPECT_TRUE(page.readOnly(page.module("todevice"))) << "no transfer by the user while a step runs";
        page.report(page.module("calibrate"), int64_t{0});
        EXPECT_EQ(page.table.writesTo(page.module("todevice")).size(), c.transferred ? 1u : 0u) << "once";
        EXPECT_EQ(page.readOnly(page.module("todevice")), c.autoStore);
    }
    // The flag that triggers storing depends on the mode: "internal/valid" for 16 and "user/valid"
    // for 7, and the other flag does nothing. Automatic storing is not touched here, so these
    // cases use the setting the tab opens with.
    struct Store {
        int64_t mode;
        const char* valid;
        bool stored;
    };
    for (const Store& s : {Store{16, "internal/valid", true}, Store{16, "user/valid", false},
                           Store{7, "user/valid", true}, Store{7, "internal/valid", false}}) {
        SCOPED_TRACE(std::to_string(s.mode) + " " + s.valid);
        CalibrationPage page;
        page.report(page.module("mode"), s.mode);
        // Completion is judged against the expected status and not a fixed number: 5 is complete
        // here, just as 7 was above.
        page.report(page.module("expectedstatus"), int64_t{5});
        page.report(page.module("status"), int64_t{5});
        page.table.writes.clear();
        page.report(page.calib(s.valid), int64_t{1});
        EXPECT_EQ(page.table.writesTo(page.calib("internal/store")).size(), s.stored ? 1u : 0u);
    }
    CalibrationPage stored;
    stored.report(stored.module("mode"), int64_t{7});
    stored.report(stored.module("expectedstatus"), int64_t{7});
    stored.report(stored.module("status"), int64_t{7});
    // The same sequence as the mode 7 case that stores, except that the store node already reports
    // 1. The valid flag must then not ask for a second store.
    stored.report(stored.calib("internal/store"), int64_t{1});
    stored.table.writes.clear();
    stored.report(stored.calib("user/valid"), int64_t{1});
    EXPECT_TRUE(stored.table.writesTo(stored.calib("internal/store")).empty()) << "already stored";
}

TEST(ImpedanceCalibrationTabTest, WithoutAutomaticStoringTheUserMayTransferThenStore) {
    CalibrationPage page;
    page.browser("/local/imps/t6cal2/calib/autostore", int64_t{0});
    EXPECT_TRUE(page.readOnly(page.module("todevice"))) << "incomplete";
    // Expected and measured status now agree, which completes the calibration and hands the
    // transfer button to the user. With automatic storing on, the button would stay locked.
    page.report(page.module("expectedstatus"), int64_t{7});
    page.report(page.module("status"), int64_t{7});
    EXPECT_FALSE(page.readOnly(page.module("todevice")));
    page.browser(page.module("todevice"), int64_t{1});
    EXPECT_TRUE(page.readOnly(page.calib("internal/store"))) << "while the transfer is asked for";
    // The module setting its request back to 0 marks the end of the transfer. Only then does the
    // store button open, so the user cannot store in the middle of it.
    page.report(page.module("todevice"), int64_t{0});
    EXPECT_FALSE(page.readOnly(page.calib("internal/store")));
}

}  // namespace
}  // namespace kelvor::test
