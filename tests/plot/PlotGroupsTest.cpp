/*
 * Checks how a plot sorts its signals into groups, how the grouping control's commands rearrange
 * them, and how the selected group steers the y axis, the pan targets, the drawing order and the
 * opacity. Signals are added to a fresh plot, then commands or direct calls act on them, and the
 * outcome is read from the group list, the waves, the local parameters or the rendered text. The y
 * axis and the selected group share one range: a change on the axis goes to that group and its
 * waves, and selecting another group brings its range back. Each group otherwise keeps its own
 * range.
 */
#include "GroupFixture.hpp"
#include "base/LogCapture.hpp"
#include "plot/EventHandler.hpp"
#include "plot/PNGCanvas.hpp"
#include "plot/SVGAxisLabel.hpp"
#include "plot/SignalGroupLimits.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace kelvor::test {
namespace {

constexpr const char* kX0 = "/dev1/demods/0/sample.x";
constexpr const char* kX1 = "/dev1/demods/1/sample.x";
constexpr const char* kX2 = "/dev1/demods/2/sample.x";
// Nodes without a "group" property: their groups take the wave's label.
constexpr const char* kAux0 = "/dev1/auxins/0/sample.v";
constexpr const char* kAux1 = "/dev1/auxins/1/sample.v";

// Adds one signal, given as path and signal name joined by a dot, with a single point at 0,0.
// Tests that depend on the drawn extent replace the points later. An inactive signal still gets a
// wave and a group, but is not drawn.
void add(GroupFixture& f, const std::string& text, const std::string& unit, bool active = true) {
    const PathSignalPair pair(text);
    f.plot().addPoints(pair.path, pair.signal, {{0, 0}}, active, unit);
}

// A wave's unit changes, as a wave pipeline tells its plot; the update pass runs the group update.
void changeUnit(GroupFixture& f, const std::string& text, const std::string& unit) {
    auto wave = f.plot().wave(PathSignalPair(text));
    // The unit has to be set before the plot is told, since the range handed over carries it.
    wave->range().unit = unit;
    f.plot().updateGroupLimit(wave->range(), wave->getSignal());
    f.pass();
}

// The behaviours of the plot's group update and of the grouping control's commands, each from a fresh
// plot: what the groups hold afterwards, and the error line logged, if any.
TEST(PlotGroupsTest, GroupUpdatesAndCommands) {
    // One row of the table. The layout lists the groups in order, separated by a bar, each with
    // its name, a star if it is selected, and its signals. An empty logged text means that no
    // error may be logged.
    struct Case {
        const char* what;
        std::function<void(GroupFixture&)> steps;
        std::string layout;
        std::string logged;
    };
    const std::vector<Case> cases = {
        {"a group property and the unit name the group",
         [](GroupFixture& f) {
             // Both volt signals share one group, while the ampere signal needs its own because
             // the unit is part of a group's type. The group added last ends up selected.
             add(f, kX0, "V");
             add(f, kX1, "V");
             add(f, kX2, "A");
         },
         "Demod (V): /dev1/demods/0/sample.x /dev1/demods/1/sample.x | Demod (A)*: /dev1/demods/2/sample.x", ""},
        {"without the property the label and the unit do",
         [](GroupFixture& f) {
             add(f, kAux0, "V");
             add(f, kAux1, "A");
         },
         "Amplitude (V): /dev1/auxins/0/sample.v | Amplitude (A)*: /dev1/auxins/1/sample.v", ""},
        {"a taken name of another type gets a number",
         [](GroupFixture& f) {
             add(f, kAux0, "mV");
             // The rename changes only the name, the group's type stays mV. The volt signal added
             // next may not join it despite the matching name, so its new group gets the number.
             f.command("rename", {"Amplitude (mV)", "Amplitude (V)"});
             add(f, kAux1, "V");
         },
         "Amplitude (V): /dev1/auxins/0/sample.v | Amplitude (V) [1]*: /dev1/auxins/1/sample.v", ""},
        {"a unit change renames the group",
         [](GroupFixture& f) {
             add(f, kAux0, "V");
             changeUnit(f, kAux0, "mV");
         },
         "Amplitude (mV)*: /dev1/auxins/0/sample.v", ""},
        {"a unit change to a taken name adds a number",
         [](GroupFixture& f) {
             add(f, kAux0, "V");
             add(f, kAux1, "mV");
             // The two groups now have the same type but are not merged; the renamed one takes the
             // number, and the selection stays where it was.
             changeUnit(f, kAux0, "mV");
         },
         "Amplitude (mV) [1]: /dev1/auxins/0/sample.v | Amplitude (mV)*: /dev1/auxins/1/sample.v", ""},
        {"the last signal of a plain group takes the group with it",
         [](GroupFixture& f) {
             add(f, kAux0, "V");
             add(f, kAux1, "A");
             f.command("deletesignal", {kAux1});
         },
         "Amplitude (V)*: /dev1/auxins/0/sample.v", ""},
        {"a group made from a group property stays when empty",
         [](GroupFixture& f) {
             add(f, kX0, "V");
             add(f, kAux1, "A");
             // Compare the case before: there the emptied group vanished, here it stays in the
             // list without signals.
             f.command("deletesignal", {kX0});
         },
         "Demod (V): | Amplitude (A)*: /dev1/auxins/1/sample.v", ""},
        {"newgroup names the group after the alias and leaves no empty group",
         [](GroupFixture& f) {
             add(f, kAux0, "V");
             add(f, kAux1, "V");
             f.command("newgroup", {kAux0, "Amplitude (V)"});
             // The second move takes the last signal out of the source group, which then
             // disappears. The new groups are placed in the order of the commands.
             f.command("newgroup", {kAux1, "Amplitude (V)"});
         },
         "Group of /dev1/auxins/0/sample v: /dev1/auxins/0/sample.v | "
         "Group of /dev1/auxins/1/sample v*: /dev1/auxins/1/sample.v",
         ""},
        {"newgroup numbers a taken name",
         [](GroupFixture& f) {
             add(f, kAux0, "V");
             add(f, kAux1, "V");
             // The rename occupies the name that the next command would build from the signal.
             // That collision is numbered in round brackets, whereas a clash between types uses
             // square ones.
             f.command("rename", {"Amplitude (V)", "Group of /dev1/auxins/0/sample v"});
             f.command("newgroup", {kAux0, "Group of /dev1/auxins/0/sample v"});
         },
         "Group of /dev1/auxins/0/sample v: /dev1/auxins/1/sample.v | "
         "Group of /dev1/auxins/0/sample v (1)*: /dev1/auxins/0/sample.v",
         ""},
        {"newgroup of a signal the group does not hold",
         [](GroupFixture& f) {
             add(f, kAux0, "V");
             // The second signal was never added, so the move fails with a logged line and the
             // groups stay as they were.
             f.command("newgroup", {kAux1, "Amplitude (V)"});
         },
         "Amplitude (V)*: /dev1/auxins/0/sample.v",
         "HTMLSignalGrouping: Signal move to new group failed - signal not found in source group"},
        {"signalmove between groups of one type",
         [](GroupFixture& f) {
             add(f, kAux0, "V");
             add(f, kAux1, "V");
             f.command("newgroup", {kAux1, "Amplitude (V)"});
             // The items are the signal, its source group and its target group. The move empties
             // the source, which goes away, so the selection passes to the target.
             f.command("signalmove", {kAux1, "Group of /dev1/auxins/1/sample v", "Amplitude (V)"});
         },
         "Amplitude (V)*: /dev1/auxins/0/sample.v /dev1/auxins/1/sample.v", ""},
        {"signalmove between types is refused",
         [](GroupFixture& f) {
             add(f, kAux0, "V");
             add(f, kAux1, "A");
             f.command("signalmove", {kAux1, "Amplitude (A)", "Amplitude (V)"});
         },
         "Amplitude (V): /dev1/auxins/0/sample.v | Amplitude (A)*: /dev1/auxins/1/sample.v",
         "HTMLSignalGrouping: Signal move failed - source & target groups type mismatch, resyncing tree"},
        {"rename to its own name is refused",
         [](GroupFixture& f) {
             add(f, kAux0, "V");
             // The group's own name counts as taken, so even a rename that would change nothing is
             // reported as an error.
             f.command("rename", {"Amplitude (V)", "Amplitude (V)"});
         },
         "Amplitude (V)*: /dev1/auxins/0/sample.v",
         "HTMLSignalGrouping: Rename group failed - target name already exists, resyncing tree"},
        {"deletegroup of an unknown name",
         [](GroupFixture& f) {
             add(f, kAux0, "V");
             f.command("deletegroup", {"Nope"});
         },
         "Amplitude (V)*: /dev1/auxins/0/sample.v", "HTMLSignalGrouping: deletegroup command - group 'Nope' not found"},
        {"select with two items",
         [](GroupFixture& f) {
             add(f, kAux0, "V");
             f.command("select", {kAux0, "x"});
         },
         "Amplitude (V)*: /dev1/auxins/0/sample.v",
         "HTMLSignalGrouping: Signal / group select command - invalid data"},
        {"an unknown command lists its data",
         [](GroupFixture& f) { f.command("explode", {"a", "b"}); }, "",
         "HTMLSignalGrouping: Unknown command: explode, with data: a b "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        GroupFixture fixture;
        // Capturing starts after the fixture is built, so lines logged during its setup do not
        // count against the case.
        LogCapture log(logging::error);
        c.steps(fixture);
        EXPECT_EQ(fixture.layout(), c.layout);
        // Waves subscribe their node paths, which a session without data server refuses with a line.
        std::vector<std::string> records = log.records();
        std::erase_if(records, [](const std::string& r) { return r.starts_with("[error] No data server connection"); });
        if (c.logged.empty()) {
            // The message after the check is evaluated only on failure, when the list has a first
            // record to show.
            EXPECT_TRUE(records.empty()) << records.front();
        } else {
            // This has to be an assertion that ends the test, because reading the first record of
            // an empty list would be undefined.
            ASSERT_EQ(records.size(), 1u);
            EXPECT_EQ(records.front(), "[error] " + c.logged);
        }
    }
}

TEST(PlotGroupsTest, EachGroupKeepsItsOwnYRange) {
    GroupFixture f;
    add(f, kAux0, "V");
    add(f, kAux1, "V");
    f.command("newgroup", {kAux1, "Amplitude (V)"});
    ASSERT_EQ(f.groups().size(), 2u);
    // The new group is selected: zooming y (about its start) changes its range and its wave only.
    f.plot().getYLimit().zoom(2.0);
    const Limit& kept = f.groups()[0].getLimit();
    const Limit& zoomed = f.groups()[1].getLimit();
    EXPECT_DOUBLE_EQ(kept.pStart, -1.0);
    EXPECT_DOUBLE_EQ(kept.pEnd, 1.0);
    EXPECT_DOUBLE_EQ(zoomed.pStart, -1.0);
    EXPECT_DOUBLE_EQ(zoomed.pEnd, 0.0);
    EXPECT_DOUBLE_EQ(f.plot().wave(PathSignalPair(kAux0))->range().pEnd, 1.0);
    EXPECT_DOUBLE_EQ(f.plot().wave(PathSignalPair(kAux1))->range().pEnd, 0.0);
    // Selecting the other group shows its range on the axis again.
    f.plot().selectGroup("Amplitude (V)");
    EXPECT_DOUBLE_EQ(f.plot().getYLimit().pEnd, 1.0);
    EXPECT_EQ(f.plot().getSelectedGroupName(), "Amplitude (V)");
}

// Every group's range follows what its own visible waves drew: the selected one's on the y axis (with the
// pixel span for the "auto" button), another's in its waves, a hidden wave taking the range unmeasured.
TEST(PlotGroupsTest, AutoScalingFitsEachGroupToItsOwnWaves) {
    constexpr const char* kAux2 = "/dev1/auxins/2/sample.v";
    constexpr const char* kAux3 = "/dev1/auxins/3/sample.v";
    GroupFixture f;
    add(f, kAux0, "V");
    add(f, kAux1, "V");
    // Added before the new group is made, this signal stays in the first group, where it will be
    // the hidden one.
    add(f, kAux3, "V");
    add(f, kAux2, "V");
    f.command("newgroup", {kAux2, "Amplitude (V)"});
    ASSERT_EQ(f.layout(),
              "Amplitude (V): /dev1/auxins/0/sample.v /dev1/auxins/1/sample.v /dev1/auxins/3/sample.v | "
              "Group of /dev1/auxins/2/sample v*: /dev1/auxins/2/sample.v");
    // The visible waves of the first group reach from -1..2 and 0..5, together -1..5. The hidden
    // wave's -500..500 would swamp that if it were measured. The other group spans 10..20.
    f.plot().wave(PathSignalPair(kAux0))->points = {{0, -1}, {1, 2}};
    f.plot().wave(PathSignalPair(kAux1))->points = {{0, 0}, {1, 5}};
    auto hidden = f.plot().wave(PathSignalPair(kAux3));
    hidden->points = {{0, -500}, {1, 500}};
    hidden->visible = false;
    f.plot().wave(PathSignalPair(kAux2))->points = {{0, 10}, {1, 20}};
    // The unselected group is switched through its own limit, the selected one through the plot's
    // y axis.
    f.groups()[0].getLimit().setAutoScaling(scalingAuto);
    f.plot().getYLimit().setAutoScaling(scalingAuto);
    // A scaled range redraws its waves, which measure again: a few passes settle it.
    for (int pass = 0; pass < 4; ++pass) {
        // Without the mark a pass could find nothing changed and skip the drawing, and with it the
        // measuring.
        f.plot().markChanged();
        f.plotFixture.render();
    }

    const Limit& other = f.groups()[0].getLimit();
    // The range has to cover -1..5 with a margin of less than 1 at either end.
    EXPECT_LE(other.pStart, -1.0);
    EXPECT_GT(other.pStart, -2.0);
    EXPECT_GE(other.pEnd, 5.0);
    EXPECT_LT(other.pEnd, 6.0);
    // One visible and one hidden wave: both must carry exactly the group's range, so that the
    // hidden one fits when it is switched on.
    for (const char* signal : {kAux0, kAux3}) {
        SCOPED_TRACE(signal);
        EXPECT_EQ(f.plot().wave(PathSignalPair(signal))->range().pStart, other.pStart);
        EXPECT_EQ(f.plot().wave(PathSignalPair(signal))->range().pEnd, other.pEnd);
    }
    // The group's limit and the plot's axis are separate objects, so both are checked against the
    // extent 10..20.
    for (const Limit* selected : {&f.groups()[1].getLimit(), &f.plot().getYLimit()}) {
        EXPECT_LE(selected->pStart, 10.0);
        EXPECT_GT(selected->pStart, 9.0);
        EXPECT_GE(selected->pEnd, 20.0);
        EXPECT_LT(selected->pEnd, 21.0);
    }
    EXPECT_TRUE(f.plot().getYLimit().zoomRectangle.has_value());
}

TEST(PlotGroupsTest, SelectionDecidesPanTargetsDrawingOrderAndOpacity) {
    GroupFixture f;
    add(f, kAux0, "V");
    add(f, kAux1, "A");
    // The inactive signal serves the check further down that a hidden wave leaves no element in
    // the rendered text.
    add(f, kX0, "A", false);
    auto selectedWave = f.plot().wave(PathSignalPair(kAux0));
    auto otherWave = f.plot().wave(PathSignalPair(kAux1));
    // Recognisable ids show in the list below whose pan targets the selection lets through.
    selectedWave->addPanId("w-own");
    otherWave->addPanId("w-other");
    f.plot().selectGroup("Amplitude (V)");
    const std::string panIds = f.plot().getEventHandler()->getPanIdList();
    const std::string eventId = f.groups()[0].getEventId();
    EXPECT_NE(panIds.find("w-own"), std::string::npos);
    EXPECT_EQ(panIds.find("w-other"), std::string::npos);
    EXPECT_NE(panIds.find(eventId + "c1"), std::string::npos);
    EXPECT_EQ(panIds.find(f.groups()[1].getEventId()), std::string::npos) << "the other group was selected before";
    EXPECT_NE(panIds.find("tab1p0ha0"), std::string::npos) << "axis pan ids stay";
    // Selection also shows in the opacity: waves of the selected group get 0.8, the others 0.5.
    EXPECT_DOUBLE_EQ(selectedWave->colour.alpha, 0.8);
    EXPECT_DOUBLE_EQ(otherWave->colour.alpha, 0.5);

    // The selected group draws last: its wave renders after the other one.
    const std::string answer = f.plotFixture.render();
    // SVG paints later elements over earlier ones, so the order of the ids in the text is the
    // stacking order.
    EXPECT_LT(answer.find("id=\"" + otherWave->getId() + "g\""), answer.find("id=\"" + selectedWave->getId() + "g\""));
    // A hidden wave is not drawn.
    EXPECT_EQ(answer.find("id=\"" + f.plot().wave(PathSignalPair(kX0))->getId() + "g\""), std::string::npos);

    // A group without active signals cannot be selected while another has some.
    f.command("setactive", {kAux0, "True"});
    EXPECT_EQ(f.plot().getSelectedGroupName(), "Amplitude (A)") << "switching off the last active signal moves on";
    f.plot().selectGroup("Amplitude (V)");
    EXPECT_EQ(f.plot().getSelectedGroupName(), "Amplitude (A)");
}

// The group's flags follow a switched signal at once, not at the next group update: the selection never
// rests on a group that shows nothing while another shows signals.
TEST(PlotGroupsTest, SwitchingOffTheSelectedGroupsLastSignalSelectsAShownGroupAtOnce) {
    GroupFixture f;
    add(f, kAux0, "V");
    add(f, kAux1, "A");
    f.plot().selectGroup("Amplitude (V)");
    ASSERT_EQ(f.plot().getSelectedGroupName(), "Amplitude (V)");

    // Called directly and without an update pass afterwards, so the checks see only what the call
    // itself did.
    f.plot().setSignalActive(kAux0, false);
    EXPECT_FALSE(findGroupByName(f.groups(), "Amplitude (V)")->hasActiveSignals());
    EXPECT_EQ(f.plot().getSelectedGroupName(), "Amplitude (A)");
    // The parameter names a signal, not a group, and has to move along to a signal of the newly
    // selected group.
    EXPECT_EQ(f.plotFixture.session.subscription.getString("/local/tab1p0/selectedsignal"), kAux1);

    f.plot().setSignalActive(kAux0, true);
    EXPECT_EQ(f.plot().getSelectedGroupName(), "Amplitude (V)") << "a signal switched on brings its group";
}

// A click on a legend row selects the signal with its group, so that the y axis shows that group's range;
// the wave placed last, drawn on top, gives its group's raster canvas the layer laid down first.
TEST(PlotGroupsTest, TheLegendSelectsTheSignalWithItsGroup) {
    GroupFixture f;
    add(f, kX0, "V");
    add(f, kX1, "V");
    add(f, kAux0, "A");
    f.plot().selectGroup("Amplitude (A)");
    // Zooming gives the ampere group the range -1..0 while the other keeps -1..1, so the axis end,
    // 0 or 1, later tells which group's range is shown.
    f.plot().getYLimit().zoom(2.0);
    f.plot().selectGroup("Demod (V)");
    ASSERT_DOUBLE_EQ(f.plot().getYLimit().pEnd, 1.0);
    // Fetches the group's canvas for the shared x axis and the group's own range, and returns the
    // name of its bottom layer. Layers are named after wave ids, so the result can be compared
    // with a wave directly.
    const auto baseLayer = [&](const std::string& groupName) {
        SignalGroup& group = *findGroupByName(f.groups(), groupName);
        const auto canvas = group.getCanvas(f.plot().getXLimit(), group.getLimit());
        return canvas->selectLayer(PNGCanvas::kWaveImage, "probe", false).baseLayerName();
    };
    const auto waveId = [&](const char* text) { return f.plot().wave(PathSignalPair(text))->getId(); };
    EXPECT_EQ(baseLayer("Demod (V)"), waveId(kX0));
    EXPECT_EQ(baseLayer("Amplitude (A)"), waveId(kAux0));

    // Sends the command the way the page does, with the zero-based row as text, and runs a pass to
    // deliver the outcome. Rows follow the order of adding, so row 2 is the ampere signal.
    const auto click = [&](std::size_t row) {
        CmdParser command("command", "tab1p0l0", "waveselect");
        command.data = {std::to_string(row)};
        f.plot().getLegend().action(command);
        f.pass();
    };
    click(2);
    EXPECT_EQ(f.plot().getSelectedGroupName(), "Amplitude (A)");
    EXPECT_EQ(f.plotFixture.session.subscription.getString("/local/tab1p0/selectedsignal"), kAux0);
    EXPECT_DOUBLE_EQ(f.plot().getYLimit().pEnd, 0.0) << "the group's own zoomed range";
    click(1);
    EXPECT_EQ(f.plot().getSelectedGroupName(), "Demod (V)");
    EXPECT_EQ(f.plotFixture.session.subscription.getString("/local/tab1p0/selectedsignal"), kX1);
    EXPECT_DOUBLE_EQ(f.plot().getYLimit().pEnd, 1.0);
    // Before the click the group's first wave held this place; selecting the second row hands it
    // to that signal's wave.
    EXPECT_EQ(baseLayer("Demod (V)"), waveId(kX1));
}

TEST(PlotGroupsTest, SignalsAndWaves) {
    GroupFixture f;
    add(f, kAux0, "V");
    add(f, kAux1, "V", false);
    const auto first = f.plot().wave(PathSignalPair(kAux0));
    EXPECT_EQ(first->getId(), "tab1p0w1");
    // Same signals, other order and flags: nothing changes.
    f.plot().setSignals({PlotSignal{PathSignalPair(kAux1), true}, PlotSignal{PathSignalPair(kAux0), false}});
    EXPECT_EQ(f.plot().getSignals()[0].pair.toString(), kAux0);
    EXPECT_TRUE(f.plot().getSignals()[0].active);
    EXPECT_FALSE(f.plot().getSignals()[1].active);
    // A new wave takes the smallest free number, also one freed by a dropped wave.
    add(f, kX0, "V");
    EXPECT_EQ(f.plot().wave(PathSignalPair(kX0))->getId(), "tab1p0w3");
    f.command("deletesignal", {kAux0});
    EXPECT_EQ(f.plot().wave(PathSignalPair(kAux1))->getId(), "tab1p0w2") << "a kept signal keeps its wave";
    add(f, kX1, "V");
    EXPECT_EQ(f.plot().wave(PathSignalPair(kX1))->getId(), "tab1p0w1");
}

TEST(PlotGroupsTest, ColoursComeFromTheThemeMap) {
    GroupFixture f;
    const auto& map = f.plotFixture.config.getThemeColors(0);
    ASSERT_GE(map.size(), 2u);
    // The loop runs to the map's length inclusive, adding one signal more than there are colours.
    // The last one therefore wraps round to colour index 0.
    for (std::size_t i = 0; i <= map.size(); ++i) {
        add(f, "/dev1/auxins/" + std::to_string(i) + "/sample.v", "V");
    }
    // Index modulo the map's length; a missing theme falls back to theme 0.
    f.plotFixture.display.theme = 7;
    const RGBAColor wrapped = f.plot().getWaveColour(map.size(), false);
    EXPECT_DOUBLE_EQ(wrapped.red, map[0].red);
    EXPECT_DOUBLE_EQ(wrapped.alpha, 1.0);
    EXPECT_EQ(f.plot().getSignals().back().colorIndex, 0);
    EXPECT_EQ(f.plot().getSignals()[1].colorIndex, 1);

    struct Case {
        RGBAColor colour;
        std::string text;
    };
    // Channels are scaled by 255 and rounded: 0.5 gives 127.5 and so 80 in hex, 0.2 gives 51 and
    // so 33. Values outside 0..1 are clamped, as 1.5 to ff and -0.2 to 00. Alpha has no part in
    // the text, as the last row with alpha 0 shows.
    const std::vector<Case> cases = {
        {{0.999, 0.001, 0.5, 1}, "#ff0080"},
        {{1.5, -0.2, 0.0, 1}, "#ff0000"},
        {{0.0, 1.0, 0.2, 0}, "#00ff33"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(rgbToHexString(c.colour), c.text);
    }
}

TEST(PlotGroupsTest, NewGroupStopsAtTheCap) {
    GroupFixture f;
    // All these signals share one unit and land in a single group, one signal more than the number
    // of groups allowed.
    for (std::size_t i = 0; i < signalGroupLimits::kMaxGroupsPerPlot + 1; ++i) {
        add(f, "/dev1/auxins/" + std::to_string(i) + "/sample.v", "V");
    }
    // With a cap of N there are N moves, but the original group already counts as one, so only N -
    // 1 succeed. Of the N + 1 signals, 2 stay behind in the first group.
    for (std::size_t i = 0; i < signalGroupLimits::kMaxGroupsPerPlot; ++i) {
        f.command("newgroup", {"/dev1/auxins/" + std::to_string(i) + "/sample.v", "Amplitude (V)"});
    }
    EXPECT_EQ(f.groups().size(), signalGroupLimits::kMaxGroupsPerPlot);
    EXPECT_EQ(f.groups().front().getName(), "Amplitude (V)");
    EXPECT_EQ(f.groups().front().getSignals().size(), 2u) << "the last moves were refused";
}

}  // namespace
}  // namespace kelvor::test
