/*
 * Holds the rules for the data server's start options to tables of accepted and refused values,
 * then to whole argument lists. The two validators are called directly first. The builder that
 * turns an AutoStartOptions into arguments must refuse the same kind of bad values itself, so a
 * caller need not validate beforehand. The last test covers where the executable is looked for. No
 * process is started; the cases share no state and can run in any order.
 */
#include "app/AutoStart.hpp"

#include "base/Exception.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvor {
namespace {

// One input and the verdict expected for it. Both validator suites use it: valid means the call
// returns, otherwise it must throw QOException.
struct ValueCase {
    std::string value;
    bool valid;
};

class DeviceIpValidation : public testing::TestWithParam<ValueCase> {};

TEST_P(DeviceIpValidation, AcceptsOnlyIpv4OrUsb) {
    const auto& [value, valid] = GetParam();
    if (valid) {
        EXPECT_NO_THROW(validateDeviceIp(value));
    } else {
        EXPECT_THROW(validateDeviceIp(value), QOException);
    }
}

// The empty string passes because it means the option was not given. "usb" is matched in lower
// case only. "10.0.0" has too few parts and 256 exceeds the 255 a part can hold. A value carrying
// a further option after a blank is refused as a whole, not cut at the blank.
INSTANTIATE_TEST_SUITE_P(Values, DeviceIpValidation,
                         testing::Values(ValueCase{"", true}, ValueCase{"usb", true},
                                         ValueCase{"192.168.1.10", true}, ValueCase{"0.0.0.0", true},
                                         ValueCase{"USB", false}, ValueCase{"256.1.1.1", false},
                                         ValueCase{"10.0.0", false},
                                         ValueCase{"10.0.0.1 --device-serial dev1", false},
                                         ValueCase{"::1", false}, ValueCase{"host.example", false},
                                         ValueCase{"--interface-ip", false}));

class DeviceSerialValidation : public testing::TestWithParam<ValueCase> {};

TEST_P(DeviceSerialValidation, AcceptsOnlyDevFollowedByDigits) {
    const auto& [value, valid] = GetParam();
    if (valid) {
        EXPECT_NO_THROW(validateDeviceSerial(value));
    } else {
        EXPECT_THROW(validateDeviceSerial(value), QOException);
    }
}

// Unlike "usb", the prefix is accepted in capitals too, as "DEV8" shows. At least one digit must
// follow it and nothing may come after the digits, so "dev" and "dev12a" both fail.
INSTANTIATE_TEST_SUITE_P(Values, DeviceSerialValidation,
                         testing::Values(ValueCase{"", true}, ValueCase{"dev1234", true},
                                         ValueCase{"DEV8", true}, ValueCase{"dev", false},
                                         ValueCase{"dev12a", false}, ValueCase{"1234", false},
                                         ValueCase{"dev12 --device-ip usb", false},
                                         ValueCase{"dev1;rm", false}));

TEST(DeviceValidation, ErrorNamesOptionAndValue) {
    try {
        validateDeviceIp("10.0.0");
        // FAIL returns from the test, so if this call does not throw, the serial's message below
        // is not checked either.
        FAIL() << "no error";
    } catch (const QOException& error) {
        EXPECT_EQ(error.getMessage(),
                  "Invalid value '10.0.0' for option '--device-ip': expected an IPv4 address or 'usb'.");
    }
    try {
        validateDeviceSerial("x7");
        FAIL() << "no error";
    } catch (const QOException& error) {
        EXPECT_EQ(
            error.getMessage(),
            "Invalid value 'x7' for option '--device-serial': expected a device serial such as dev1234.");
    }
}

struct ArgumentsCase {
    const char* name;
    AutoStartOptions options;
    // Option names and their values are separate elements, so "--device-ip usb" takes two entries.
    std::vector<std::string> expected;
};

class DataServerArguments : public testing::TestWithParam<ArgumentsCase> {};

TEST_P(DataServerArguments, FollowTheDataServersOrder) {
    EXPECT_EQ(dataServerArguments(GetParam().options), GetParam().expected);
}

// An empty device address or serial leaves out both the option and its value, while the three
// interface switches are written in every case, as "1" or "0". The closing 8004 of each option set
// appears in no expected list. The lambda turns each case's name into the test's name, so names
// must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Options, DataServerArguments,
    testing::Values(ArgumentsCase{"Defaults",
                                  {"", true, true, false, "", 8004},
                                  {"--interface-ip", "1", "--interface-usb", "1", "--interface-pcie", "0"}},
                    ArgumentsCase{"UsbDevice",
                                  {"usb", true, true, false, "", 8004},
                                  {"--device-ip", "usb", "--interface-ip", "1", "--interface-usb", "1",
                                   "--interface-pcie", "0"}},
                    ArgumentsCase{"Everything",
                                  {"10.1.2.3", false, false, true, "dev4711", 8004},
                                  {"--device-ip", "10.1.2.3", "--interface-ip", "0", "--interface-usb", "0",
                                   "--interface-pcie", "1", "--device-serial", "dev4711"}}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

// The instantiated suite runs under the prefix "Options/", which lets this plain test share the
// fixture's name. Each call breaks one option and leaves the other empty, so each validator has to
// act by itself.
TEST(DataServerArguments, RejectsInvalidValuesBeforeBuilding) {
    EXPECT_THROW(dataServerArguments({"usb x", true, true, false, "", 8004}), QOException);
    EXPECT_THROW(dataServerArguments({"", true, true, false, "dev1 x", 8004}), QOException);
}

TEST(DataServerPath, LiesInDataServerFolderBesideOurs) {
    const auto path = dataServerPath("qoDataServer");
    EXPECT_EQ(path.filename(), "qoDataServer");
    EXPECT_EQ(path.parent_path().filename(), "DataServer");
    EXPECT_TRUE(path.is_absolute());
    // Equal to its own normal form means that no "." or ".." step is left in the path.
    EXPECT_EQ(path, path.lexically_normal());
}

}  // namespace
}  // namespace kelvor
