/*
 * Runs the session dialog against a simulated data server, reached through a direct connection or
 * through multicast discovery on the loopback address. Tests change the simulator with control
 * commands or page actions, then move the two-second timer value or call the dialog's check, and
 * look at the rows or the exception that follows. The simulator has to be running before anything
 * connects to it, and the connection or discovery object is declared ahead of the fixture that
 * uses it, so it outlives the dialog.
 */
#include "DialogTestSupport.hpp"
#include "base/ExceptionSink.hpp"
#include "daq/DAQConnection.hpp"
#include "dialog/AsyncMulticastDiscovery.hpp"
#include "model/CmdParser.hpp"
#include "model/Device.hpp"
#include "support/SimulatedDataServer.hpp"
#include "support/PageCommand.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>

#include <thread>

namespace kelvor {
namespace {

using ::testing::UnorderedElementsAre;

// The part after @ is the serial that the rows show: KX2LI@dev1001 is listed as dev1001.
const std::vector<std::string> threeInstruments{"--device",           "KX2LI@dev1001", "--device",
                                                "JXRAWG:PID@dev2002", "--device",      "RQIA@dev3046"};

// Port 0 lets the system choose an unused port. The socket closes on return, so the number can
// then be bound by the simulator and by discovery, which must agree on it.
std::uint16_t freeUdpPort() {
    boost::asio::io_context io;
    boost::asio::ip::udp::socket socket(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
    return socket.local_endpoint().port();
}

std::vector<std::string> listedSerials(const HTMLSessionDialog& dialog) {
    std::vector<std::string> serials;
    for (const auto& row : dialog.devices().rows) {
        serials.push_back(row.serial + "@" + row.selectedEntry().host);
    }
    return serials;
}

// Waits up to about 5 seconds, 200 rounds of 25 ms, and stops early on success. The condition is
// evaluated once more for the result, so it must be repeatable and without side effects.
bool eventually(const std::function<bool()>& condition) {
    for (int i = 0; i < 200 && !condition(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return condition();
}

TEST(SimDialogTest, ListsTheInstrumentsOfTheDataServerAndSwitchesTheirConnection) {
    test::SimulatedDataServer sim(threeInstruments);
    DAQConnection connection("127.0.0.1", sim.port(), QO_API_LEVEL_5);
    connection.connect();
    test::DialogFixture fixture(false, {}, &connection);
    EXPECT_EQ(fixture.dialog->getServerType(), "") << "the server is not asked while the page is made";
    fixture.show(1);
    EXPECT_EQ(fixture.dialog->getServerType(), "qoDataServer");
    EXPECT_THAT(listedSerials(*fixture.dialog),
                UnorderedElementsAre("dev1001@127.0.0.1", "dev2002@127.0.0.1", "dev3046@127.0.0.1"));

    // The row is found by its serial because the order of rows is not assumed, and the page action
    // needs the row's id.
    std::string jxr;
    for (const auto& row : fixture.dialog->devices().rows) {
        jxr = row.serial == "dev2002" ? row.id : jxr;
    }
    CmdParser disconnect = test::pageCommand("deviceconnect", {jxr, "false"});
    fixture.dialog->action(disconnect);
    fixture.set("/local/timers/twosecond", int64_t{1});
    for (const auto& row : fixture.dialog->devices().rows) {
        if (row.serial == "dev2002") {
            EXPECT_FALSE(row.connected) << "the simulator saw the disconnect";
            // The id is taken again from the refreshed table, so the connect action below does not
            // depend on ids surviving a refresh.
            jxr = row.id;
        }
    }
    CmdParser connect = test::pageCommand("deviceconnect", {jxr, "true"});
    fixture.dialog->action(connect);
    // The timer value is already 1 from the step before, so it goes through 0 in order to change
    // again and start another refresh.
    fixture.set("/local/timers/twosecond", int64_t{0});
    fixture.set("/local/timers/twosecond", int64_t{1});
    for (const auto& row : fixture.dialog->devices().rows) {
        if (row.serial == "dev2002") {
            EXPECT_TRUE(row.connected);
        }
    }

    // From here on the simulator fails reads of the device list. The refresh must then keep the
    // three known rows, not treat the failure as an empty list.
    sim.control("failread /qo/devices on");
    fixture.set("/local/timers/twosecond", int64_t{0});
    fixture.set("/local/timers/twosecond", int64_t{1});
    EXPECT_EQ(fixture.dialog->devices().rows.size(), 3u) << "a failed read keeps the table";
}

TEST(SimDialogTest, ListsTheInstrumentsDiscoveryFinds) {
    const std::uint16_t udpPort = freeUdpPort();
    std::vector<std::string> arguments = threeInstruments;
    arguments.insert(arguments.end(), {"--discovery-port", std::to_string(udpPort)});
    test::SimulatedDataServer sim(arguments);
    // Set before discovery starts, so the status is already there in the first answer. It later
    // has to appear in the table and keep dev2002 from being selected.
    sim.control("status dev2002 Update in progress");

    ExceptionSink sink;
    AsyncMulticastDiscovery discovery(
        sink, DiscoverySettings{15,
                                {udpPort},
                                std::chrono::milliseconds(300),
                                std::chrono::milliseconds(100),
                                [](std::uint32_t, std::uint32_t) {
                                    // Offers the loopback address alone, which keeps discovery on
                                    // this machine, where the simulator runs.
                                    return std::vector<LocalAddress>{{plainAddress, "127.0.0.1"}};
                                }});
    discovery.start();
    // Discovery runs in the background, so the list may still be empty here. The assertion ends
    // the test in that case, before front() is called on an empty list.
    ASSERT_TRUE(eventually([&] { return !discovery.getServers().empty(); }));
    EXPECT_EQ(discovery.getServers().front().port, sim.port());

    test::DialogFixture fixture(true);
    // The simulator is the data server this web server was started for: its rows are the local ones.
    fixture.properties.serverPort = sim.port();
    fixture.dialog->setDiscoveredServers([&] { return discovery.getServers(); });
    fixture.show(1);
    EXPECT_THAT(listedSerials(*fixture.dialog),
                UnorderedElementsAre("dev1001@127.0.0.1", "dev2002@127.0.0.1", "dev3046@127.0.0.1"));
    const std::string body = fixture.render();
    EXPECT_THAT(body, ::testing::HasSubstr(">Update in progress</td>"));
    EXPECT_THAT(fixture.ui.subscription.getString("/local/seshdialog/selected/device"),
                ::testing::AnyOf("dev1001", "dev3046"))
        << "a connected instrument that is not updating";

    sim.control("dropdevice dev1001");
    // Discovery has to learn of the loss before the timer moves; otherwise the dialog would copy
    // the old list and still show dev1001.
    ASSERT_TRUE(eventually([&] { return discovery.getServers().front().devices.size() == 2; }));
    fixture.set("/local/timers/twosecond", int64_t{1});
    EXPECT_THAT(listedSerials(*fixture.dialog),
                UnorderedElementsAre("dev2002@127.0.0.1", "dev3046@127.0.0.1"));
    discovery.stop();
}

TEST(SimDialogTest, ADeviceDroppedFromTheServerEndsTheSessionAndADisconnectedOneIsNotAsked) {
    test::SimulatedDataServer sim(threeInstruments);
    DAQConnection connection("127.0.0.1", sim.port(), QO_API_LEVEL_5);
    connection.connect();
    Device device;
    device.detectFeatures(connection, "dev2002");
    test::DialogFixture fixture(false, {}, &connection);
    fixture.ui.device = device;
    fixture.set("/local/dataserver/current/host", std::string("127.0.0.1"));
    // While the device is present, repeated checks must stay silent; an exception here would fail
    // the test.
    for (int call = 0; call < 5; ++call) {
        fixture.dialog->checkDeviceAvailability();
    }
    // Disconnected on the page: no question goes out, so none fails every two seconds.
    connection.disconnect();
    fixture.set("/local/dataserver/current/host", std::string());
    for (int call = 0; call < 5; ++call) {
        EXPECT_NO_THROW(fixture.dialog->checkDeviceAvailability());
    }
    // Connection and host are both restored before the device is dropped, so the check is active
    // again and the exception can be put down to the lost device.
    connection.connect();
    fixture.set("/local/dataserver/current/host", std::string("127.0.0.1"));
    sim.control("dropdevice dev2002");
    // A plain try block is used because the message text is checked as well as the type. The
    // failure line is reached only if the check returns normally.
    try {
        fixture.dialog->checkDeviceAvailability();
        ADD_FAILURE() << "the lost device went unnoticed";
    } catch (const DORUZOSessionDeviceLostException& error) {
        EXPECT_STREQ(error.what(), "The Velmar Data Server lost its connection to the device.");
    }
}

}  // namespace
}  // namespace kelvor
