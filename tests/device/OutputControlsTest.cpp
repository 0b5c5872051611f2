/*
 * Puts a signal output's range, unit and switch controls, and an input's switches, on a JXR page
 * whose path table plays both the instrument and the browser. A value enters as an instrument
 * report or as a browser entry, and settle() carries it through before a test reads the effects.
 * Those effects are a select's options and position, the read-only marks of the entries and the
 * recorded writes. The 50 ohm state picks the rule that fills both selects, so the range tests
 * report imp50 before they read the options.
 */
#include "PresetPageFixture.hpp"
#include "device/HTMLInputCtrl.hpp"
#include "device/HTMLOutAmpCtrl.hpp"
#include "device/HTMLSigOutCtrl.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/LogCapture.hpp"

namespace kelvor::test {
namespace {

using ::testing::Contains;

// The tests compare positions in these lists, so the order of the options matters. The negative,
// zero and non-numeric values are there on purpose, as is the disabled dBm; with no suffix given,
// the %s in the unit labels comes out empty.
const std::string kRangeRules =
    R"(<rule data-qoconfig="sigout-range-high"><option value="0.01">10 mV</option><option value="0.1">100 mV</option>)"
    R"(<option value="1">1 V</option><option value="10">10 V</option></rule>)"
    R"(<rule data-qoconfig="sigout-range-50"><option value="0">off</option><option value="-0.5">0.5 V</option>)"
    R"(<option value="wide">Wide</option><option value="5">5 V</option></rule>)"
    R"(<rule data-qoconfig="outamp-select-50ohm-on"><option value="0">Vpk%s</option><option value="1">Vrms%s</option>)"
    R"(<option value="2">dBm%s</option></rule>)"
    R"(<rule data-qoconfig="outamp-select-50ohm-off"><option value="0">Vpk%s</option><option value="1">Vrms%s</option>)"
    R"(<option value="2" disabled="true">dBm%s</option></rule>)";

// Output 1's controls "so1" under the page "p", with their selects, on a JXR.
struct OutputPage : ConfiguredPage {
    explicit OutputPage(const std::string& rules = kRangeRules)
        : ConfiguredPage(rules, readingsOf("JXRLI", "", joined({units("demods", 4), units("sigouts", 2),
                                                                 units("sigins", 2), units("imps", 1)}))) {
        // The controls find their selects by id, "so1" plus "outrange" and "oa1" plus "sel", so
        // both selects are registered before the controls are built.
        rangeSelect = std::make_shared<HTMLObjectSelect>("so1outrange", "int", "so1", context.page, context.instrument,
                                                         ConfigRule{}, std::vector<std::string>{"/local/p/sigouts/1/range"});
        rangeSelect->registerId();
        unitSelect = std::make_shared<HTMLObjectSelect>("oa1sel", "int", "oa1", context.page, context.instrument,
                                                        ConfigRule{}, std::vector<std::string>{"/local/outampsel/1"});
        unitSelect->registerId();
        // The switches and fields the page shows beside the controls.
        for (const char* path : {"/dev1234/sigouts/1/on", "/dev1234/sigins/0/imp50", "/dev1234/sigins/0/ac",
                                 "/dev1234/sigins/0/diff", "/dev1234/sigins/0/range", "/dev1234/sigins/0/autorange"}) {
            // Indexing creates the entry if it is absent, which gives a read-only mark something
            // to land on.
            table.entries[path];
        }
        control = std::make_shared<detail::HTMLSigOutCtrl>("so1", "", "p", context.page, services.device);
        control->init();
        control->onChildrenConstructed();
        unit = std::make_shared<detail::HTMLOutAmpCtrl>("oa1", "", "p", context.page, services.device);
        unit->init();
        unit->onChildrenConstructed();
        table.settle();
    }
    // Takes a double for switches too: imp50 and autorange are reported as 0.0 or 1.0.
    void instrument(const std::string& node, double value) {
        table.instrument("/dev1234/sigouts/1/" + node, value);
        table.settle();
    }
    // The position counts the options of the select from 0; it is not a range in volts.
    void choose(int64_t position) {
        table.browser("/local/p/sigouts/1/range", position);
        table.settle();
    }
    // A disabled option gets a trailing "-", so one comparison checks the texts, their order and
    // what can be chosen.
    std::vector<std::string> labels(const HTMLObjectSelect& select) const {
        std::vector<std::string> texts;
        for (const auto& option : select.getOptions()) {
            texts.push_back(option->getLabel() + (option->isDisabled() ? "-" : ""));
        }
        return texts;
    }

    std::shared_ptr<HTMLObjectSelect> rangeSelect, unitSelect;
    std::shared_ptr<detail::HTMLSigOutCtrl> control;
    std::shared_ptr<detail::HTMLOutAmpCtrl> unit;
};

TEST(OutputControlsTest, TheRangeSelectShowsTheFirstRangeThatCoversTheInstruments) {
    OutputPage page;
    page.instrument("imp50", 0.0);
    ASSERT_EQ(page.labels(*page.rangeSelect), (std::vector<std::string>{"10 mV", "100 mV", "1 V", "10 V"}));
    struct Case {
        double range;
        int64_t position;
    };
    // The magnitude counts, with some tolerance above an option: 1.2 still fits 1 V (position 2),
    // while 1.25 needs 10 V (position 3), and -0.05 takes 100 mV. The order matters for the last
    // case: 12.6 fits nothing, so the 1 left by 0.0125 stays.
    const Case cases[] = {{0.5, 2}, {1.25, 3}, {1.2, 2}, {0.0, 0}, {-0.05, 1}, {0.0125, 1}, {12.6, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.range);
        page.instrument("range", c.range);
        EXPECT_EQ(page.table.getInt("/local/p/sigouts/1/range"), c.position) << "beyond the last: unchanged";
    }
    EXPECT_TRUE(page.table.writes.empty()) << "following the instrument writes nothing to it";

    // Brings the select back to position 2, so that the next choice repeats what is shown.
    page.instrument("range", 0.5);
    page.choose(2);
    EXPECT_TRUE(page.table.writes.empty()) << "the option already shown";
    page.choose(3);
    ASSERT_EQ(page.table.writesTo("/dev1234/sigouts/1/range").size(), 1u);
    // The option's value is written, not its position 3.
    EXPECT_EQ(page.table.writesTo("/dev1234/sigouts/1/range").front().value, "10");
}

TEST(OutputControlsTest, AChoiceBeforeTheInstrumentsRangeWritesNothing) {
    OutputPage page;
    // At this point neither the 50 ohm state nor a range has been reported.
    page.choose(2);
    page.instrument("imp50", 0.0);
    // The options are known by now, but the instrument's range still is not, and that alone must
    // hold the write back.
    page.choose(3);
    EXPECT_TRUE(page.table.writes.empty());
}

TEST(OutputControlsTest, RulesThatAreMissingOrNoNumberNeverFailThePass) {
    // With 50 ohm on the rule holds a range of 0 and one that is no number; "-high" is missing below.
    OutputPage page;
    page.instrument("imp50", 1.0);
    // "Wide" has no numeric value and is dropped, so the later options move up: 5 V is at position
    // 2, not 3.
    EXPECT_EQ(page.labels(*page.rangeSelect), (std::vector<std::string>{"off", "0.5 V", "5 V"}));
    page.instrument("range", 0.0);
    EXPECT_EQ(page.table.getInt("/local/p/sigouts/1/range"), 1) << "a range of 0 takes the first non-zero option";
    page.instrument("range", 3.0);
    // 3.0 is too large for the 0.5 V option, whose value is -0.5, and goes on to 5 V.
    EXPECT_EQ(page.table.getInt("/local/p/sigouts/1/range"), 2);

    // Without rules the select stays empty, so neither the reported range nor position 0 has an
    // option to match.
    OutputPage bare("");
    bare.instrument("imp50", 0.0);
    bare.instrument("range", 0.0);
    bare.choose(0);
    EXPECT_TRUE(bare.rangeSelect->getOptions().empty());
    EXPECT_TRUE(bare.table.writes.empty());
}

TEST(OutputControlsTest, AMissingOrWrongSelectIsLoggedWithTheIdMapsMessage) {
    OutputPage page;
    // Output 0's controls: no range select at all, and an element of another kind under the unit select's id.
    const auto notASelect =
        std::make_shared<detail::HTMLSigOutCtrl>("oa0sel", "", "p", page.context.page, page.services.device);
    // Registered but not initialised: it merely occupies the id that output 0's unit control will
    // look up.
    notASelect->registerId();
    page.table.entries["/dev1234/sigouts/0/on"];
    // Starts after the page is built, so the records come from output 0's controls.
    LogCapture log(logging::warning);
    const auto output = std::make_shared<detail::HTMLSigOutCtrl>("so0", "", "p", page.context.page, page.services.device);
    output->init();
    output->onChildrenConstructed();
    const auto unit = std::make_shared<detail::HTMLOutAmpCtrl>("oa0", "", "p", page.context.page, page.services.device);
    unit->init();
    unit->onChildrenConstructed();
    page.table.instrument("/dev1234/sigouts/0/imp50", 1.0);
    page.table.settle();
    EXPECT_THAT(log.records(),
                Contains("[warning] Caught exception in HTMLSigOutCtrl Object with id 'so0outrange' is not found."));
    // Both messages must be there: one control's failure may not keep the other from reporting its
    // own.
    EXPECT_THAT(log.records(),
                Contains("[warning] Caught exception in HTMLOutAmpCtrl Object with id 'oa0sel' is not a select."));
}

TEST(OutputControlsTest, UsageLocksTheOutputsControls) {
    OutputPage page;
    page.instrument("autorange", 1.0);
    EXPECT_TRUE(page.table.entryOf("/local/p/sigouts/1/range").readOnly) << "auto range owns the range";
    // Auto range goes off first, so that the range lock checked below comes from the usage alone.
    page.instrument("autorange", 0.0);
    page.table.browser("/local/dev1234/sigouts/1/usage", int64_t{16});
    page.table.settle();
    for (const char* path : {"/dev1234/sigouts/1/on", "/dev1234/sigouts/1/imp50", "/dev1234/sigouts/1/autorange",
                             "/local/p/sigouts/1/range"}) {
        SCOPED_TRACE(path);
        EXPECT_TRUE(page.table.entryOf(path).readOnly);
    }
    page.table.browser("/local/dev1234/sigouts/1/usage", int64_t{0});
    page.table.settle();
    EXPECT_FALSE(page.table.entryOf("/local/p/sigouts/1/range").readOnly);
    EXPECT_FALSE(page.table.entryOf("/dev1234/sigouts/1/on").readOnly);
}

TEST(OutputControlsTest, TheAmplitudeUnitFollowsFiftyOhm) {
    OutputPage page;
    page.instrument("imp50", 1.0);
    EXPECT_EQ(page.labels(*page.unitSelect), (std::vector<std::string>{"Vpk", "Vrms", "dBm"}));
    // Position 2 is dBm, which the change to high impedance below disables while it is selected.
    page.table.browser("/local/outampsel/1", int64_t{2});
    page.table.settle();
    page.instrument("imp50", 0.0);
    EXPECT_EQ(page.labels(*page.unitSelect), (std::vector<std::string>{"Vpk", "Vrms", "dBm-"}));
    // The selection falls back to position 0, Vpk, as a disabled option may not stay chosen.
    EXPECT_EQ(page.table.getString("/local/outampsel/1"), "0") << "dBm needs the 50 ohm load";
}

TEST(OutputControlsTest, AnImpedanceUnitLocksTheInputsSwitches) {
    OutputPage page;
    // The shared page has no input control, so this test adds one; it acts on the input entries
    // the page created.
    auto input = std::make_shared<detail::HTMLSigInCtrl>("si0", "", "p", page.context.page, page.services.device);
    input->init();
    page.table.browser("/local/dev1234/sigins/0/usage", int64_t{16});
    page.table.settle();
    EXPECT_TRUE(page.table.entryOf("/dev1234/sigins/0/ac").readOnly);
    // The usage locks the coupling switch but leaves the range free, so the lock does not cover
    // the whole input.
    EXPECT_FALSE(page.table.entryOf("/dev1234/sigins/0/range").readOnly) << "no impedance option: no auto input range";
    page.table.browser("/local/dev1234/sigins/0/usage", int64_t{0});
    page.table.settle();
    EXPECT_FALSE(page.table.entryOf("/dev1234/sigins/0/ac").readOnly);
}

}  // namespace
}  // namespace kelvor::test
