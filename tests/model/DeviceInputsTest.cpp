/*
 * Follows one detected instrument into the two summaries built from it: the unit model and the
 * device identity. A Device is given a shared unit calculator, detects itself from hand-made
 * readings, and must have registered the calculator by the time detection ends. The conversions
 * run afterwards, since they read the detected features.
 */
#include "DeviceTestSupport.hpp"
#include "model/DeviceInputs.hpp"
#include "model/SignalProps.hpp"
#include "model/UnitCalculator.hpp"
#include "support/CheckoutPaths.hpp"

#include <gtest/gtest.h>

#include <filesystem>

namespace kelvor {
namespace {

using test::joined;
using test::readingsOf;
using test::units;

TEST(DeviceInputsTest, DetectedInstrumentFeedsSignalPropsAndUnitCalculator) {
    SignalProps rules(test::sourceDir() / "resources/qoSignalProps.xml");
    auto calculator = std::make_shared<UnitCalculator>(rules, UnitCalculatorLinks{});
    Device device(calculator);
    device.detectFeatures(readingsOf("KX2LI", "PID\n",
                                     joined({units("demods", 6),
                                             {"/dev1234/demods/0/adcselect"},
                                             units("sigins", 2),
                                             units("pids", 2),
                                             units("triggers/in", 2),
                                             units("auxouts", 4)})));
    ASSERT_TRUE(device.featuresDetected());
    EXPECT_TRUE(calculator->isRegistered());

    const UnitDeviceModel model = unitDeviceModelOf(device);
    EXPECT_EQ(model.serial, "dev1234");
    EXPECT_EQ(model.family, DeviceFamily::kx2);
    EXPECT_EQ(model.sigins, 2u);
    EXPECT_EQ(model.pids, 2u);
    EXPECT_EQ(model.triggers, 2u);
    EXPECT_EQ(model.auxouts, 4u);
    // Six listed demodulators plus the two external-reference ones, 6 and 7.
    ASSERT_EQ(model.demodFixedInputs.size(), 8u);
    // Demodulator 0 has an adcselect node, so it has no fixed input; demodulator 4 has none and
    // stays tied to input 1.
    EXPECT_EQ(model.demodFixedInputs[0], std::nullopt);
    EXPECT_EQ(model.demodFixedInputs[4], std::optional<int64_t>(1));
    EXPECT_EQ(model.demodFixedInputs[7], std::optional<int64_t>(1));
    // One entry per AuxIn unit, holding its channel count.
    EXPECT_EQ(model.auxinChannels, (std::vector<uint32_t>{2}));
    EXPECT_EQ(model.extrefDemods, (std::vector<uint64_t>{6, 7}));

    const DeviceIdentity identity = deviceIdentityOf(device);
    EXPECT_EQ(identity.deviceType, "KX2LI");
    // The options text names only PID; DEMOD is derived, and the identity carries both.
    EXPECT_TRUE(identity.options.contains("DEMOD"));
    EXPECT_TRUE(identity.options.contains("PID"));
}

}  // namespace
}  // namespace kelvor
