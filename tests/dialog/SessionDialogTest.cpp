/*
 * Drives the session dialog against a scripted data server and checks the subscription nodes, the
 * rendered fragments, the log and the requests that reached the server. Tests change inputs
 * through the fixture, hand page commands to the dialog's action method and then render. Rendering
 * uses up the pending changes, so a test that wants to see one change alone first renders the
 * earlier ones away. The periodic refresh is run by writing the twosecond timer node. A fixture
 * made with true takes its devices from the given discovery entries, one made with false from the
 * texts of the server's nodes.
 */
#include "DialogTestSupport.hpp"
#include "base/Exception.hpp"
#include "base/LogCapture.hpp"
#include "client/QOAPIException.hpp"
#include "model/CmdParser.hpp"
#include "support/PageCommand.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

namespace kelvor {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

DiscoveryServerEntry server(const std::string& address, std::vector<DiscoveryDeviceEntry> devices) {
    return {"dataserver", {address}, 8004, 6, std::move(devices)};
}

// The defaults describe a usable device that is not connected. The interface order matters:
// commands name an interface by its index, so 0 is USB and 1 is 1GbE. Status and availability are
// set apart from each other, which lets a test combine an available device with a status that
// still rules it out.
DiscoveryDeviceEntry device(const std::string& serial, const std::string& status = "Available",
                            bool available = true, const std::string& connected = "") {
    return {serial, "JXRAWG", "", {"USB", "1GbE"}, connected, available, "", status, ""};
}

CmdParser command(const std::string& action, const std::vector<std::string>& data) {
    return test::pageCommand(action, data);
}

// Reads string nodes only; the selected port is an integer node and is read with getInt instead.
std::string value(test::DialogFixture& fixture, const std::string& path) {
    return fixture.ui.subscription.getString(path);
}

TEST(SessionDialogTest, DiscoveredDevicesAreListedSelectedAndOnlyChangesAreSent) {
    test::DialogFixture fixture(true, {server("127.0.0.1", {device("dev1"), device("dev2", "Busy", false)})});
    EXPECT_EQ(fixture.dialog->getServerType(), "qoDataServer");
    fixture.show(1);
    ASSERT_EQ(fixture.dialog->devices().rows.size(), 2u);
    EXPECT_EQ(value(fixture, "/local/seshdialog/selected/device"), "dev1");
    EXPECT_EQ(value(fixture, "/local/seshdialog/selected/host"), "127.0.0.1");
    EXPECT_EQ(fixture.ui.subscription.getInt("/local/seshdialog/selected/port"), 8004);
    const std::string first = fixture.render();
    EXPECT_THAT(first, HasSubstr("childid=\"dialogDevicesHeader\""));
    EXPECT_THAT(first, HasSubstr("childid=\"dialogDevicesBody\""));
    EXPECT_THAT(first, HasSubstr(">dev1</td>"));

    // The render above has used up the first listing, so whatever came out now would be caused by
    // the refresh itself.
    fixture.set("/local/timers/twosecond", int64_t{1});
    EXPECT_EQ(fixture.render(), "") << "an unchanged refresh sends nothing";

    // The entries are changed in the fixture, not in the dialog, which sees them at its next
    // refresh. With dev1 busy as well, no usable device is left and the message has to say so.
    fixture.servers[0].devices[0].status = "Busy";
    fixture.servers[0].devices[0].available = false;
    // The node still holds 1 from the step before, so it goes to 0 first to make the next 1 a
    // change of value.
    fixture.set("/local/timers/twosecond", int64_t{0});
    fixture.set("/local/timers/twosecond", int64_t{1});
    EXPECT_EQ(value(fixture, "/local/seshdialog/message"), "[Info] No device available.\n");
    EXPECT_EQ(value(fixture, "/local/seshdialog/selected/device"), "");
}

TEST(SessionDialogTest, TitleMessageAndHelpLinkFollowShowAndTable) {
    // The message field holds only the dialog's own part; the loop appends the message of the
    // previous session to it.
    struct Case {
        std::string name;
        std::int64_t show;
        std::vector<DiscoveryDeviceEntry> devices;
        std::string title;
        std::string message;
        std::string link;
    };
    const std::string base = "help?section=deviceAndSettingsDialog";
    // Mode 1 is the normal dialog, where title, message and link depend on the devices; the other
    // modes have texts of their own. The updating case leaves its device available, so its status
    // alone must make it unusable. The two firmware cases differ by a second, usable device: the
    // message drops "No device available." but the link keeps the firmware anchor.
    const Case cases[] = {
        {"loading", 3, {device("dev1")}, "Loading...", "", base},
        {"restarting", 400, {}, "Restarting...", "[Info] The Velmar User Interface is restarting.\n", base},
        {"no connection",
         1000,
         {device("dev1")},
         "Velmar Data Server Connect",
         "[Info] There is no Velmar Data Server connection available. The page connects to the Data Server "
         "at "
         "127.0.0.1:8004 as soon as it answers; another Data Server is given to the Web Server with "
         "--server-ip and --server-port.\n",
         base},
        {"server change",
         1001,
         {},
         "Velmar Data Server Change",
         "[Info] Another Data Server is given to the Web Server with --server-ip and --server-port; "
         "this "
         "page uses the one at 127.0.0.1:8004.\n",
         base},
        {"updating",
         1,
         {device("dev1", "Update in progress")},
         "Device and Settings",
         "[Info] No device available. Some devices are updating, please wait.\n",
         base},
        {"firmware",
         1,
         {device("dev1", "Please upgrade device FW", false)},
         "Device and Settings",
         "[Info] No device available. Some devices need a FW upgrade. Please follow the steps described in "
         "the "
         "help.\n",
         base + "#firmwareUpgradeNeeded.device.messages"},
        {"firmware, others usable",
         1,
         {device("dev1", "Please upgrade device FW", false), device("dev2")},
         "Device and Settings",
         "[Info] Some devices need a FW upgrade. Please follow the steps described in the help.\n",
         base + "#firmwareUpgradeNeeded.device.messages"},
        {"empty",
         1,
         {},
         "Device and Settings",
         "[Info] No device available. Ensure that the device is switched on and connected to the network / "
         "computer which runs the Velmar Data Server.\n",
         base + "#noDevicesDiscovered.device.messages"},
        {"usable", 1, {device("dev1")}, "Device and Settings", "", base + "#deviceAndSettingsDialog"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new fixture for each case keeps the messages and selections of one case out of the
        // next.
        test::DialogFixture fixture(true, {server("127.0.0.1", c.devices)});
        fixture.show(1);
        fixture.set("/local/seshdialog/previoussessionmessage", std::string("[Error] before"));
        fixture.show(c.show);
        EXPECT_EQ(value(fixture, "/local/seshdialog/title"), c.title);
        // The two parts are joined without a separator, so the line break has to come from the
        // dialog's own part. The restarting case, for example, gives "... is restarting.", a line
        // break and then "[Error] before".
        EXPECT_EQ(value(fixture, "/local/seshdialog/message"), c.message + "[Error] before");
        EXPECT_EQ(fixture.dialog->getHelpLink(), c.link);
    }
}

TEST(SessionDialogTest, ActionsWithoutTheirDataRaise) {
    struct Case {
        std::string action;
        std::vector<std::string> data;
        std::string message;
    };
    // The last two commands need a row ID and an index. They get the row ID alone, which shows
    // that too little data is refused as well as none.
    const Case cases[] = {
        {"seshsort", {}, "No data for sorting provided!"},
        {"seshrowsel", {}, "No data for setting row selection provided!"},
        {"seshcomment", {}, "No data for setting comment provided!"},
        {"seshfavorite", {}, "No data for setting favorite provided!"},
        {"devicerowsel", {}, "No data for device row selection provided!"},
        {"devicesort", {}, "No data for device sort provided!"},
        {"deviceconnect", {}, "No data for device connect provided!"},
        {"deviceinterfacesel", {"sddr_0"}, "No data for device interface change provided!"},
        {"devicedataserversel", {"sddr_0"}, "Not enough data for device server change provided!"},
    };
    test::DialogFixture fixture(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        CmdParser parsed = command(c.action, c.data);
        try {
            fixture.dialog->action(parsed);
            // Reached only if the action returns normally. An exception of another type is not
            // caught here and fails the test too, so both the type and the text are fixed.
            ADD_FAILURE() << "no exception";
        } catch (const QOAPIException& error) {
            EXPECT_EQ(std::string(error.what()), c.message);
        }
    }
    // The number of arguments is right here but the column is not a number, so the error comes
    // from the conversion and its type is left open.
    CmdParser notANumber = command("devicesort", {"x", "descending"});
    EXPECT_ANY_THROW(fixture.dialog->action(notANumber));
    // An unknown action must not raise; it only leaves a debug record. The capture is opened at
    // debug level and before the action, or the record would be missed.
    test::LogCapture log(logging::debug);
    CmdParser unknown = command("", {});
    fixture.dialog->action(unknown);
    EXPECT_THAT(log.records(), ::testing::Contains("[debug] Unknown action: "));
}

TEST(SessionDialogTest, ConnectIsSentOnlyForAUsableRowOfAConnectedServer) {
    test::DialogFixture fixture(true, {server("127.0.0.1", {device("dev1"), device("dev2", "Busy", false)})});
    fixture.show(1);
    // Looks the ID up in the current table at every call, so no ID is kept across a refresh that
    // may replace the rows. A serial that is not listed gives an empty ID.
    auto idOf = [&](const std::string& serial) {
        for (const auto& row : fixture.dialog->devices().rows) {
            if (row.serial == serial) {
                return row.id;
            }
        }
        return std::string();
    };
    auto connect = [&](const std::string& serial, const std::string& flag) {
        CmdParser parsed = command("deviceconnect", {idOf(serial), flag});
        fixture.dialog->action(parsed);
    };
    // Discovery alone does not allow a connect: until a current host is set, the command returns
    // without a request.
    connect("dev1", "true");
    EXPECT_TRUE(fixture.server->requests.empty()) << "no current host with discovery on";
    fixture.render();
    fixture.set("/local/dataserver/current/host", std::string("127.0.0.1"));
    EXPECT_EQ(value(fixture, "/local/dataserver/current/toggleconnectionlabel"), "Disconnect");
    connect("dev2", "true");
    EXPECT_TRUE(fixture.server->requests.empty()) << "a locked switch is refused";
    // The flag is compared exactly: "true" connects, while "True" counts as off and disconnects.
    // No interface was picked, so the connect request names USB, the first in the list.
    // ElementsAre fixes number and order, which also proves that the earlier refused commands were
    // not sent late.
    connect("dev1", "true");
    connect("dev1", "True");
    EXPECT_THAT(fixture.server->requests, ::testing::ElementsAre("connect dev1 USB", "disconnect dev1"));

    // Clears the pending fragments, so the device body seen after the failed connect can only come
    // from that failure. The page has already moved its switch by then, and only a new body puts
    // it back.
    fixture.render();
    fixture.server->up = false;
    connect("dev1", "true");
    EXPECT_THAT(fixture.render(), HasSubstr("childid=\"dialogDevicesBody\"")) << "the switch goes back";
    // Now the server is up but refuses this one device, which is told to the user in the message
    // node instead of being raised to the caller.
    fixture.server->up = true;
    fixture.server->failing.insert("dev1");
    connect("dev1", "true");
    EXPECT_EQ(value(fixture, "/local/seshdialog/message"),
              "Data server was unable to connect to the device dev1");
}

TEST(SessionDialogTest, InterfaceAndServerChoicesOfRows) {
    // Both servers offer dev1, which becomes one row with two servers to choose from, so server
    // indexes 0 and 1 are valid for it. dev2 is already connected through USB.
    test::DialogFixture fixture(true, {server("127.0.0.1", {device("dev1"), device("dev2", "", true, "USB")}),
                                       server("10.0.0.7", {device("dev1")})});
    // Set before the dialog is shown, because the second server has an address other than the
    // loopback one.
    fixture.set("/local/seshdialog/localonly", int64_t{0});
    fixture.show(1);
    const auto& rows = fixture.dialog->devices().rows;
    // The order of the rows is not assumed. The IDs are copied into strings, so they stay valid
    // when an action changes the table.
    const std::string dev1 = rows[0].serial == "dev1" ? rows[0].id : rows[1].id;
    const std::string dev2 = rows[0].serial == "dev2" ? rows[0].id : rows[1].id;
    test::LogCapture log(logging::warning);
    CmdParser interface = command("deviceinterfacesel", {dev1, "1"});
    fixture.dialog->action(interface);
    // Index 0 is within dev2's two interfaces; the choice is refused because the device is
    // connected, not because of its range.
    CmdParser onConnected = command("deviceinterfacesel", {dev2, "0"});
    fixture.dialog->action(onConnected);
    // With two servers the highest index is 1, so 2 lies just past the end. The -1 below shows
    // that the lower bound is checked too, before the value is used as an index.
    CmdParser serverOutOfRange = command("devicedataserversel", {dev1, "2"});
    fixture.dialog->action(serverOutOfRange);
    CmdParser negative = command("devicedataserversel", {dev1, "-1"});
    fixture.dialog->action(negative);
    CmdParser secondServer = command("devicedataserversel", {dev1, "1"});
    fixture.dialog->action(secondServer);
    // Exactly three warnings in this order: the valid choices for dev1, before and after the
    // refused ones, log nothing at this level.
    EXPECT_THAT(
        log.records(),
        ::testing::ElementsAre(
            "[warning] Invalid value(s) for data server interface selection. Row ID " + dev2 +
                ", selected interface 0",
            "[warning] Invalid value(s) for data server selection. Row ID " + dev1 + ", selected server 2",
            "[warning] Invalid value(s) for data server selection. Row ID " + dev1 + ", selected server -1"));
    // Fetches the table again after the actions. The pointer refers into that table, so it may be
    // used only until the next action or refresh.
    const DeviceRow* row = nullptr;
    for (const auto& candidate : fixture.dialog->devices().rows) {
        row = candidate.serial == "dev1" ? &candidate : row;
    }
    ASSERT_NE(row, nullptr);
    // The interface was chosen while the first server was selected, so this also shows that
    // changing the server keeps the chosen interface.
    EXPECT_EQ(row->interface, "1GbE");
    EXPECT_EQ(row->selectedEntry().host, "10.0.0.7");
}

TEST(SessionDialogTest, RenderSendsOnlyWhatChangedAndTheHelpLinkIntoTheCurrentChunk) {
    test::DialogFixture fixture(true, {server("127.0.0.1", {device("dev1")})});
    // The two outputs have different uses: the help link is written into the current chunk, while
    // the tables go into a chunk added to the list.
    ResponseChunk current;
    ResponseChunkList added;
    fixture.dialog->render(current, added);
    ASSERT_EQ(added.getChunks().size(), 1u);
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix
    // and not just for presence.
    EXPECT_EQ(added.getChunks().front().stream.str().rfind("<data childid=\"dialogDevicesHeader\"", 0), 0u)
        << "the device head goes out first, even with an empty table";

    // Written before the dialog is shown, so that the file is there when the settings are listed.
    std::ofstream(fixture.folder.path() / "one.xml") << "<settings/>";
    fixture.show(1);
    // Fresh chunks for each render keep the text of the earlier one out of the comparison.
    ResponseChunk shown;
    ResponseChunkList shownAdded;
    fixture.dialog->render(shown, shownAdded);
    EXPECT_EQ(shown.stream.str(),
              "<data childid=\"seshDialogHelp\" type=\"attribute\">{\"data-qolink\": "
              "\"help?section=deviceAndSettingsDialog#deviceAndSettingsDialog\"}</data>\n");
    const std::string body = shownAdded.getChunks().front().stream.str();
    EXPECT_THAT(body, HasSubstr("<data childid=\"dialogDevicesBody\" type=\"replace\">"));
    EXPECT_THAT(body, HasSubstr("<data childid=\"dialogSettingsHeader\""));

    // A render without changes still adds one chunk, so the number of chunks does not tell a
    // caller whether something changed.
    ResponseChunk idle;
    ResponseChunkList idleAdded;
    fixture.dialog->render(idle, idleAdded);
    ASSERT_EQ(idleAdded.getChunks().size(), 1u);
    EXPECT_EQ(idleAdded.getChunks().front().stream.str(), "");
    EXPECT_EQ(idle.stream.str(), "");

    fixture.set("/local/seshdialog/localonly", int64_t{0});
    fixture.set("/local/dataserver/current/host", std::string("10.1.1.1"));
    fixture.set("/local/dataserver/current/port", std::string("8004"));
    CmdParser select = command("devicerowsel", {fixture.dialog->devices().rows.at(0).id});
    fixture.dialog->action(select);
    const std::string hidden = fixture.render();
    EXPECT_THAT(hidden, HasSubstr("<tbody id=\"dialogDevicesBody\">\n</tbody>"))
        << "the row of another server is hidden";
}

TEST(SessionDialogTest, NodeSourceKeepsThePreviousTableWhenTheReadFails) {
    test::DialogFixture fixture(false);
    fixture.server->texts["/QO/DEVICES/CONNECTED"] = "dev1";
    fixture.server->texts["/QO/DEVICES"] =
        R"({"dev1": {"INTERFACE": "1GbE", "INTERFACES": "1GbE", "AVAILABLE": 1,
                                                "DEVTYPE": "JXRAWG", "STATUS": "Connected"}})";
    fixture.show(1);
    ASSERT_EQ(fixture.dialog->devices().rows.size(), 1u);
    EXPECT_EQ(value(fixture, "/local/seshdialog/selected/device"), "dev1");
    EXPECT_EQ(value(fixture, "/local/seshdialog/selected/host"), "") << "no host without discovery";
    // Uses up the first listing, so that the render after the failures shows only what they
    // caused.
    fixture.render();

    test::LogCapture log(logging::error);
    // Two kinds of failure follow each other: the first refresh reads text that is not valid JSON,
    // the second fails at reading the connected node. Neither may clear the table, raise to the
    // caller or send anything to the page.
    fixture.server->texts["/QO/DEVICES"] = "{ broken";
    fixture.set("/local/timers/twosecond", int64_t{1});
    fixture.server->failing.insert("/QO/DEVICES/CONNECTED");
    fixture.set("/local/timers/twosecond", int64_t{0});
    fixture.set("/local/timers/twosecond", int64_t{1});
    EXPECT_EQ(fixture.dialog->devices().rows.size(), 1u);
    EXPECT_EQ(fixture.render(), "");
    EXPECT_THAT(log.records(),
                ::testing::Contains(HasSubstr("[error] Session Dialog - polling device data failed: ")));
}

// A held data server answers no request before its time-out: the refresh asks it nothing until it
// answers again, so the page's poll is not kept waiting.
TEST(SessionDialogTest, ARefreshAsksALateServerNothing) {
    test::DialogFixture fixture(false);
    fixture.server->texts["/QO/DEVICES/CONNECTED"] = "dev1";
    fixture.server->texts["/QO/DEVICES"] =
        R"({"dev1": {"INTERFACE": "1GbE", "INTERFACES": "1GbE", "AVAILABLE": 1,
                                                "DEVTYPE": "JXRAWG", "STATUS": "Connected"}})";
    fixture.show(1);
    ASSERT_EQ(fixture.dialog->devices().rows.size(), 1u);
    fixture.render();

    test::LogCapture log(logging::error);
    fixture.server->late = true;
    // Acts as a tripwire: if the refresh did ask the server, this read would fail and leave an
    // error record. The missing record below therefore shows that nothing was asked, not merely
    // that the old row was kept.
    fixture.server->failing.insert("/QO/DEVICES/CONNECTED");
    fixture.set("/local/timers/twosecond", int64_t{0});
    fixture.set("/local/timers/twosecond", int64_t{1});
    EXPECT_EQ(fixture.dialog->devices().rows.size(), 1u);
    EXPECT_THAT(log.records(), ::testing::Not(::testing::Contains(HasSubstr("polling device data failed"))));

    // The failure has to go together with the late mark, or the next refresh would fail. The
    // connected node changes too, which gives that refresh a difference to send.
    fixture.server->late = false;
    fixture.server->failing.clear();
    fixture.server->texts["/QO/DEVICES/CONNECTED"] = "";
    fixture.set("/local/timers/twosecond", int64_t{0});
    fixture.set("/local/timers/twosecond", int64_t{1});
    EXPECT_THAT(fixture.render(), HasSubstr("dialogDevicesBody")) << "answering again, the table follows";
}

// What the user picked stays picked through the two-second refresh, also when another row changed and
// the refresh replaced the table: the start request connects what the user saw selected.
TEST(SessionDialogTest, APickedRowAndItsInterfaceOutliveARefreshThatChangedAnotherRow) {
    test::DialogFixture fixture(false);
    // Only the status of dev1 varies, so dev2 is described the same in every listing. The status
    // is pasted into the JSON without escaping and must not contain quotes.
    auto devicesJson = [](const std::string& firstStatus) {
        return R"({"dev1": {"INTERFACES": "USB,1GbE", "AVAILABLE": 1, "DEVTYPE": "JXRAWG", "STATUS": ")" +
               firstStatus +
               R"("}, "dev2": {"INTERFACES": "USB,1GbE", "AVAILABLE": 1, "DEVTYPE": "JXRAWG", "STATUS": ""}})";
    };
    fixture.server->texts["/QO/DEVICES/CONNECTED"] = "";
    fixture.server->texts["/QO/DEVICES"] = devicesJson("");
    fixture.show(1);
    // Returns a copy, since a refresh may replace the table and a reference into it would not
    // outlive that.
    const auto rowOf = [&](const std::string& serial) {
        for (const DeviceRow& row : fixture.dialog->devices().rows) {
            if (row.serial == serial) {
                return row;
            }
        }
        return DeviceRow();
    };
    // Both picks avoid the first choice: dev2 is the second device, and index 1 of "USB,1GbE" is
    // 1GbE. A refresh that fell back to defaults would thus be noticed.
    const std::string picked = rowOf("dev2").id;
    ASSERT_FALSE(picked.empty());
    auto click = command("devicerowsel", {picked});
    fixture.dialog->action(click);
    auto interface = command("deviceinterfacesel", {picked, "1"});
    fixture.dialog->action(interface);
    ASSERT_EQ(value(fixture, "/local/seshdialog/selected/device"), "dev2");
    ASSERT_EQ(value(fixture, "/local/seshdialog/selected/interface"), "1GbE");

    // The listing is first repeated and then changed for dev1 alone, which covers a refresh that
    // keeps the table and one that replaces it.
    for (const char* firstStatus : {"", "Update in progress"}) {
        SCOPED_TRACE(std::string("dev1 status: ") + firstStatus);
        fixture.server->texts["/QO/DEVICES"] = devicesJson(firstStatus);
        fixture.set("/local/timers/twosecond", int64_t{0});
        fixture.set("/local/timers/twosecond", int64_t{1});
        EXPECT_EQ(value(fixture, "/local/seshdialog/selected/device"), "dev2");
        EXPECT_EQ(value(fixture, "/local/seshdialog/selected/interface"), "1GbE");
        // The page names rows by ID in its commands, so a new ID after a refresh would leave its
        // next click without a row.
        EXPECT_EQ(rowOf("dev2").id, picked);
        // The subscription nodes and the row are checked separately, because a replaced table
        // could lose the pick while the nodes still hold it.
        EXPECT_TRUE(rowOf("dev2").selected);
        EXPECT_EQ(rowOf("dev2").interface, "1GbE") << "the row shows what the start request connects";
    }
}

// The page shows and hides the dialog by its mode, and shows its title and message, from these fragments.
TEST(SessionDialogTest, ModeTitleAndMessageReachThePageWhenTheyChange) {
    test::DialogFixture fixture(true, {server("127.0.0.1", {device("dev1")})});
    fixture.show(1);
    const std::string shown = fixture.render();
    EXPECT_THAT(shown, HasSubstr("<data childid=\"sd\" type=\"int\">1</data>"));
    EXPECT_THAT(shown,
                HasSubstr("<data childid=\"seshDialogTitle\" type=\"string\">Device and Settings</data>"));

    // Angle brackets and the ampersand are escaped so that the message cannot break the fragment's
    // markup. The quotes stay as they are, because the text stands between tags and not in an
    // attribute.
    fixture.set("/local/seshdialog/message", std::string("Port <a> & \"b\""));
    EXPECT_THAT(
        fixture.render(),
        HasSubstr("<data childid=\"seshDialogMessage\" type=\"string\">Port &lt;a&gt; &amp; \"b\"</data>"));
    // Writes the same text again: what counts is whether the value differs from the one last sent,
    // not whether the node was written.
    fixture.set("/local/seshdialog/message", std::string("Port <a> & \"b\""));
    EXPECT_THAT(fixture.render(), Not(HasSubstr("seshDialogMessage")))
        << "an unchanged message is not sent again";

    fixture.show(0);
    EXPECT_THAT(fixture.render(), HasSubstr("<data childid=\"sd\" type=\"int\">0</data>"));
    // The mode was sent by the render just before and has not changed since, so only markChanged
    // can bring it out a second time.
    fixture.dialog->markChanged();
    EXPECT_THAT(fixture.render(), HasSubstr("<data childid=\"sd\" type=\"int\">0</data>"))
        << "a whole page gets the fields again";
}

TEST(SessionDialogTest, ServerTypeFromTheDeviceListing) {
    test::DialogFixture fixture(false);
    // The path is asked for in upper case and the listing answers in lower case; the server type
    // must be recognised all the same.
    fixture.server->listings["/QO/DEVICES/"] = {"/qo/devices"};
    fixture.dialog->determineServerType();
    EXPECT_EQ(fixture.dialog->getServerType(), "qoServerKX2");
    // A failed listing must not raise, and the type found before must not be kept.
    fixture.server->failing.insert("/QO/DEVICES/");
    test::LogCapture log(logging::error);
    fixture.dialog->determineServerType();
    EXPECT_EQ(fixture.dialog->getServerType(), "");
}

}  // namespace
}  // namespace kelvor
