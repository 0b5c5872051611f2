/*
 * Drives the settings module through its command, path, device and filename nodes, and judges each
 * command by the error text it leaves, empty when it succeeded. Each test makes its settings
 * folder inside a temporary one, starts a module on it and names the device; the helper run() then
 * issues a command and waits for its end. The two tests that load values into the instrument also
 * open a connection of their own, so they compare what the server holds and not what the module
 * reports.
 */
#include "module/DeviceSettingsSave.hpp"

#include <gtest/gtest.h>

#include <boost/property_tree/xml_parser.hpp>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "base/TempFolder.hpp"
#include "daq/DAQConnection.hpp"
#include "module/ModuleTestServer.hpp"
#include "module/Settings.hpp"
#include "node/Data.hpp"
#include "node/NodeTree.hpp"

namespace kelvor {
namespace {

using test::eventually;

constexpr const char* kDevice = "dev1001";

// The key in the returned tree is relative to the module, so the "deviceSettings" prefix of the
// request is gone. The cast is unchecked and holds only for a node of strings.
std::string errorText(DeviceSettingsSave& module) {
    DAQNodeTree tree;
    module.get("deviceSettings/errortext", tree);
    return static_cast<qoData<std::string>&>(*tree["/errortext"]).getLastValue();
}

// Command and path are set before execute() so that the run starts with both in place. A timeout
// fails the test, but ASSERT_TRUE returns only from this helper: the caller's next lines still
// run.
void run(DeviceSettingsSave& module, const std::string& command, const std::string& folder) {
    module.set("deviceSettings/command", command);
    module.set("deviceSettings/path", folder);
    module.execute();
    ASSERT_TRUE(eventually([&] { return module.finished(); }));
}

// Keyed by node path, so two snapshots taken at different times can be compared node by node.
std::map<std::string, double> settingsValues(DAQConnection& connection) {
    DAQNodeTree tree;
    Settings::readDeviceSettings(connection, tree, kDevice);
    std::map<std::string, double> values;
    for (const auto& [path, node] : tree) {
        values[path] = node->getLastDouble();
    }
    return values;
}

// NaN is unequal to itself, so a node that reads NaN both times needs its own case. Other values
// must match exactly, with no tolerance for the trip through the file.
bool sameValue(double a, double b) {
    return (std::isnan(a) && std::isnan(b)) || a == b;
}

TEST(DeviceSettingsSave, SaveChangeLoadRestoresTheInstrumentPastARefusedNode) {
    test::TempFolder folder;
    const std::string settings = (folder.path() / "setting").string();
    std::filesystem::create_directories(settings);
    DAQConnection connection("127.0.0.1", test::moduleTestServer().port(), static_cast<QOAPIVersion_enum>(5));
    connection.connect();
    DeviceSettingsSave module(nullptr, test::moduleTestServerAddress(), settings);
    module.start();
    module.set("deviceSettings/device", std::string(kDevice));
    module.set("deviceSettings/filename", std::string("bench"));

    run(module, "save", settings);
    EXPECT_EQ(errorText(module), "");
    boost::property_tree::ptree file;
    boost::property_tree::read_xml(settings + "/bench.xml", file);
    const auto* section = Settings::findSection(file, "deviceSettings");
    // Fatal, because the next check dereferences the section.
    ASSERT_NE(section, nullptr);
    // The channel index 0 is stored as "ch0": an XML element name cannot begin with a digit.
    EXPECT_TRUE(section->get_child_optional("nodes.sigouts.ch0.range"));
    EXPECT_EQ(file.get<int>("settings.<xmlattr>.format"), kSettingsFormat);

    // Taken before the changes below, as the reference for what the load must bring back.
    const std::map<std::string, double> saved = settingsValues(connection);
    const std::string refused = "/dev1001/oscs/0/freq";
    connection.setDouble("/dev1001/sigouts/0/range", 0.1);
    connection.setDouble("/dev1001/demods/0/rate", 13.0);
    // Written before the server starts refusing this node, so 1234.5 is the value a refused
    // restore leaves behind.
    connection.setDouble(refused, 1234.5);
    test::moduleTestServer().control("failwrite " + refused + " on");
    run(module, "load", settings);
    // Reached even if the load times out, so the refusal does not stay on in the server.
    test::moduleTestServer().control("failwrite " + refused + " off");
    // One refused node does not turn the load into an error.
    EXPECT_EQ(errorText(module), "");

    const std::map<std::string, double> restored = settingsValues(connection);
    // Equal sizes, together with at() throwing for an absent path, show that both snapshots hold
    // the same nodes.
    ASSERT_EQ(restored.size(), saved.size());
    for (const auto& [path, value] : saved) {
        SCOPED_TRACE(path);
        if (path == refused) {
            EXPECT_EQ(restored.at(path), 1234.5);
        } else {
            EXPECT_TRUE(sameValue(restored.at(path), value)) << restored.at(path) << " instead of " << value;
        }
    }
}

// The file is written through a temporary stream, which closes at the end of its statement, so it
// is complete before the load.
TEST(DeviceSettingsSave, AFileWithoutOptionsAndWithTheEarlierNodeLayoutStillLoads) {
    test::TempFolder folder;
    const std::string settings = (folder.path() / "setting").string();
    std::filesystem::create_directories(settings);
    // No option list, one value in today's layout and one as an earlier version wrote it.
    std::ofstream(settings + "/older.xml")
        << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
           "<settings format=\"5\"><deviceSettings deviceSerial=\"dev1001\">"
           "<nodes><sigouts><ch0><range>0.1</range></ch0></sigouts>"
           "<node path=\"/dev1001/demods/0/rate\">13</node></nodes>"
           "</deviceSettings></settings>\n";
    DAQConnection connection("127.0.0.1", test::moduleTestServer().port(), static_cast<QOAPIVersion_enum>(5));
    connection.connect();
    // Both values differ from the file's 0.1 and 13, so the final checks pass only if the load
    // wrote both nodes.
    connection.setDouble("/dev1001/sigouts/0/range", 1.0);
    connection.setDouble("/dev1001/demods/0/rate", 200.0);
    DeviceSettingsSave module(nullptr, test::moduleTestServerAddress(), settings);
    module.start();
    module.set("deviceSettings/device", std::string(kDevice));
    module.set("deviceSettings/filename", std::string("older"));

    run(module, "load", settings);

    EXPECT_EQ(errorText(module), "");
    EXPECT_EQ(connection.getDouble("/dev1001/sigouts/0/range"), 0.1);
    EXPECT_EQ(connection.getDouble("/dev1001/demods/0/rate"), 13.0);
}

TEST(DeviceSettingsSave, FailuresAreReportedAndTheThreadServesOn) {
    test::TempFolder folder;
    const std::string settings = (folder.path() / "setting").string();
    std::filesystem::create_directories(settings);
    DeviceSettingsSave module(nullptr, test::moduleTestServerAddress(), settings);
    module.start();
    module.set("deviceSettings/device", std::string(kDevice));
    module.set("deviceSettings/filename", std::string("missing"));
    // The second case names the parent folder, which has no missing.xml either, yet its text
    // differs from the first: the folder is the reason, not the file. An unknown command ends with
    // the text for saving.
    const struct {
        const char* command;
        std::string folder;
        std::string errorText;
    } cases[] = {
        {"load", settings, "Settings file " + settings + "/missing.xml does not exist."},
        {"load", folder.path().string(), "Error during loading of settings."},
        {"save", "/etc", "Error during saving of settings."},
        {"nothing", settings, "Error during saving of settings."},
    };
    // One module runs all cases in turn, so each also shows that the failure before it did not end
    // the thread.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " in " + c.folder);
        run(module, c.command, c.folder);
        EXPECT_EQ(errorText(module), c.errorText);
        EXPECT_FALSE(module.isFinished());
    }
    EXPECT_FALSE(std::filesystem::exists("/etc/missing.xml"));
}

TEST(DeviceSettingsSave, AFileNameIsUsedAsItStandsOrRefusedWithTheReason) {
    test::TempFolder folder;
    // Two levels deep, so that "../escape" would land in "lab", still inside the tree listed at
    // the end.
    const std::string settings = (folder.path() / "lab" / "setting").string();
    std::filesystem::create_directories(settings);
    DeviceSettingsSave module(nullptr, test::moduleTestServerAddress(), settings);
    module.start();
    module.set("deviceSettings/device", std::string(kDevice));
    const std::string separator = "may not hold \"/\" or \"\\\": it names one file in its folder.";
    // Order matters: the first case writes the file that the second loads. The fourth name leads
    // back to that same existing file, so only its separators can be the reason for refusal. The
    // long name has 252 + 4 = 256 bytes with ".xml", one too many.
    const struct {
        const char* command;
        std::string name;
        std::string errorText;
    } cases[] = {
        {"save", "bench 2, 25 °C", ""},
        {"load", "bench 2, 25 °C", ""},
        {"save", "../escape", "The settings file name \"../escape\" " + separator},
        {"load", "../../lab/setting/bench 2, 25 °C", "The settings file name \"../../lab/setting/bench 2, 25 °C\" " + separator},
        {"save", "..", "The settings file name \"..\" may not be \".\" or \"..\"."},
        {"save", "", "The settings file name \"\" may not be empty or blank."},
        {"save", std::string(252, 'n'), "The settings file name \"" + std::string(252, 'n') +
                                            "\" is longer than the file system allows (255 bytes with \".xml\")."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.name);
        module.set("deviceSettings/filename", c.name);
        run(module, c.command, settings);
        EXPECT_EQ(errorText(module), c.errorText);
    }
    std::set<std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder.path())) {
        files.insert(entry.path().lexically_relative(folder.path()).string());
    }
    // The listing includes folders, and the exact match shows that no refused name left a file
    // anywhere in the tree.
    EXPECT_EQ(files, (std::set<std::string>{"lab", "lab/setting", "lab/setting/bench 2, 25 °C.xml"}));
}

}  // namespace
}  // namespace kelvor
