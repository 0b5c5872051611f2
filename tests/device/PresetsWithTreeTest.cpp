/*
 * Checks how a preset turns into a list of signal paths and how that list reacts to later changes.
 * The tests build a page from rule text, play unit enables or browser writes into it, and compare
 * the preset node, the selection node and the changed flag. The selection is one string of
 * comma-separated paths, so the order of the signals counts in the comparisons.
 */
#include "PresetPageFixture.hpp"

#include <gtest/gtest.h>

namespace kelvor::test {
namespace {

// The groups cover three situations: "two" and "imps" filter by enabled units, "box" has no
// filter. The "imps" preset also lists unit 5, while the page has two impedance units, so that
// path must drop out of the selection.
const std::string kPresetRules =
    R"(<preset-group name="numerical" default="two">)"
    R"(<preset value="two" label="Two" filter="enabled-demods" columns="2">)"
    R"(<signal><path>/$device$/demods/0/sample.r</path></signal>)"
    R"(<signal><path>/$device$/demods/2/sample.r</path></signal></preset>)"
    R"(<preset value="imps" label="Impedance" filter="enabled-imps">)"
    R"(<signal><path>/$device$/imps/0/sample</path></signal>)"
    R"(<signal><path>/$device$/imps/1/sample</path></signal>)"
    R"(<signal><path>/$device$/imps/5/sample</path></signal></preset>)"
    R"(<preset value="box" label="Boxcars">)"
    R"(<signal><path>/$device$/boxcars/1/sample</path></signal>)"
    R"(<signal><path>/$device$/demods/3/sample.x</path></signal></preset>)"
    R"(</preset-group>)";

// The form the rule paths take once $device$ is replaced by the instrument's name.
const std::string demod0 = "/dev1234/demods/0/sample.r";
const std::string demod2 = "/dev1234/demods/2/sample.r";

TEST(PresetsWithTreeTest, MatchSignalPathAsksTheUnitBehindThePath) {
    PresetPage page(kPresetRules);
    // One demodulator, one boxcar and one impedance unit are switched off, so each of these kinds
    // has both a live and a dead path in the table below.
    page.enable("demods/1", 0);
    page.enable("boxcars/0", 0);
    page.enable("imps/1", 0);
    struct Case {
        const char* path;
        bool live;
    };
    // Units that do not exist are treated by kind: demodulator 9 still matches, while boxcar 2,
    // PID 4 and aucarts 1 do not.
    const Case cases[] = {
        {"/dev1234/demods/0/sample", true},
        {"/dev1234/demods/1/sample", false},
        {"/dev1234/demods/9/sample", true},  // a demodulator never seen counts as enabled
        {"/DEV1234/DEMODS/0/SAMPLE", true},
        {"/dev1234/demods/0/sample.r", false},  // the expressions match whole node paths
        {"/demods/0/sample", false},            // no index at level 2
        {"/dev1/scopes/0/wave", false},
        {"/dev1234/boxcars/0/sample", false},
        {"/dev1234/boxcars/1/sample", true},
        {"/dev1234/boxcars/2/sample", false},  // beyond the boxcars' index digits
        {"/dev1234/pids/3/stream/value", true},
        {"/dev1234/pids/3/stream/", false},
        {"/dev1234/pids/4/stream/value", false},
        {"/dev1234/aucarts/0/sample", true},
        {"/dev1234/aucarts/1/sample", false},  // beyond the units
        {"/dev1234/aupolars/0/sample", true},
        {"/dev1234/imps/0/sample", true},
        {"/dev1234/imps/1/sample", false},
        {"/dev1234/auxins/0/sample", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(page.presets->matchSignalPath(c.path), c.live);
    }
}

// What the select offers and which option it shows chosen.
TEST(PresetsWithTreeTest, TheSelectOffersTheGroupAndManualWithOneChoice) {
    struct Case {
        const char* name;
        std::string rules;
        std::vector<std::string> offered;
        std::string chosen;
    };
    // Preset "b" has no signals, yet it is offered and can be the default.
    const std::string twoPresets = R"(<preset value="a" label="A"><signal><path>/$device$/demods/0/sample</path>)"
                                   R"(</signal></preset><preset value="b" label="B"/>)";
    const std::vector<Case> cases = {
        {"the default", R"(<preset-group name="numerical" default="b">)" + twoPresets + "</preset-group>",
         {"a", "b", "man"}, "b"},
        {"a default that names none: the first",
         R"(<preset-group name="numerical" default="nothing">)" + twoPresets + "</preset-group>",
         {"a", "b", "man"}, "a"},
        {"an empty group", R"(<preset-group name="numerical" default="a"/>)", {}, ""},
        {"no group", R"(<preset-group name="plotter" default="a">)" + twoPresets + "</preset-group>", {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The rules are read while the page is built, so each case needs a page of its own.
        PresetPage page(c.rules);
        std::vector<std::string> offered;
        std::vector<std::string> chosen;
        for (const auto& option : page.select->getOptions()) {
            offered.push_back(option->getValue());
            // Collects every selected option instead of stopping at the first, so two options
            // marked at once would fail the comparison.
            if (option->isSelected()) {
                chosen.push_back(option->getValue());
            }
        }
        EXPECT_EQ(offered, c.offered);
        // No expected choice means an empty list, not a list holding one empty string.
        EXPECT_EQ(chosen, c.chosen.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.chosen});
        EXPECT_EQ(page.preset(), c.chosen);
    }
}

TEST(PresetsWithTreeTest, FiltersKeepTheSignalsOfEnabledUnits) {
    PresetPage page(kPresetRules);
    EXPECT_EQ(page.preset(), "two") << "the group's default";
    EXPECT_EQ(page.selection(), demod0 + "," + demod2);
    // Demodulator 2 leaves the selection while the preset is active and comes back, in its old
    // place, when it is enabled again.
    page.enable("demods/2", 0);
    EXPECT_EQ(page.selection(), demod0) << "an active filtered preset follows the enables";
    EXPECT_EQ(page.preset(), "two") << "the control's own write leaves the preset";
    page.enable("demods/2", 1);
    EXPECT_EQ(page.selection(), demod0 + "," + demod2);

    // The unit goes off before its preset is chosen, so the filter has to use the state at the
    // moment of the choice and not only later changes.
    page.enable("imps/1", 0);
    page.choose("imps");
    EXPECT_EQ(page.selection(), "/dev1234/imps/0/sample") << "disabled and unknown units are left out";
    page.enable("imps/1", 1);
    EXPECT_EQ(page.selection(), "/dev1234/imps/0/sample,/dev1234/imps/1/sample");

    // Demodulator 3 is off, but "box" has no filter and so still lists it.
    page.enable("demods/3", 0);
    page.choose("box");
    EXPECT_EQ(page.selection(), "/dev1234/boxcars/1/sample,/dev1234/demods/3/sample.x") << "\"all\" keeps all";

    page.choose("man");
    EXPECT_EQ(page.selection(), "/dev1234/boxcars/1/sample,/dev1234/demods/3/sample.x") << "man keeps the choice";
}

TEST(PresetsWithTreeTest, TheUsersChoiceMakesThePresetManual) {
    PresetPage page(kPresetRules);
    // Building the page applies the default preset and raises the flag. This call also lowers it,
    // which gives the rest of the test a known start.
    ASSERT_TRUE(page.presetChanged());
    // Choosing the preset again writes the selection it already shows: no echo comes back, so the next
    // change, the user's, must still count as the user's.
    page.choose("man");
    page.choose("two");
    EXPECT_EQ(page.selection(), demod0 + "," + demod2);
    // Drops the flag raised by the two choices, so that the check at the end can only see the
    // write to the selection.
    page.presetChanged();
    // A browser write straight to the selection stands for the user picking signals by hand. The
    // preset must turn to "man" and the flag must rise.
    page.table.browser("/local/t1/signalselect", demod2);
    page.table.settle();
    EXPECT_EQ(page.preset(), "man");
    EXPECT_TRUE(page.presetChanged());
}

TEST(PresetsWithTreeTest, SwitchingAUnitOfASelectedSignalRaisesPresetChanged) {
    PresetPage page(kPresetRules);
    // This preset selects boxcar 1 and demodulator 3, so switching boxcar 0 must stay without
    // effect while either of the other two raises the flag.
    page.choose("box");
    page.presetChanged();
    page.enable("boxcars/0", 0);
    EXPECT_FALSE(page.presetChanged()) << "no signal of boxcar 0 is selected";
    page.enable("boxcars/1", 0);
    EXPECT_TRUE(page.presetChanged());
    page.enable("demods/3", 0);
    EXPECT_TRUE(page.presetChanged()) << "a demodulator outside a filtered preset counts too";
}

}  // namespace
}  // namespace kelvor::test
