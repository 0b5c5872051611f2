/*
 * Saves the settings of a simulated instrument into a property tree and loads them back through a
 * live connection. One test follows a node value through the round trip, the other stops the
 * server before saving. Both need the same order: connect, detect the device, then save or load.
 */
#include <boost/property_tree/ptree.hpp>

#include <gtest/gtest.h>

#include "daq/DAQConnection.hpp"
#include "model/Device.hpp"
#include "support/SimulatedDataServer.hpp"

namespace kelvor {
namespace {

using boost::property_tree::ptree;
using test::SimulatedDataServer;

TEST(DeviceSettingsFile, SaveAndLoadRestoreTheInstrumentsSettings) {
    // The argument reads as type, option and serial, which the saved header must repeat.
    SimulatedDataServer server({"--device", "KX2LI:KX2TA@dev4004"});
    DAQConnection connection("127.0.0.1", server.port(), static_cast<QOAPIVersion_enum>(5));
    connection.connect();
    Device device;
    device.detectFeatures(connection, "dev4004");
    connection.setDouble("/dev4004/demods/0/rate", 2000.0);

    ptree settings;
    device.save(settings);
    EXPECT_EQ(settings.get<std::string>("<xmlattr>.deviceSerial"), "dev4004");
    EXPECT_EQ(settings.get<std::string>("<xmlattr>.deviceType"), "KX2LI");
    bool hasOption = false;
    for (const auto& [key, option] : settings.get_child("options")) {
        hasOption = hasOption || option.get_value<std::string>() == "KX2TA";
    }
    EXPECT_TRUE(hasOption);
    EXPECT_GT(settings.get_child("nodes").size(), 10u);

    // Moving the rate away after the save makes sure that only load can bring back 2000.
    connection.setDouble("/dev4004/demods/0/rate", 10.0);
    device.load(settings);
    EXPECT_DOUBLE_EQ(connection.getDouble("/dev4004/demods/0/rate"), 2000.0);
}

TEST(DeviceSettingsFile, AnUnreachableServerLeavesTheHeaderOnly) {
    uint16_t port = 0;
    // Declared outside the block so that the tree can be checked after server, connection and
    // device are gone.
    ptree settings;
    {
        SimulatedDataServer server;
        port = server.port();
        DAQConnection connection("127.0.0.1", port, static_cast<QOAPIVersion_enum>(5));
        connection.connect();
        Device device;
        device.detectFeatures(connection, "dev1001");
        server.stop();
        device.save(settings);
        EXPECT_NO_THROW(device.load(settings));
    }
    EXPECT_EQ(settings.get<std::string>("<xmlattr>.deviceSerial"), "dev1001");
    EXPECT_FALSE(settings.get_child_optional("nodes"));
}

}  // namespace
}  // namespace kelvor
