/*
 * Feeds hand-made readings (device type, options text, node paths, serial) straight into Device
 * detection, so listings no real server would send can be tried without a connection. Detection
 * either fills the Device or throws, and the tests check both outcomes: the exact error message,
 * or the counts, options and fixed selections that follow. Node order matters in these lists,
 * because a unit has to appear before the nodes that refine it. The last test separates a Device
 * that was never detected from one whose detection failed.
 */
#include "DeviceTestSupport.hpp"
#include "base/Exception.hpp"
#include "client/QOAPIException.hpp"

#include <gtest/gtest.h>

namespace kelvor {
namespace {

using test::DetectedDevice;
using test::joined;
using test::readingsOf;
using test::units;

// Turns the outcome into text so that faults and successes fit one table. Only QOException is
// caught, so another exception type fails the calling test. On an error it also checks that the
// device does not claim to be detected.
std::string detectionError(const DeviceReadings& readings) {
    Device device;
    try {
        device.detectFeatures(readings);
    } catch (const QOException& error) {
        EXPECT_FALSE(device.featuresDetected());
        return error.getMessage();
    }
    return "no error";
}

TEST(DeviceDetectionTest, ListingFaultsStopDetection) {
    // Units must be listed from index 0 upward without gaps or repeats: demods/1 before demods/0
    // fails, and so does imps/0 twice. A select node is checked against the demodulators seen so
    // far, so adcselect ahead of its own demodulator is already too large an index.
    const std::vector<std::pair<DeviceReadings, std::string>> cases = {
        {readingsOf("KX2LI", "", {"/dev1234/demods/1", "/dev1234/demods/0"}),
         "Demods are not consecutive in the tree."},
        {readingsOf("KX2LI", "", {"/dev1234/demods/0/adcselect", "/dev1234/demods/0"}),
         "Demod index of adcselect is too large."},
        {readingsOf("KX2LI", "", {"/dev1234/demods/0", "/dev1234/demods/1/oscselect"}),
         "Demod index of oscselect is too large."},
        {readingsOf("RQLI", "", {"/dev1234/imps/0", "/dev1234/imps/0"}),
         "IMPEDANCEs are not consecutive in the tree."},
        {readingsOf("JXRLI", "", {"/dev1234/system/preset/records/2"}),
         "PRESETs are not consecutive in the tree."},
        {readingsOf("RQLI", "", {"/dev1234/auxins/1"}),
         "Unexpected number of AuxIn features: 2, 1 expected."},
        {readingsOf("MFLI", "", {}), "Unknown device type."},
        {readingsOf("KX2", "", {}), "no error"},
    };
    for (const auto& [readings, message] : cases) {
        SCOPED_TRACE(message);
        EXPECT_EQ(detectionError(readings), message);
    }
    DeviceReadings noAuxIn = readingsOf("RQLI", "", {});
    // The readings come with one AuxIn by default, which is why auxins/1 above makes two and an
    // empty listing passes. Clearing the nodes is the way to reach a count of zero.
    noAuxIn.nodes.clear();
    EXPECT_EQ(detectionError(noAuxIn), "Unexpected number of AuxIn features: 0, 1 expected.");
}

TEST(DeviceDetectionTest, SerialMustBeDevAndDigitsBeforeItEntersAnExpression) {
    // Used unchecked in a pattern, "dev1234|.*" would match any path and "dev(1)" would add a
    // capture group. The others lack the prefix or the digits, or have a letter between them.
    for (const std::string serial : {"dev1234|.*", "dev(1)", "1234", "dev", "devx1", ""}) {
        SCOPED_TRACE(serial);
        DeviceReadings readings = readingsOf("KX2LI", "", {});
        readings.serial = serial;
        EXPECT_EQ(detectionError(readings), "Illegal device serial '" + serial + "'.");
    }
    // The serial check ignores case too, so an upper-case serial still finds its nodes.
    DeviceReadings upper = readingsOf("KX2LI", "", {"/DEV1234/DEMODS/0"});
    upper.serial = "DEV1234";
    EXPECT_EQ(DetectedDevice(upper).device.featureCount(Feature_enum::demods), 1u);
}

TEST(DeviceDetectionTest, PathsMatchWithoutRegardToCaseAndUnknownNodesAreIgnored) {
    const DetectedDevice detected(readingsOf(
        "KX2IS", "",
        {"/DEV1234/DEMODS/0", "/dev1234/demods/0/rate", "/dev1234/awgs/1/outputs/0", "/dev1234/plls/0",
         "/dev1234/plls/0/setpoint", "/dev1234/dev1234/oscs/0", "/dev12345/oscs/0"}));
    const Device& device = detected.device;
    EXPECT_EQ(device.featureCount(Feature_enum::demods), 1u);
    EXPECT_EQ(device.featureCount(Feature_enum::awgchs), 0u);
    EXPECT_EQ(device.featureCount(Feature_enum::plls), 1u);
    // Neither oscillator path may count: one repeats the serial as an inner segment, and the other
    // belongs to dev12345, of which dev1234 is only a prefix.
    EXPECT_EQ(device.featureCount(Feature_enum::oscs), 0u);
}

TEST(DeviceDetectionTest, DemodulatorsStartWithFixedSelectsUntilTheirSelectNodesAppear) {
    // The four demodulators come first because a select node for an unlisted one stops detection.
    // Only demodulator 3 gets an input select and only demodulator 2 an oscillator select.
    const DetectedDevice detected(readingsOf(
        "RQLI", "MD",
        joined({units("demods", 4), {"/dev1234/demods/3/adcselect", "/dev1234/demods/2/oscselect"}})));
    const Device& device = detected.device;
    EXPECT_EQ(device.demodGetFeature("adcselect", 2), 0u);
    EXPECT_EQ(device.demodGetFeature("adcselect", 0), 0u);
    EXPECT_FALSE(device.demodHasFeature("adcselect", 3));
    // Demodulator 3 has an adcselect node but no oscselect node, so its input is free while its
    // oscillator stays fixed at 1.
    EXPECT_EQ(device.demodGetFeature("oscselect", 3), 1u);
    // With "MD" the tree decides which oscillators are selectable.
    EXPECT_FALSE(device.demodHasFeature("oscselect", 2));
    EXPECT_TRUE(device.hasOption("DEMODRQ"));
}

TEST(DeviceDetectionTest, DefaultTypeIsKX2) {
    const DetectedDevice detected(readingsOf("DEFAULT", "", {}));
    const Device& device = detected.device;
    EXPECT_EQ(device.deviceFamilyName(), "KX2");
    EXPECT_EQ(device.getInterface(), "usb");
    // The empty name comes from the empty options text; the other three are derived from the
    // device type.
    EXPECT_EQ(device.getOptions(), (std::vector<std::string>{"", "DEMOD", "KX2CA", "KX2TA"}));
    // No such nodes were passed in, so these counts come from the detected type and not from the
    // listing.
    EXPECT_EQ(device.featureCount(Feature_enum::tamps), 2u);
    EXPECT_EQ(device.featureCount(Feature_enum::camps), 2u);
    // Reporting RQK takes the derived DEMOD option away from the same device type.
    EXPECT_EQ(DetectedDevice(readingsOf("DEFAULT", "RQK", {})).device.hasOption("DEMOD"), false);
}

TEST(DeviceDetectionTest, OptionTextSplitsAtLineFeeds) {
    // A trailing line feed yields an empty name, but a doubled one in the middle does not, and an
    // empty text yields just the empty name.
    const std::vector<std::pair<std::string, std::set<std::string>>> cases = {
        {"RQ\nPID\n", {"", "PID", "RQ"}},
        {"RQ\n\nPID", {"PID", "RQ"}},
        {"", {""}},
        {"FF", {"FF"}},
    };
    for (const auto& [text, reported] : cases) {
        SCOPED_TRACE(text);
        const DetectedDevice detected(readingsOf("RQLI", text, {}));
        EXPECT_EQ(detected.device.getReportedOptions(), reported);
    }
    // The same reported option derives a different name in each family.
    EXPECT_TRUE(DetectedDevice(readingsOf("RQLI", "FF", {})).device.hasOption("RQDEBUG"));
    EXPECT_TRUE(DetectedDevice(readingsOf("JXRLI", "FF", {})).device.hasOption("JXRDEBUG"));
}

TEST(DeviceDetectionTest, FamilyRulesTieUnitsToDemodulators) {
    const DetectedDevice jxr(
        readingsOf("JXRLI", "", joined({units("demods", 8), units("mods", 2), units("sigouts", 2)})));
    // The second modulator starts at demodulator 4, the first of the upper group of four.
    EXPECT_EQ(jxr.device.modGetFeature("moddemod", 1), 4u);
    EXPECT_EQ(jxr.device.getFeatureCaps(Feature_enum::sigouts)[0].getCap("sigoutdemod"), 3u);
    EXPECT_EQ(jxr.device.demodGetFeature("iochannel", 7), 7u);
    EXPECT_EQ(jxr.device.getCap(Feature_enum::extrefs, 0, "extrefchannel"), 0u);
    EXPECT_TRUE(jxr.device.hasFeature("IP"));
    EXPECT_FALSE(jxr.device.hasFeature("DIFFOUT"));

    // Two RQ demodulators: demodulator 1 serves the first reference, without an I/O channel yet.
    const DetectedDevice rq(readingsOf("RQLI", "", units("demods", 2)));
    // References take every second demodulator on this family: demodulator 1 serves reference 0,
    // and with four demodulators number 3 serves reference 1.
    EXPECT_EQ(rq.device.demodGetFeature("extrefchannel", 1), 0u);
    EXPECT_FALSE(rq.device.demodHasFeature("iochannel", 1));
    EXPECT_TRUE(rq.device.hasFeature("DIFFOUT"));

    // KX2LI with fewer than six demodulators gets no external-reference demodulators.
    const DetectedDevice kx2(readingsOf("KX2LI", "", units("demods", 5)));
    // With six listed the total would be 8, as two external-reference demodulators are added; with
    // five nothing is added.
    EXPECT_EQ(kx2.device.featureCount(Feature_enum::alldemods), 5u);
    EXPECT_EQ(kx2.device.externalReferenceCount(), 0u);
}

TEST(DeviceDetectionTest, UndetectedAndFailedModels) {
    // A device that was never detected answers with defaults instead of throwing: one dio unit, no
    // demodulators and the 210 MHz time base.
    const Device fresh;
    EXPECT_EQ(fresh.deviceFamilyName(), "");
    EXPECT_EQ(fresh.featureCount(Feature_enum::dios), 1u);
    EXPECT_EQ(fresh.featureCount(Feature_enum::alldemods), 0u);
    EXPECT_EQ(fresh.getSerial(), "");
    EXPECT_DOUBLE_EQ(fresh.getTimeBase(), 1.0 / 210e6);

    Device failed;
    // Listing demodulator 1 without demodulator 0 makes detection throw. From then on the queries
    // below must throw as well, so that defaults are not mistaken for detected values.
    EXPECT_THROW(failed.detectFeatures(readingsOf("RQLI", "", {"/dev1234/demods/1"})), QOAPIException);
    for (const auto& query : std::vector<std::function<void()>>{
             [&] { failed.getSerial(); }, [&] { failed.hasOption("WEB"); },
             [&] { failed.featureCount(Feature_enum::dios); }, [&] { failed.getFeatureCaps("oscs"); }}) {
        try {
            query();
            // Reached only when the query returned normally.
            ADD_FAILURE() << "a failed detection must be reported";
        } catch (const QOAPIException& error) {
            EXPECT_EQ(error.getMessage(), "Missing device features.");
        }
    }
}

}  // namespace
}  // namespace kelvor
