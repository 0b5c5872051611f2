/*
 * Checks how device rows are built from server answers, judged by rules and kept in a table. The
 * helpers produce rules and discovery answers from literals; rowsFromDiscovery,
 * rowsFromDeviceNodes and rowsFromKx2Listing turn answers into DeviceRow values, DeviceRules
 * decides what is hidden or usable, and DeviceTable merges, sorts and selects. Rows of the
 * previous refresh are handed back to rowsFromDiscovery, which is how a user's choice survives
 * into the next set of rows.
 */
#include "dialog/DeviceRules.hpp"
#include "dialog/DeviceSources.hpp"
#include "dialog/DeviceTable.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

namespace kelvor {
namespace {

using ::testing::ElementsAre;

// The lambda holds its own copy of the address, so the lister may outlive the argument. It answers
// only when the mask equals usbNetworkAddress exactly; a mask combining that bit with others gets
// an empty list.
LocalAddressLister usbAddress(const std::string& address) {
    return [address](std::uint32_t classMask, std::uint32_t) {
        return classMask == usbNetworkAddress ? std::vector<LocalAddress>{{usbNetworkAddress, address}}
                                              : std::vector<LocalAddress>{};
    };
}

// Own port 8004 matches the port discoveredServer announces. Leaving host and port empty means no
// current server is set, so only the local-only flag can hide a row by its address.
DeviceRules discoveryRules(bool localOnly, const std::string& host = "", const std::string& port = "") {
    DeviceRules rules;
    rules.discovery = true;
    rules.localOnly = localOnly;
    rules.currentHost = host;
    rules.currentPort = port;
    rules.currentApiLevel = 6;
    rules.listAddresses = usbAddress("192.168.47.153");
    rules.ownServerPort = 8004;
    return rules;
}

DiscoveryServerEntry discoveredServer(const std::string& address, std::vector<DiscoveryDeviceEntry> devices) {
    return {"dataserver", {address}, 8004, 6, std::move(devices)};
}

// "Foo" is no known interface and the list is out of order on purpose: rows built from it are
// expected to hold USB, 1GbE. A non-empty connected value names the interface in use and makes the
// row connected.
DiscoveryDeviceEntry discoveredDevice(const std::string& serial, const std::string& connected = "",
                                      const std::string& status = "Available") {
    return {serial, "JXRAWG", "", {"1GbE", "USB", "Foo"}, connected, true, "", status, ""};
}

TEST(DeviceRowTest, LocalEntriesAndTheUsbNetworkOfRqInstruments) {
    struct Case {
        std::string name;
        std::string type;
        std::string serial;
        std::string host;
        bool local;
        // Equals the own server port passed to isLocal below, so a case has to override it to show
        // that loopback alone is not enough.
        std::uint16_t port = 8004;
    };
    const Case cases[] = {
        {"loopback for every type", "JXRAWG", "dev1", "127.0.0.1", true},
        // Another user's simulator on this computer answers discovery too.
        {"loopback at another port than the web server's own", "JXRAWG", "dev1", "127.0.0.1", false, 8005},
        {"RQ instrument side of the USB network", "RQIA", "dev3046", "192.168.47.154", true},
        {"computer side is not the instrument", "RQIA", "dev3046", "192.168.47.153", false},
        {"only RQ instruments", "JXRAWG", "dev3046", "192.168.47.154", false},
        {"serial too short", "RQIA", "dev304", "192.168.47.154", false},
        {"serial digits not a number", "RQIA", "devx046", "192.168.47.154", false},
        {"other network", "RQIA", "dev3046", "10.0.0.1", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DeviceRow row(c.serial, c.type, "", "", "", true, false, "");
        EXPECT_EQ(
            isLocal(DataServerEntry(c.host, c.port, 6, "", {}), row, usbAddress("192.168.47.153"), 8004),
            c.local);
    }
}

TEST(DeviceRowTest, AddServerKeepsEntriesOnceAndPutsLocalOnesInFront) {
    DeviceRow row("dev1", "JXRAWG", "", "", "", true, false, "");
    const std::vector<std::string> interfaces{"10GbE", "USB", "Bogus"};
    row.addServer({"10.0.0.1"}, 8004, 6, "", interfaces, nullptr, 8004);
    row.addServer({"10.0.0.1", "127.0.0.1"}, 8004, 6, "", interfaces, nullptr, 8004);
    ASSERT_EQ(row.entries.size(), 2u);
    EXPECT_EQ(row.entries[0].host, "127.0.0.1");
    EXPECT_THAT(row.entries[1].interfaces, ElementsAre("USB", "10GbE"));

    // Selecting an entry keeps the row's interface if that entry offers it, but an entry with a
    // connection interface overrides the choice: 10GbE becomes USB below.
    row.interface = "10GbE";
    row.selectEntry(1);
    EXPECT_EQ(row.interface, "10GbE") << "an offered interface is kept";
    row.entries[0].connectionInterface = "USB";
    row.selectEntry(0);
    EXPECT_EQ(row.interface, "USB") << "the connection interface wins";
    // Only indexes 0 and 1 exist; an index past the end leaves the selection where it was.
    row.selectEntry(5);
    EXPECT_EQ(row.selectedEntryIndex, 0u);
}

TEST(DeviceRulesTest, HiddenAndUsableRows) {
    // Has a loopback entry too, but the connection runs through 10.0.0.1. The local-only rule goes
    // by the connected entry, so the local one does not save the row.
    DeviceRow remoteConnected("dev1", "JXRAWG", "USB", "", "", true, true, "");
    remoteConnected.entries = {DataServerEntry("127.0.0.1", 8004, 6, "", {"USB"}),
                               DataServerEntry("10.0.0.1", 8004, 6, "USB", {"USB"})};
    // Available and reachable through loopback, so the status text is the only thing that makes
    // this row unusable.
    DeviceRow updating("dev2", "JXRAWG", "", "Update in progress", "", true, false, "");
    updating.entries = {DataServerEntry("127.0.0.1", 8004, 6, "", {"USB"})};
    DeviceRow remote("dev3", "JXRAWG", "", "", "", true, false, "");
    remote.entries = {DataServerEntry("10.0.0.1", 8004, 6, "", {"USB"})};

    EXPECT_TRUE(discoveryRules(true).isFilteredOut(remoteConnected)) << "connected through a remote server";
    EXPECT_FALSE(discoveryRules(false).isFilteredOut(remoteConnected));
    EXPECT_TRUE(discoveryRules(true).isFilteredOut(remote));
    EXPECT_FALSE(discoveryRules(false).isUsable(updating)) << "updating rows are never usable";
    EXPECT_EQ(discoveryRules(false).statusText(updating), "Update in progress");
    // The host comes from the entry holding the connection, the second one here, not from the
    // first in the list.
    EXPECT_EQ(discoveryRules(false).statusText(remoteConnected), "Connected to 10.0.0.1");

    EXPECT_TRUE(discoveryRules(false, "10.0.0.2", "8004").isFilteredOut(remote)) << "other server";
    EXPECT_FALSE(discoveryRules(false, "10.0.0.1", "8004").isFilteredOut(remote));
    EXPECT_FALSE(discoveryRules(false, "10.0.0.2", "port").isFilteredOut(remote))
        << "a bad port skips the rule";
    EXPECT_TRUE(discoveryRules(true, "10.0.0.1", "8004").isFilteredOut(remote))
        << "a row of the current server still has to pass the local-only rule";
    // Hidden and usable are separate answers: this row is shown although isUsable refuses it while
    // it updates.
    EXPECT_FALSE(discoveryRules(true, "127.0.0.1", "8004").isFilteredOut(updating));
    EXPECT_FALSE(discoveryRules(false, "127.0.0.1", "8004").isUsable(remoteConnected))
        << "connected through another host than the current one";

    DeviceRules off;
    EXPECT_FALSE(off.isFilteredOut(remote));
}

TEST(DeviceSourcesTest, OneDeviceOfTwoServersIsOneRowConnectedWhenEitherSaysSo) {
    // dev2 comes from two servers with different states, and the entry of type "other" adds a
    // device that must not become a row.
    const auto rows = rowsFromDiscovery(
        {discoveredServer("10.0.0.1", {discoveredDevice("dev2", "", "first")}),
         discoveredServer("10.0.0.2", {discoveredDevice("dev2", "1GbE", "second"), discoveredDevice("dev1")}),
         {"other", {"10.0.0.3"}, 1, 1, {discoveredDevice("dev3")}}},
        {}, nullptr, 8004);
    ASSERT_EQ(rows.size(), 2u);
    // Rows come out ordered by serial, not in the order the servers listed them, where dev2 was
    // first.
    EXPECT_EQ(rows[0].serial, "dev1");
    const DeviceRow& shared = rows[1];
    EXPECT_EQ(shared.serial, "dev2");
    EXPECT_EQ(shared.status, "first") << "the first server's fields stay";
    EXPECT_TRUE(shared.connected);
    ASSERT_EQ(shared.entries.size(), 2u);
    EXPECT_EQ(shared.selectedEntryIndex, 1u) << "the entry it is connected through";
    EXPECT_EQ(shared.interface, "1GbE");
    EXPECT_THAT(shared.entries[0].interfaces, ElementsAre("USB", "1GbE"));
}

// Neither server reports a connection, so nothing in the answers favours index 1. Only the current
// rows passed to the second call can carry that choice over.
TEST(DeviceSourcesTest, ARefreshKeepsTheServerTheUserChose) {
    auto servers =
        std::vector<DiscoveryServerEntry>{discoveredServer("10.0.0.1", {discoveredDevice("dev2")}),
                                          discoveredServer("10.0.0.2", {discoveredDevice("dev2")})};
    auto current = rowsFromDiscovery(servers, {}, nullptr, 8004);
    current[0].selectEntry(1);
    // Set after selectEntry, because selecting an entry can itself replace the interface.
    current[0].interface = "1GbE";
    const auto fresh = rowsFromDiscovery(servers, current, nullptr, 8004);
    EXPECT_EQ(fresh[0].selectedEntryIndex, 1u);
    EXPECT_EQ(fresh[0].interface, "1GbE");
}

// The first argument is a comma-separated list of connected serials, the second the JSON of all
// devices, and the last the server entry the rows are reached through. A row comes out for each
// device in the JSON, whether connected or not.
TEST(DeviceSourcesTest, DeviceNodesOfTheDataServer) {
    const std::string devices = R"({
        "dev1": {"INTERFACE": "USB", "INTERFACES": "1GbE,USB", "AVAILABLE": "1", "DEVTYPE": "JXRAWG",
                 "STATUS": "Connected", "OPTIONS": "PID", "OWNER": "me"},
        "dev2": {"INTERFACE": "PCIe", "INTERFACES": "1GbE,10GbE", "AVAILABLE": 0},
        "dev3": {"INTERFACE": "USB", "INTERFACES": ""}})";
    const DataServerEntry connection("127.0.0.1", 8004, 6, "", {});
    const auto rows = rowsFromDeviceNodes("dev1,dev3", devices, connection);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].interface, "USB");
    EXPECT_THAT(rows[0].entries.at(0).interfaces, ElementsAre("USB", "1GbE"));
    EXPECT_TRUE(rows[0].connected);
    EXPECT_TRUE(rows[0].available);
    // INTERFACE says PCIe, which is not among the listed 1GbE,10GbE, so the row falls back to the
    // first of these.
    EXPECT_EQ(rows[1].interface, "1GbE") << "the first known listed interface";
    EXPECT_FALSE(rows[1].available);
    // INTERFACE alone does not count: with an empty INTERFACES list the row has no interface, and
    // so is not connected even though dev3 is in the connected list.
    EXPECT_EQ(rows[2].interface, "");
    EXPECT_FALSE(rows[2].connected) << "listed as connected but without interface";
    // Malformed JSON throws instead of giving an empty result, so callers need to handle it. A
    // single unreadable AVAILABLE value is milder and just makes that device unavailable.
    EXPECT_THROW(rowsFromDeviceNodes("", "not json", connection), std::exception);
    EXPECT_FALSE(rowsFromDeviceNodes("", R"({"dev1": {"AVAILABLE": "x"}})", connection).at(0).available);
}

// A path needs "dev" in either case followed by digits alone: /DEV12 becomes dev12, while /dev3x
// and /zi give no row. Options are read through the callback at a path below the device.
TEST(DeviceSourcesTest, Kx2ListingGivesOneRowPerDevicePath) {
    const auto rows = rowsFromKx2Listing(
        {"/DEV12", "/dev3x", "/zi", "/dev7"},
        [](const std::string& path) { return path == "/dev7/features/options" ? "MF" : ""; },
        DataServerEntry("127.0.0.1", 8004, 6, "", {}));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].serial, "dev12");
    EXPECT_EQ(rows[1].options, "MF");
    EXPECT_EQ(rows[1].entries.at(0).connectionInterface, "USB");
}

TEST(DeviceTableTest, AnUnchangedRefreshKeepsIdsAndAChangedRowGetsANewOne) {
    DeviceTable table("sd");
    const DeviceRules rules = discoveryRules(false);
    // Captures the table by reference, so each call reads the ids of that moment, while the
    // returned map is a snapshot to compare with later.
    auto idsBySerial = [&] {
        std::map<std::string, std::string> ids;
        for (const auto& row : table.rows) {
            ids[row.serial] = row.id;
        }
        return ids;
    };
    auto servers = std::vector<DiscoveryServerEntry>{
        discoveredServer("10.0.0.1", {discoveredDevice("dev1"), discoveredDevice("dev2")})};
    // The table's own rows go in as the current ones, and merge then compares the fresh rows with
    // them. The selection is given as a serial and comes back as a row id, dev2 as sddr_1.
    const auto first = table.merge(rowsFromDiscovery(servers, table.rows, nullptr, 8004), "dev2", rules);
    EXPECT_TRUE(first.changed);
    const auto ids = idsBySerial();
    EXPECT_EQ(ids, (std::map<std::string, std::string>{{"dev1", "sddr_0"}, {"dev2", "sddr_1"}}));
    EXPECT_EQ(first.previousSelection, "sddr_1");

    EXPECT_FALSE(table.merge(rowsFromDiscovery(servers, table.rows, nullptr, 8004), "dev2", rules).changed);
    EXPECT_EQ(idsBySerial(), ids);

    // Only dev2 changes. It gets sddr_2 rather than its old sddr_1, since numbering goes on and a
    // changed row takes a new id, while dev1 keeps sddr_0.
    servers[0].devices[1].status = "Busy";
    EXPECT_TRUE(table.merge(rowsFromDiscovery(servers, table.rows, nullptr, 8004), "", rules).changed);
    EXPECT_EQ(idsBySerial(), (std::map<std::string, std::string>{{"dev1", "sddr_0"}, {"dev2", "sddr_2"}}));
}

// "descending" puts a before c, and any other word tested, even an unknown one, gives the reverse
// order. Column 5 is the status.
TEST(DeviceTableTest, SortingIsInvertedAsTheBrowserExpects) {
    DeviceTable table("sd");
    for (const char* status : {"b", "c", "a"}) {
        table.rows.emplace_back(status, "", "", status, "", true, false, "");
    }
    std::vector<std::string> order;
    // Sorts the shared table in place, so each call starts from the order the previous one left.
    // The order list is cleared for the same reason.
    auto sorted = [&](std::int64_t column, const std::string& direction) {
        table.sort = {column, direction};
        table.sortRows(DeviceRules());
        order.clear();
        for (const auto& row : table.rows) {
            order.push_back(row.status);
        }
        return order;
    };
    EXPECT_THAT(sorted(5, "descending"), ElementsAre("a", "b", "c"));
    EXPECT_THAT(sorted(5, "ascending"), ElementsAre("c", "b", "a"));
    EXPECT_THAT(sorted(5, "other"), ElementsAre("c", "b", "a"));
}

TEST(DeviceTableTest, SelectionFallsBackToTheLastConnectedThenTheFirstUsableRow) {
    DeviceTable table("sd");
    DeviceRules rules;
    // One unavailable row, one usable but unconnected, and two connected, so that the last
    // connected row (d) can be told from the first (c).
    table.rows = {
        DeviceRow("a", "", "", "", "", false, false, ""), DeviceRow("b", "", "", "", "", true, false, ""),
        DeviceRow("c", "", "", "", "", true, true, ""), DeviceRow("d", "", "", "", "", true, true, "")};
    // Rows put straight into the table skip merge, which would have given them ids, and selectRow
    // looks rows up by id.
    for (std::size_t i = 0; i < table.rows.size(); ++i) {
        table.rows[i].id = "r" + std::to_string(i);
    }
    EXPECT_EQ(table.selectRow("r0", rules)->serial, "d") << "an unusable row falls back";
    EXPECT_EQ(table.selectRow("r1", rules)->serial, "b");
    // With no connection left, an unknown id falls to the first usable row: a is unavailable, so b
    // is chosen.
    table.rows[2].connected = table.rows[3].connected = false;
    EXPECT_EQ(table.selectRow("none", rules)->serial, "b");
    // After several selections one row is still marked, which shows that selectRow clears the
    // earlier mark.
    EXPECT_EQ(std::count_if(table.rows.begin(), table.rows.end(),
                            [](const DeviceRow& row) { return row.selected; }),
              1);
}

}  // namespace
}  // namespace kelvor
