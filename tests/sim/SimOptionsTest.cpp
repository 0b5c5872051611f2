/*
 * Parses argument lists as a command line would give them and checks the options that result:
 * ports, devices, hello line, allowed interfaces and help. Every call starts from the defaults,
 * and arguments that cannot be used end in std::invalid_argument.
 */
#include "sim/SimOptions.hpp"

#include <gtest/gtest.h>

#include <regex>

namespace kelvor {
namespace {

TEST(SimOptionsTest, DefaultsServeOneKx2OnBothDataServerPortsWithACurrentHello) {
    const auto options = parseSimOptions({});
    EXPECT_EQ(options.ports, (std::vector<std::uint16_t>{8005, 8004}));
    ASSERT_EQ(options.devices.size(), 1u);
    EXPECT_EQ(options.devices[0].serial, "dev1001");
    EXPECT_EQ(options.devices[0].deviceType, "KX2LI");
    // The client's pattern for the current server, with a revision it accepts.
    std::smatch match;
    // The pattern has to match the whole line, so the closing .* admits text after the revision.
    // The third group is the revision number.
    ASSERT_TRUE(std::regex_match(options.helloLine, match,
                                 std::regex("qoDataServer V([0-9]+)\\.([0-9]+) revision ([0-9]+).*")));
    EXPECT_GE(std::stoul(match[3]), 27000u);
    EXPECT_FALSE(options.controlPort);
}

TEST(SimOptionsTest, AcceptsTheAutoStartArgumentsOfTheWebServer) {
    const auto options = parseSimOptions({"--device-ip", "usb", "--interface-ip", "0", "--interface-usb", "1",
                                          "--interface-pcie", "0", "--device-serial", "DEV2002"});
    // The serial was given in capitals and is kept in lower case.
    EXPECT_EQ(options.devices.at(0).serial, "dev2002");
    EXPECT_TRUE(interfaceAllowed(options, "USB"));
    EXPECT_FALSE(interfaceAllowed(options, "1GbE"));
    EXPECT_FALSE(interfaceAllowed(options, "PCIe"));
}

TEST(SimOptionsTest, ReadsDevicesPortsAndHelloForms) {
    const auto options =
        parseSimOptions({"--port", "0", "--control-port-file", "/tmp/x", "--device", "JXRAWG:PID,BOX",
                         "--device", "RQIA@dev3001", "--hello", "legacy", "--revision", "34346"});
    EXPECT_EQ(options.ports, std::vector<std::uint16_t>{0});
    // Naming a file for the control port is enough to turn that port on, with number 0; by default
    // it has no value.
    EXPECT_EQ(options.controlPort, 0);
    ASSERT_EQ(options.devices.size(), 2u);
    // A device without a serial gets dev1001, and the text after the colon is split at commas into
    // its options.
    EXPECT_EQ(options.devices[0].serial, "dev1001");
    EXPECT_EQ(options.devices[0].options, (std::vector<std::string>{"PID", "BOX"}));
    EXPECT_EQ(options.devices[1].serial, "dev3001");
    EXPECT_EQ(options.helloLine.rfind("qoServer V", 0), 0u);
    EXPECT_NE(options.helloLine.find("revision 34346"), std::string::npos);
}

TEST(SimOptionsTest, RejectsWhatMakesNoSense) {
    // In the third list the first device takes dev1001 by default, so the second asks for a serial
    // already in use. Port 70000 does not fit into 16 bits, whose largest value is 65535.
    const std::vector<std::vector<std::string>> bad = {
        {"--device", "HF2LI"}, {"--device", "KX2LI@1234"}, {"--device", "KX2LI", "--device", "RQLI@dev1001"},
        {"--hello", "old"},    {"--port", "70000"},        {"--frobnicate"}};
    for (const auto& arguments : bad) {
        EXPECT_THROW(parseSimOptions(arguments), std::invalid_argument) << arguments.back();
    }
}

TEST(SimOptionsTest, HelpSaysItIsASimulator) {
    const auto options = parseSimOptions({"--help"});
    EXPECT_TRUE(options.help);
    EXPECT_NE(options.helpText.find("SIMULATED data server"), std::string::npos);
}

}  // namespace
}  // namespace kelvor
