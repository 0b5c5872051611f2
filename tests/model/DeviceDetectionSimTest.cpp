/*
 * Runs device detection end to end: a simulated data server is started for a device specification,
 * a connection is opened to it, and a Device fills itself from what the server reports. The
 * fixture keeps the server and connection after detection, so tests can compare the port or detect
 * again over the same link. A table holds the expected family, interface, unit counts, options and
 * external-reference demodulators for each specification. Further tests look at fixed inputs and
 * oscillators, and at a serial the server does not know.
 */
#include "daq/DAQConnection.hpp"
#include "model/Device.hpp"
#include "support/SimulatedDataServer.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace kelvor {
namespace {

using test::SimulatedDataServer;

struct FamilyCase {
    // Device type, optionally followed by a colon and its installed options, as in
    // "KX2IS:PID,MOD,RQK". The serial is appended by detect().
    std::string deviceSpec;
    std::string familyName;
    std::string interface;
    // Only the features listed here are compared, so a feature missing from a row is unchecked,
    // not expected to be zero. For KX2LI, alldemods is 8 and demods 6: the difference is the two
    // external-reference demodulators.
    std::map<Feature_enum, std::size_t> counts;
    std::vector<std::string> optionsHeld;
    std::vector<std::string> optionsAbsent;
    // Position is the reference and value its zero-based demodulator: {6, 7} puts reference 0 on
    // demodulator 6. An empty list requires that the device has no external references.
    std::vector<uint64_t> externalReferenceDemods;
};

// Every family and variant that the simulator serves, detected from its real listing.
const std::vector<FamilyCase> familyCases = {
    {"KX2LI",
     "KX2",
     "usb",
     {{Feature_enum::alldemods, 8},
      {Feature_enum::demods, 6},
      {Feature_enum::fulldemods, 6},
      {Feature_enum::amplitudes, 8},
      {Feature_enum::extrefs, 2},
      {Feature_enum::oscs, 2},
      {Feature_enum::sigouts, 2},
      {Feature_enum::tamps, 2},
      {Feature_enum::camps, 2},
      {Feature_enum::pids, 0},
      {Feature_enum::triggers, 2},
      {Feature_enum::auxins, 1},
      {Feature_enum::dios, 1}},
     {"DEMOD", "KX2TA", "KX2CA"},
     {"DEMODRQ", "AU", "PRESET"},
     {6, 7}},
    {"KX2IS:PID,MOD,RQK",
     "KX2",
     "usb",
     {{Feature_enum::alldemods, 8},
      {Feature_enum::demods, 8},
      {Feature_enum::extrefs, 0},
      {Feature_enum::pids, 4},
      {Feature_enum::mods, 2},
      {Feature_enum::aucarts, 2},
      {Feature_enum::aupolars, 2}},
     {"DEMODRQ", "AU", "PID", "MOD", "RQK"},
     {"DEMOD", "DEMODNORQIS"},
     {}},
    {"KX2IS",
     "KX2",
     "usb",
     {{Feature_enum::alldemods, 8}, {Feature_enum::pids, 0}, {Feature_enum::mods, 0}},
     {"DEMODNORQIS", "AU"},
     {"DEMOD"},
     {}},
    {"JXRAWG",
     "JXR",
     "1GbE",
     {{Feature_enum::alldemods, 8},
      {Feature_enum::extrefs, 2},
      {Feature_enum::oscs, 4},
      {Feature_enum::awgs, 1},
      {Feature_enum::awgchs, 2},
      {Feature_enum::awgsrcs, 4},
      {Feature_enum::presets, 3},
      {Feature_enum::triggers, 4},
      {Feature_enum::cnts, 0},
      {Feature_enum::tamps, 0}},
     {"WEB", "AWG", "DEMOD", "AU", "PRESET"},
     {"DEMODRQ", "PLLJXR"},
     {3, 7}},
    {"JXRLI:RQ,PID,DIG,BOX",
     "JXR",
     "1GbE",
     {{Feature_enum::alldemods, 8},
      {Feature_enum::cnts, 4},
      {Feature_enum::pids, 4},
      {Feature_enum::boxcars, 2},
      {Feature_enum::pwainputs, 2},
      {Feature_enum::awgs, 0},
      {Feature_enum::awgsrcs, 0}},
     {"WEB", "DEMODRQ", "PLLJXR"},
     {"AWG", "DEMOD"},
     {3, 7}},
    {"RQLI",
     "RQ",
     "1GbE",
     {{Feature_enum::alldemods, 4},
      {Feature_enum::extrefs, 2},
      {Feature_enum::currins, 1},
      {Feature_enum::imps, 0},
      {Feature_enum::sigouts, 1}},
     {"WEB", "DEMODNOMD"},
     {"DEMODRQ", "IA"},
     {1, 3}},
    {"RQIA:MD",
     "RQ",
     "1GbE",
     {{Feature_enum::alldemods, 4}, {Feature_enum::imps, 1}},
     {"WEB", "DEMODRQ", "IA", "MD"},
     {"DEMODNOMD"},
     {1, 3}},
};

class DeviceDetectionSimTest : public ::testing::Test {
protected:
    // Replaces the server and connection of an earlier call, so server_ and connection_ always
    // belong to the latest specification. The Device is returned by value and stays usable when
    // the next family is started.
    Device detect(const std::string& deviceSpec) {
        server_ = std::make_unique<SimulatedDataServer>(
            std::vector<std::string>{"--device", deviceSpec + "@dev4711"});
        connection_ = std::make_unique<DAQConnection>("127.0.0.1", server_->port(), QO_API_LEVEL_5);
        // Detection reads the device through this connection, so it must be open first. The serial
        // passed below has to match the one in the server's argument.
        connection_->connect();
        Device device;
        device.detectFeatures(*connection_, "dev4711");
        return device;
    }

    // Declared before the connection so that teardown, which runs in reverse order, destroys the
    // connection while its server still exists.
    std::unique_ptr<SimulatedDataServer> server_;
    std::unique_ptr<DAQConnection> connection_;
};

TEST_F(DeviceDetectionSimTest, EveryFamilyAndVariant) {
    for (const auto& family : familyCases) {
        SCOPED_TRACE(family.deviceSpec);
        const Device device = detect(family.deviceSpec);
        // A failed ASSERT leaves the whole test body, so the remaining families are not tried
        // either.
        ASSERT_TRUE(device.featuresDetected());
        EXPECT_EQ(device.deviceFamilyName(), family.familyName);
        EXPECT_EQ(device.getInterface(), family.interface);
        EXPECT_EQ(device.getHost(), "127.0.0.1");
        EXPECT_EQ(device.getPort(), server_->port());
        for (const auto& [feature, count] : family.counts) {
            EXPECT_EQ(device.featureCount(feature), count) << "feature " << static_cast<int>(feature);
        }
        for (const auto& option : family.optionsHeld) {
            EXPECT_TRUE(device.hasOption(option)) << option;
        }
        for (const auto& option : family.optionsAbsent) {
            EXPECT_FALSE(device.hasOption(option)) << option;
        }
        // The count has to match before the loop, which uses the expected list's indexes to query
        // the device.
        ASSERT_EQ(device.externalReferenceCount(), family.externalReferenceDemods.size());
        for (std::size_t k = 0; k < family.externalReferenceDemods.size(); ++k) {
            EXPECT_EQ(device.extRefGetFeature("extrefdemod", k), family.externalReferenceDemods[k]);
        }
        // Derived names never reach what settings files record.
        EXPECT_FALSE(device.getReportedOptions().contains("WEB"));
        // KX2LI answers true to hasOption("KX2TA") above, yet the reported set must not hold it:
        // derived and reported options are kept apart.
        EXPECT_FALSE(device.getReportedOptions().contains("KX2TA"));
    }
}

TEST_F(DeviceDetectionSimTest, KX2LIExternalReferenceDemodulators) {
    const Device device = detect("KX2LI");
    EXPECT_DOUBLE_EQ(device.getTimeBase(), 1.0 / 210e6);
    EXPECT_EQ(device.getCap(Feature_enum::extrefs, 0, "iochannel"), 6u);
    EXPECT_EQ(device.getCap(Feature_enum::extrefs, 1, "extrefchannel"), 1u);
    // The simulated tree has select nodes for every listed demodulator: their inputs are free.
    EXPECT_FALSE(device.demodHasFeature("adcselect", 0));
    // The six full demodulators are 0 to 5, so 6 is the first one without the feature.
    EXPECT_FALSE(device.demodHasFeature("fulldemod", 6));
    // Demodulator 7 serves reference 1, so its input is fixed, unlike that of demodulator 0.
    EXPECT_EQ(device.demodGetFeature("adcselect", 7), 1u);
    EXPECT_EQ(device.getFeatureCaps(Feature_enum::sigouts)[1].getCap("sigoutdemod"), 7u);
    // The options text ends with a line feed, which yields the empty name.
    EXPECT_TRUE(device.getReportedOptions().contains(""));
}

TEST_F(DeviceDetectionSimTest, FixedOscillatorsByFamily) {
    const Device jxr = detect("JXRLI");
    for (std::size_t demod = 0; demod < 8; ++demod) {
        SCOPED_TRACE(demod);
        // Integer division gives demodulators 0 to 3 oscillator 0 and demodulators 4 to 7
        // oscillator 1.
        EXPECT_EQ(jxr.demodGetFeature("oscselect", demod), demod / 4);
    }
    const Device rq = detect("RQLI");
    EXPECT_EQ(rq.demodGetFeature("oscselect", 3), 1u);
    EXPECT_EQ(rq.demodGetFeature("extrefchannel", 3), 1u);
    const Device kx2is = detect("KX2IS");
    // Having no fixed value means the oscillator is selectable; demodulator 7 of the same device
    // is tied to oscillator 7.
    EXPECT_FALSE(kx2is.demodHasFeature("oscselect", 5));
    EXPECT_EQ(kx2is.demodGetFeature("oscselect", 7), 7u);
}

TEST_F(DeviceDetectionSimTest, UnknownSerialFailsWithTheClientError) {
    // Called for its side effect: it leaves an open connection to a server that knows only
    // dev4711, so the failure below comes from the serial and not from the link.
    detect("RQLI");
    Device device;
    EXPECT_ANY_THROW(device.detectFeatures(*connection_, "dev9999"));
    EXPECT_FALSE(device.featuresDetected());
}

}  // namespace
}  // namespace kelvor
