/*
 * Checks that a plot's groups, signals and ranges survive a save into a property tree and a load
 * from it. The saved tree holds the placeholder ${dev} where the serial stood, so a plot on
 * another device can put its own serial in. Signals are then kept or dropped by the node list of
 * the loading plot. The second test fixes what the settings version and a missing group list do to
 * a plot that already holds signals.
 */
#include "GroupFixture.hpp"
#include "model/DeviceTestSupport.hpp"

#include <boost/property_tree/ptree.hpp>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvor::test {
namespace {

using boost::property_tree::ptree;

// A grouped plot on a device of the given serial.
struct DevicePlot {
    // The three listed nodes are what a load compares signals with; a node outside the list can
    // still get points through addPoints.
    explicit DevicePlot(const std::string& serial) : detected(readingsWithSerial(serial)) {
        fixture.plotFixture.session.device = detected.device;
        fixture.plot().availableNodes = {"/" + serial + "/auxins/0/sample", "/" + serial + "/auxins/1/sample",
                                         "/" + serial + "/demods/0/sample"};
    }

    // Static because the constructor calls it in its initialiser list, before the members exist.
    static DeviceReadings readingsWithSerial(const std::string& serial) {
        DeviceReadings readings = readingsOf("RQLI", "MD", {});
        readings.serial = serial;
        readings.nodes = {"/" + serial + "/auxins/0"};
        return readings;
    }

    // Declared ahead of fixture: members are built in this order and destroyed in reverse, so
    // detected outlives the session that was given its device.
    DetectedDevice detected;
    GroupFixture fixture;
};

// An inactive signal with colour 1 reads "/dev99/auxins/1/sample.v#1 off"; an active one has no
// suffix.
std::vector<std::string> signalTexts(const TestPlot& plot) {
    std::vector<std::string> texts;
    for (const PlotSignal& s : plot.getSignals()) {
        texts.push_back(s.pair.toString() + "#" + std::to_string(s.colorIndex) + (s.active ? "" : " off"));
    }
    return texts;
}

TEST(PlotSettingsTest, GroupsSavedOnOneDeviceLoadOnAnother) {
    DevicePlot source("dev1234");
    auto& plot = source.fixture.plot();
    plot.addPoints("/dev1234/auxins/0/sample", "v", {{0, 0}});
    plot.addPoints("/dev1234/auxins/1/sample", "v", {{0, 0}}, false);
    plot.addPoints("/module/tab1/sweep/dev1234/demods/0/sample", "r", {{0, 0}}, true, "A");
    // Not among the available nodes, so it is saved but falls out on load. It was alone in Demod
    // (V), which therefore comes back as an empty group.
    plot.addPoints("/dev1234/demods/3/sample", "x", {{0, 0}});
    // The new name contains the serial, so save has to replace it in names as well as in paths.
    source.fixture.command("rename", {"Amplitude (V)", "Inputs of dev1234 (V)"});
    plot.selectGroup("Inputs of dev1234 (V)");
    // Changes the range of the selected group, so the selection has to come first.
    plot.getYLimit().setMinMax(-3.0, 4.0);
    ptree saved;
    plot.save(saved);
    EXPECT_EQ(saved.get<std::string>("selectedGroup"), "Inputs of ${dev} (V)");
    EXPECT_EQ(saved.get<std::string>("groups.group.name"), "Inputs of ${dev} (V)");

    DevicePlot target("dev99");
    auto& loaded = target.fixture.plot();
    // The unit is set before the load, so it is known when the load puts this signal back among
    // the groups.
    loaded.sources[PathSignalPair("/module/tab1/sweep/dev99/demods/0/sample.r")].unit = "A";
    loaded.load(saved, 4);
    // Demodulator 3 is not listed on dev99; the others keep their group order, flags and new colours.
    EXPECT_EQ(signalTexts(loaded),
              (std::vector<std::string>{"/dev99/auxins/0/sample.v#0", "/dev99/auxins/1/sample.v#1 off",
                                        "/module/tab1/sweep/dev99/demods/0/sample.r#2"}));
    EXPECT_EQ(target.fixture.layout(),
              "Inputs of dev99 (V)*: /dev99/auxins/0/sample.v /dev99/auxins/1/sample.v | "
              "Demod (A): /module/tab1/sweep/dev99/demods/0/sample.r | Demod (V):");
    // The group takes its first wave's texts but keeps its saved range.
    const Limit& inputs = target.fixture.groups().front().getLimit();
    EXPECT_EQ(inputs.label, "Amplitude");
    EXPECT_DOUBLE_EQ(inputs.pMin, -3.0);
    EXPECT_DOUBLE_EQ(loaded.getYLimit().pMax, 4.0);
    EXPECT_EQ(loaded.getWaves().size(), 3u);
}

TEST(PlotSettingsTest, VersionsAndMissingGroups) {
    DevicePlot plotOnDevice("dev1234");
    auto& plot = plotOnDevice.fixture.plot();
    ptree empty;
    plot.save(empty);
    // The key is left out altogether, not written empty; the last load of this test relies on
    // that.
    EXPECT_FALSE(empty.get_child_optional("groups")) << "no group list yet";

    plot.addPoints("/dev1234/auxins/0/sample", "v", {{0, 0}});
    ptree withGroups;
    plot.save(withGroups);
    // Added after the save, so the signal count tells what a load did: two mean the saved groups
    // were ignored, one means they replaced the plot's own.
    plot.addPoints("/dev1234/auxins/1/sample", "v", {{0, 0}});
    // Version 2 settings carry no groups: the plot keeps its signals.
    plot.load(withGroups, 2);
    EXPECT_EQ(plot.getSignals().size(), 2u);
    plot.load(withGroups, 3);
    EXPECT_EQ(signalTexts(plot), (std::vector<std::string>{"/dev1234/auxins/0/sample.v#0"}));
    EXPECT_EQ(plotOnDevice.fixture.layout(), "Amplitude (V)*: /dev1234/auxins/0/sample.v");
    // Without "groups" a load empties the plot.
    plot.load(empty, 3);
    EXPECT_TRUE(plot.getSignals().empty());
    EXPECT_TRUE(plot.getWaves().empty());
    EXPECT_EQ(plotOnDevice.fixture.layout(), "");
}

}  // namespace
}  // namespace kelvor::test
