// The numerical figure's selected tiles: what the selection controls show, the edits that reach only the
// selected tiles (mapping, scaling, window, name, wheel, double click, zoom to limits), the refused inputs
// of the page, and the ghosted tile of a switched-off demodulator with the simulated data server.
#include "NumericalFixture.hpp"
#include "base/LogCapture.hpp"
#include "daq/DAQConnection.hpp"
#include "model/LocalParameters.hpp"
#include "support/SimulatedDataServer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <iomanip>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace kelvor::test {
namespace {

// Records the read-only and hidden states the figure gives the paths it subscribes to.
struct ControlStates : SubscriberBase {
    explicit ControlStates(const PageServices& context) : SubscriberBase(context, "string") {}
    void handleChange(const std::string& /*path*/) override {}
    void setReadOnly(bool flag) override { readOnly = flag; }
    void setHidden(bool flag) override { hidden = flag; }
    bool readOnly = false;
    bool hidden = false;
};

// Three tiles, demodulators 1 to 3, with a manual x window each: [1, 2], [1, 3] and [1, 2], and linear
// mapping. The selection controls' states are recorded.
struct EditingFixture : NumericalFixture {
    EditingFixture() {
        show(demodR + "," + demodX1 + "," + demodR2);
        const double stops[] = {2.0, 3.0, 2.0};
        for (std::size_t i = 0; i < 3; ++i) {
            impl::SVGPlotNumerical& plot = *figure->getPlots()[i];
            plot.setScalingX(scalingManual);
            plot.getXLimit().pStart = 1.0;
            plot.getXLimit().pEnd = stops[i];
        }
        for (const char* name : {"selxmapping", "selxscaling", "changename", "zoomtolimits"}) {
            auto states = std::make_shared<ControlStates>(session.context.page);
            states->addPath(std::string("/local/t1num/") + name);
            states->subscribe();
            controlStates[name] = states;
        }
        session.pass();
    }

    // Values as the page sends them: text, read in the kind of the parameter.
    void send(const std::string& name, const std::string& text) {
        write("/local/t1num/" + name, text);
    }

    // "m<mapping> s<scaling> [start,stop] name"; a window that is not ascending is marked "!".
    std::string tile(std::size_t at) const {
        impl::SVGPlotNumerical& plot = *figure->getPlots()[at];
        const Limit& x = plot.getXLimit();
        std::ostringstream text;
        text << std::setprecision(10) << "m" << x.mapping << " s" << x.autoScaling << " [" << x.pStart << ","
             << x.pEnd << "]" << (x.pStart < x.pEnd ? "" : "!") << " " << plot.getName();
        return text.str();
    }

    std::vector<std::string> tiles() const { return {tile(0), tile(1), tile(2)}; }

    // "<selxmapping> <selxscaling> <numstart> <numstop> <changename>"
    std::string controls() {
        std::ostringstream text;
        text << std::setprecision(10) << session.subscription.getInt("/local/t1num/selxmapping") << " "
             << session.subscription.getInt("/local/t1num/selxscaling") << " "
             << session.subscription.getDouble("/local/t1num/numstart") << " "
             << session.subscription.getDouble("/local/t1num/numstop") << " "
             << session.subscription.getString("/local/t1num/changename");
        return text.str();
    }

    bool editable() const {
        return !controlStates.at("selxmapping")->readOnly && !controlStates.at("selxscaling")->readOnly &&
               !controlStates.at("changename")->readOnly && !controlStates.at("zoomtolimits")->hidden;
    }
    bool locked() const {
        return controlStates.at("selxmapping")->readOnly && controlStates.at("selxscaling")->readOnly &&
               controlStates.at("changename")->readOnly && controlStates.at("zoomtolimits")->hidden;
    }

    std::map<std::string, std::shared_ptr<ControlStates>> controlStates;
};

TEST(NumericalEditingTest, TheControlsShowWhatTheSelectedTilesShare) {
    struct Case {
        std::string selection;
        std::vector<uint64_t> selected;
        std::string controls;
        bool editable;
    };
    // Tile 1 maps logarithmically, tiles 0 and 1 are named "Gain". The window controls show the bounds the
    // selected tiles share; those they do not share keep the value shown before (1000 and 1e6 at first).
    const std::vector<Case> cases{
        {"0,2", {0, 2}, "0 1 1 2 -", true},
        {"1,0", {1, 0}, "-1 1 1 2 Gain", true},
        {"2,x,7,-1,+1,2", {2}, "0 1 1 2 Demod 3", true},
        {"", {}, "-1 -1 1 2 -", false},
        {"5,6", {}, "-1 -1 1 2 -", false},
        {"1", {1}, "1 1 1 3 Gain", true},
    };
    EditingFixture f;
    f.figure->getPlots()[0]->setName("Gain");
    f.figure->getPlots()[1]->setName("Gain");
    f.figure->getPlots()[1]->setMappingX(mappingLog);
    EXPECT_TRUE(f.locked()) << "nothing is selected at first";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.selection);
        f.send("numselect", c.selection);
        EXPECT_EQ(f.figure->getSelection(), c.selected);
        EXPECT_EQ(f.controls(), c.controls);
        EXPECT_EQ(f.editable(), c.editable);
        EXPECT_EQ(f.locked(), !c.editable);
    }
    EXPECT_EQ(f.tiles(), (std::vector<std::string>{"m0 s1 [1,2] Gain", "m1 s1 [1,3] Gain", "m0 s1 [1,2] Demod 3"}))
        << "showing the selection changes no tile";
}

TEST(NumericalEditingTest, TheSelectionOutlivesAPresetChangeThatKeepsTheTiles) {
    // A unit's enable node raises presetchanged when its value arrives or changes: the tiles stay, and so
    // does the selection the user made. A list with other tiles drops it, as its indices name other tiles.
    EditingFixture f;
    f.send("numselect", "1");
    f.write("/local/t1num/presetchanged", int64_t{1});
    EXPECT_EQ(f.figure->getSelection(), (std::vector<uint64_t>{1}));
    EXPECT_TRUE(f.editable());
    EXPECT_EQ(f.controls(), "0 1 1 3 Demod 2");
    EXPECT_NE(f.render().find("numplot sel"), std::string::npos) << "the list drawn again marks the selected tile";

    f.show(demodR + "," + demodR2);
    EXPECT_TRUE(f.figure->getSelection().empty());
    EXPECT_TRUE(f.locked());
}

TEST(NumericalEditingTest, EditsReachOnlyTheSelectedTiles) {
    struct Case {
        std::string what;
        std::string selection;
        std::vector<std::pair<std::string, std::string>> writes;
        std::vector<std::string> tiles;
        std::string controls;
    };
    const std::string t1 = "m0 s1 [1,3] Demod 2";
    const std::string longName(300, 'x');
    const std::vector<Case> cases{
        {"mapping", "0,2", {{"selxmapping", "2"}},
         {"m2 s1 [1,2] Demod 1", t1, "m2 s1 [1,2] Demod 3"}, "2 1 1 2 -"},
        {"mapping out of range", "0,2", {{"selxmapping", "3"}},
         {"m0 s1 [1,2] Demod 1", t1, "m0 s1 [1,2] Demod 3"}, "-1 1 1 2 -"},
        {"mapping without a selection", "", {{"selxmapping", "1"}},
         {"m0 s1 [1,2] Demod 1", t1, "m0 s1 [1,2] Demod 3"}, "-1 -1 1000 1000000 -"},
        {"scaling", "0,2", {{"selxscaling", "0"}},
         {"m0 s0 [-0.1,0] Demod 1", t1, "m0 s0 [-0.1,0] Demod 3"}, "0 0 1 2 -"},
        {"scaling out of range", "0,2", {{"selxscaling", "-7"}},
         {"m0 s1 [1,2] Demod 1", t1, "m0 s1 [1,2] Demod 3"}, "0 -1 1 2 -"},
        {"start", "0,2", {{"numstart", "1.5"}},
         {"m0 s1 [1.5,2] Demod 1", t1, "m0 s1 [1.5,2] Demod 3"}, "0 1 1.5 2 -"},
        {"start at the stop moves the stop", "0,2", {{"numstart", "2"}},
         {"m0 s1 [2,2.000001] Demod 1", t1, "m0 s1 [2,2.000001] Demod 3"}, "0 1 2 2.000001 -"},
        {"stop at the start moves the start", "0,2", {{"numstop", "0.5"}},
         {"m0 s1 [0.499999,0.5] Demod 1", t1, "m0 s1 [0.499999,0.5] Demod 3"}, "0 1 0.499999 0.5 -"},
        {"a start too large for 1e-6 still leaves a window", "0,2", {{"numstart", "1e300"}},
         {"m0 s1 [1e+300,1e+300] Demod 1", t1, "m0 s1 [1e+300,1e+300] Demod 3"}, "0 1 1e+300 1e+300 -"},
        {"a start that is no number", "0,2", {{"numstart", "nan"}},
         {"m0 s1 [1,2] Demod 1", t1, "m0 s1 [1,2] Demod 3"}, "0 1 1 2 -"},
        {"a stop with no start below it", "0,2", {{"numstop", "-inf"}},
         {"m0 s1 [1,2] Demod 1", t1, "m0 s1 [1,2] Demod 3"}, "0 1 1 2 -"},
        {"the window only in manual scaling", "0,2", {{"selxscaling", "0"}, {"numstart", "-5"}},
         {"m0 s0 [-0.1,0] Demod 1", t1, "m0 s0 [-0.1,0] Demod 3"}, "0 0 -5 2 -"},
        {"name", "0,2", {{"changename", "Gain <dB>"}},
         {"m0 s1 [1,2] Gain <dB>", t1, "m0 s1 [1,2] Gain <dB>"}, "0 1 1 2 Gain <dB>"},
        {"the dash renames nothing", "0,2", {{"changename", "-"}},
         {"m0 s1 [1,2] Demod 1", t1, "m0 s1 [1,2] Demod 3"}, "0 1 1 2 -"},
        {"a name without a selection", "", {{"changename", "Gain"}},
         {"m0 s1 [1,2] Demod 1", t1, "m0 s1 [1,2] Demod 3"}, "-1 -1 1000 1000000 -"},
        {"a name with a control character", "2", {{"changename", "Ga\x01in"}},
         {"m0 s1 [1,2] Demod 1", t1, "m0 s1 [1,2] Demod 3"}, "0 1 1 2 Demod 3"},
        {"a name too long", "2", {{"changename", longName}},
         {"m0 s1 [1,2] Demod 1", t1, "m0 s1 [1,2] Demod 3"}, "0 1 1 2 Demod 3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EditingFixture f;
        f.send("numselect", c.selection);
        for (const auto& [name, text] : c.writes) {
            f.send(name, text);
        }
        EXPECT_EQ(f.tiles(), c.tiles);
        EXPECT_EQ(f.controls(), c.controls);
        for (std::size_t i = 0; i < 3; ++i) {
            const Limit& x = f.figure->getPlots()[i]->getXLimit();
            EXPECT_LT(x.pStart, x.pEnd) << "tile " << i;
        }
    }
}

TEST(NumericalEditingTest, WindowsThatCrossLogTheirAdjustment) {
    EditingFixture f;
    LogCapture log(logging::warning);
    f.send("numselect", "0,2");
    f.send("numstart", "2");
    f.send("numstop", "1");
    std::vector<std::string> adjustments;
    for (const std::string& record : log.records()) {
        if (record.find("value") != std::string::npos) {
            adjustments.push_back(record);
        }
    }
    EXPECT_EQ(adjustments, (std::vector<std::string>{
                               "[warning] Start value larger or equal stop value. Will adjust stop value.",
                               "[warning] Stop value smaller or equal start value. Will adjust start value.",
                           }));
    EXPECT_EQ(f.tile(0), "m0 s1 [0.999999,1] Demod 1");
}

TEST(NumericalEditingTest, ShowingASelectionMovesNoTile) {
    // Tile 2 alone shows [0, 5]; tiles 0 and 1 share their start 10, above the stop still shown. Taken as
    // an edit, the start shown for them would cross that stop and squeeze both windows to [10, 10.000001].
    EditingFixture f;
    const std::pair<double, double> windows[] = {{10, 20}, {10, 30}, {0, 5}};
    for (std::size_t i = 0; i < 3; ++i) {
        f.figure->getPlots()[i]->getXLimit().pStart = windows[i].first;
        f.figure->getPlots()[i]->getXLimit().pEnd = windows[i].second;
    }
    f.send("numselect", "2");
    EXPECT_EQ(f.controls(), "0 1 0 5 Demod 3");
    f.send("numselect", "0,1");
    EXPECT_EQ(f.controls(), "0 1 10 5 -");
    EXPECT_EQ(f.tiles(), (std::vector<std::string>{"m0 s1 [10,20] Demod 1", "m0 s1 [10,30] Demod 2",
                                                   "m0 s1 [0,5] Demod 3"}));
    // The user's own edit of the stop then applies as shown.
    f.send("numstop", "25");
    EXPECT_EQ(f.tiles()[0], "m0 s1 [10,25] Demod 1");
    EXPECT_EQ(f.tiles()[1], "m0 s1 [10,25] Demod 2");
}

TEST(NumericalEditingTest, WheelDoubleClickAndZoomToLimitsActOnTheSelectedTiles) {
    EditingFixture f;
    impl::SVGPlotNumerical& first = *f.figure->getPlots()[0];
    // Ten wheel steps halve the window, around the pointer at the start of the value axis. A tile listed
    // twice in the selection is zoomed once.
    f.send("numselect", "0,0,2");
    first.mouseWheelH(10, first.getXLimit().screenPosition);
    f.session.pass();
    EXPECT_EQ(f.tiles(), (std::vector<std::string>{"m0 s1 [1,1.5] Demod 1", "m0 s1 [1,3] Demod 2",
                                                   "m0 s1 [1,1.5] Demod 3"}));
    EXPECT_EQ(f.controls(), "0 1 1 1.5 -");

    // A double click on any tile switches the selected ones to automatic scaling.
    f.figure->getPlots()[1]->clicked("doubleclick", 20, 20);
    for (int i = 0; i < 3; ++i) {
        f.session.pass();
    }
    EXPECT_EQ(f.tiles(), (std::vector<std::string>{"m0 s2 [-0.1,0] Demod 1", "m0 s1 [1,3] Demod 2",
                                                   "m0 s2 [-0.1,0] Demod 3"}));
    EXPECT_EQ(f.controls(), "0 2 1 1.5 -");

    // Every press of the button zooms to the stored rectangle again, from the window it left.
    const int32_t size = first.getXLimit().screenSize;
    for (auto* plot : {f.figure->getPlots()[0].get(), f.figure->getPlots()[2].get()}) {
        plot->getXLimit().pStart = 0;
        plot->getXLimit().pEnd = size;
        plot->getXLimit().zoomRectangle = Limit::ZoomRectangle{0, size / 2};
    }
    std::vector<double> stops;
    for (int press = 0; press < 2; ++press) {
        f.send("zoomtolimits", "1");
        stops.push_back(first.getXLimit().pEnd);
    }
    EXPECT_EQ(first.getXLimit().autoScaling, scalingManual);
    EXPECT_EQ(f.controls().substr(0, 4), "0 1 ");
    EXPECT_NEAR(stops[0], size / 2 + 0.02 * (size / 2), 1e-9);
    EXPECT_LT(stops[1], stops[0]) << "the second press zoomed again";
    EXPECT_EQ(f.tile(1), "m0 s1 [1,3] Demod 2");

    // Without a selection the wheel zooms nothing.
    f.send("numselect", "");
    const std::string before = f.tile(0);
    first.mouseWheelH(10, first.getXLimit().screenPosition);
    f.session.pass();
    EXPECT_EQ(f.tile(0), before);
}

TEST(NumericalEditingTest, TheTileOfASwitchedOffDemodulatorIsGhosted) {
    SimulatedDataServer server;
    DAQConnection connection("127.0.0.1", server.port(), QO_API_LEVEL_5);
    connection.connect();
    NumericalFixture f(&connection, "dev1001");
    f.addPresetSelect();
    // Demodulator 1 streams, demodulator 2 is off in the simulator.
    f.show("/dev1001/demods/1/sample.r,/dev1001/demods/0/sample.r");
    // The classes of the two items whenever the figure draws its list again.
    std::vector<std::string> shown;
    const auto waitFor = [&](const std::vector<std::string>& wanted) {
        for (int turn = 0; turn < 60 && shown != wanted; ++turn) {
            connection.poll(0.05, 10, f.session.tree, 0, 1);
            f.session.pass();
            const std::string answer = f.render();
            if (answer.find("id=\"t1numli1\"") == std::string::npos) {
                continue;
            }
            shown.clear();
            for (const std::string id : {"t1numli0", "t1numli1"}) {
                const auto start = answer.rfind("<li class=\"", answer.find("id=\"" + id + "\""));
                shown.push_back(answer.substr(start + 11, answer.find('"', start + 11) - start - 11));
            }
        }
        return shown;
    };
    EXPECT_EQ(waitFor({"numplot ", "numplot ghosted"}), (std::vector<std::string>{"numplot ", "numplot ghosted"}));
    connection.setInt("/dev1001/demods/1/enable", 1);
    EXPECT_EQ(waitFor({"numplot ", "numplot "}), (std::vector<std::string>{"numplot ", "numplot "}));
    connection.setInt("/dev1001/demods/1/enable", 0);
}

}  // namespace
}  // namespace kelvor::test
