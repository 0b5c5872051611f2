// A grouped plot for the outside checks of check_signal_groups.py:
//   trees <name>...               renames the plot's group to each name in turn, as the page does, and writes
//                                 the tree fragment after each, every one followed by a line "<<next>>"
//   settings <version> <folder>   saves the plot of dev1234 to <folder>/saved.xml, loads that with the
//                                 version on a plot of dev99 and saves it again to <folder>/resaved.xml;
//                                 writes the loaded groups and the node paths dev99 lists as JSON
#include "GroupFixture.hpp"
#include "base/JsonEscape.hpp"
#include "base/XmlEscape.hpp"
#include "model/DeviceTestSupport.hpp"

#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>

#include <iostream>
#include <string>
#include <vector>

namespace {

using namespace kelvor;
using namespace kelvor::test;

DeviceReadings readingsWithSerial(const std::string& serial) {
    DeviceReadings readings = readingsOf("RQLI", "MD", {});
    readings.serial = serial;
    readings.nodes = {"/" + serial + "/auxins/0"};
    return readings;
}

struct DevicePlot {
    explicit DevicePlot(const std::string& serial) : detected(readingsWithSerial(serial)) {
        fixture.plotFixture.session.device = detected.device;
        fixture.plot().availableNodes = {"/" + serial + "/auxins/0/sample", "/" + serial + "/demods/0/sample"};
    }
    DetectedDevice detected;
    GroupFixture fixture;
};

int trees(const std::vector<std::string>& names) {
    DevicePlot source("dev1234");
    source.fixture.plot().addPoints("/dev1234/auxins/0/sample", "v", {{0, 0}});
    std::string shown = source.fixture.groups().front().getName();
    for (const std::string& name : names) {
        CmdParser rename("command", "tab1signalgroups", "rename");
        // As the command reader leaves a value from the page.
        rename.data = {shown, name};
        for (std::string& item : rename.data) {
            escapeXml(item);
        }
        source.fixture.control->action(rename);
        source.fixture.control->markChanged();
        std::cout << source.fixture.renderTree() << "<<next>>\n";
        shown = name;
    }
    return 0;
}

int settings(int version, const std::string& folder) {
    DevicePlot source("dev1234");
    auto& plot = source.fixture.plot();
    plot.addPoints("/dev1234/auxins/0/sample", "v", {{0, 0}});
    plot.addPoints("/dev1234/auxins/1/sample", "v", {{0, 0}}, false);
    plot.addPoints("/module/tab1/sweep/dev1234/demods/0/sample", "r", {{0, 0}}, true, "A");
    source.fixture.command("rename", {"Amplitude (V)", "Inputs of dev1234"});
    boost::property_tree::ptree saved;
    plot.save(saved.add_child("plot", {}));
    const auto xml = boost::property_tree::xml_writer_make_settings<std::string>(' ', 2);
    boost::property_tree::write_xml(folder + "/saved.xml", saved, std::locale(), xml);

    DevicePlot target("dev99");
    target.fixture.plot().sources[PathSignalPair("/module/tab1/sweep/dev99/demods/0/sample.r")].unit = "A";
    target.fixture.plot().load(saved.get_child("plot"), version);
    boost::property_tree::ptree resaved;
    target.fixture.plot().save(resaved.add_child("plot", {}));
    boost::property_tree::write_xml(folder + "/resaved.xml", resaved, std::locale(), xml);

    std::cout << "{\"available\":[";
    const char* separator = "";
    for (const std::string& path : target.fixture.plot().availableNodes) {
        std::cout << separator << '"' << escapeJsonString(path) << '"';
        separator = ",";
    }
    std::cout << "],\"owner\":\"tab1\",\"groups\":[";
    separator = "";
    for (const SignalGroup& group : target.fixture.groups()) {
        std::cout << separator << "{\"name\":\"" << escapeJsonString(group.getName()) << "\",\"signals\":[";
        const char* inner = "";
        for (const PlotSignal& signal : group.getSignals()) {
            std::cout << inner << "{\"name\":\"" << escapeJsonString(signal.pair.toString()) << "\",\"active\":"
                      << (signal.active ? "true" : "false") << ",\"alias\":\"" << escapeJsonString(signal.alias)
                      << "\"}";
            inner = ",";
        }
        std::cout << "]}";
        separator = ",";
    }
    std::cout << "]}\n";
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (!args.empty() && args[0] == "trees") {
        return trees(std::vector<std::string>(args.begin() + 1, args.end()));
    }
    if (args.size() == 3 && args[0] == "settings") {
        return settings(std::stoi(args[1]), args[2]);
    }
    std::cerr << "usage: kelvor_group_settings trees <name>... | settings <version> <folder>\n";
    return 2;
}
