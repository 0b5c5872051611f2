/*
 * Checks the filter conversions and the rounding of time constants to hardware codes against fixed
 * numbers. DemodulatorFilter turns a time constant into bandwidths and settling times for a filter
 * order, while HwTimeConstant maps a time constant to a device family's code and back. The two
 * refuse bad input at different moments: the filter when a value is asked for, the hardware rules
 * on construction.
 */
#include "module/DAQBwTc.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "client/QOAPIException.hpp"

namespace kelvor {
namespace {

TEST(DemodulatorFilter, ConversionsAndSettlingTimesFollowTheFilterTables) {
    struct Case {
        const char* what;
        double got;
        double expected;
    };
    // The 3 dB conversion is its own inverse: for order 1 it is 1 / (2 * pi * tc), so 1 s gives
    // 0.159 and 0.159 gives 1 again. Settling times are interpolated linearly over
    // -ln(inaccuracy): for order 4 and 0.1 that is 2.303, between 2 (6.187) and 4 (9.208), hence
    // 6.187 + 0.1513 * 3.021 = 6.644. Outside the table the nearest end value holds, so 1e-20 at
    // order 8 gives 48.85 and 0.9 at order 3 gives 2.261.
    const Case cases[] = {
        {"tc 1 s to 3 dB, order 1", DemodulatorFilter(1).convertTcBw3dB(1.0), 0.15915494309189535},
        {"and back", DemodulatorFilter(1).convertTcBw3dB(0.15915494309189535), 1.0},
        {"NEBW of a zero tc, order 4", DemodulatorFilter(4).convertTcNEBW(0.0), 78124999999999.97},
        {"NEBW of a negative tc floors alike", DemodulatorFilter(4).convertTcNEBW(-3.0), 78124999999999.97},
        {"3 dB to NEBW, order 1", DemodulatorFilter(1).bw3dBToNEBW(1.0), 1.570796326794897},
        {"3 dB to NEBW, order 8", DemodulatorFilter(8).bw3dBToNEBW(1.0), 0.329039104803442 / 0.300845030979835},
        {"settling order 1, 1e-3", DemodulatorFilter(1).settlingTimeInTc(1e-3), 6.907755278982137},
        {"settling order 2, 1e-3", DemodulatorFilter(2).settlingTimeInTc(1e-3), 9.21040550531414},
        {"settling order 8 beyond the table", DemodulatorFilter(8).settlingTimeInTc(1e-20), 48.85},
        {"settling order 3 before the table", DemodulatorFilter(3).settlingTimeInTc(0.9), 2.261},
        {"settling at a breakpoint", DemodulatorFilter(4).settlingTimeInTc(std::exp(-8.0)), 14.43},
        {"settling of zero inaccuracy floors", DemodulatorFilter(4).settlingTimeInTc(0.0), 39.31},
        {"settling order 4, 0.1", DemodulatorFilter(4).settlingTimeInTc(0.1), 6.6440547829675065},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_DOUBLE_EQ(c.got, c.expected);
    }
    // The order-4 factors against the closed form of an n-stage RC cascade.
    EXPECT_NEAR(DemodulatorFilter(4).factor3dB(), std::sqrt(std::pow(2.0, 0.25) - 1.0), 1e-14);
}

TEST(DemodulatorFilter, EveryOrderHasItsFactorsAndItsSettlingRow) {
    struct Row {
        double factor3dB;
        double factorNEBW;
        double settling[8];  // at -ln(inaccuracy) = 0.5, 1, 2, 4, 8, 16, 20, 30
    };
    // The row for order n is at index n - 1. In the first row the settling times equal the
    // breakpoints, because a single stage decays as exp(-t / tc) and so needs exactly
    // -ln(inaccuracy) time constants.
    const Row rows[8] = {
        {1.0, 1.570796326794897, {0.5, 1, 2, 4, 8, 16, 20, 30}},
        {0.643594252905583, 0.785398163397448, {1.358, 2.147, 3.505, 5.937, 10.44, 19.0, 23.19, 33.5}},
        {0.509824528533959, 0.589048622548086, {2.261, 3.259, 4.878, 7.631, 12.52, 21.54, 25.89, 36.58}},
        {0.434979442046082, 0.490873852123405, {3.182, 4.352, 6.187, 9.208, 14.43, 23.85, 28.35, 39.31}},
        {0.385614256734674, 0.429512264413489, {4.114, 5.434, 7.457, 10.71, 16.23, 26.02, 30.65, 41.7}},
        {0.349945779099238, 0.386562922927733, {5.054, 6.509, 8.698, 12.17, 17.95, 28.08, 32.83, 44.34}},
        {0.322629065141088, 0.354349660176354, {5.999, 7.576, 9.919, 13.58, 19.62, 30.05, 34.92, 46.77}},
        {0.300845030979835, 0.329039104803442, {6.948, 8.639, 11.12, 14.97, 21.24, 31.97, 36.95, 48.85}},
    };
    const double breakpoints[8] = {0.5, 1, 2, 4, 8, 16, 20, 30};
    for (int order = 1; order <= 8; ++order) {
        SCOPED_TRACE(order);
        const DemodulatorFilter filter(order);
        const Row& row = rows[order - 1];
        EXPECT_EQ(filter.factor3dB(), row.factor3dB);
        EXPECT_EQ(filter.factorNEBW(), row.factorNEBW);
        for (int u = 0; u < 8; ++u) {
            // Going through exp and back to the logarithm can miss the breakpoint by a rounding
            // error, so a small tolerance is allowed here, while the factors above are compared
            // exactly.
            EXPECT_NEAR(filter.settlingTimeInTc(std::exp(-breakpoints[u])), row.settling[u], 1e-9)
                << "at " << breakpoints[u];
        }
    }
}

TEST(DemodulatorFilter, OrdersOutsideOneToEightAreRefused) {
    for (const int64_t order : {int64_t{0}, int64_t{9}, int64_t{-1}}) {
        SCOPED_TRACE(order);
        // Construction with a bad order succeeds; the error comes from each call that needs the
        // order.
        const DemodulatorFilter filter(order);
        EXPECT_THROW(filter.factor3dB(), QOAPIException);
        EXPECT_THROW(filter.factorNEBW(), QOAPIException);
        EXPECT_THROW(filter.convertTcBw3dB(1.0), QOAPIException);
        EXPECT_THROW(filter.convertTcNEBW(1.0), QOAPIException);
        EXPECT_THROW(filter.settlingTimeInTc(0.01), QOAPIException);
        try {
            filter.bw3dBToNEBW(1.0);
            // Without this line a call that does not throw would pass unnoticed, as the text is
            // only checked in the handler.
            ADD_FAILURE() << "no error";
        } catch (const QOAPIException& error) {
            EXPECT_STREQ(error.what(), "Illegal order for demodulator.");
        }
    }
}

TEST(HwTimeConstant, TimeConstantsRoundToTheNearestCodeOfTheFamily) {
    struct Case {
        DeviceFamily_enum family;
        double tc;
        uint32_t code;
        double realised;
    };
    // Above the family's switch point the realised value is the largest time constant divided by
    // the code: for KX2, 1.0 gives 0x247 = 583, and 582.888 / 583 = 0.99981. In these rows the
    // codes below the switch point have 0x20000 set. Requests outside the range end at its limits,
    // so 1000.0 becomes code 1, and NaN lands on the same code as a far too small value. One KX2
    // row takes its expected value from codeToTc, which checks that rounding and decoding agree.
    const Case cases[] = {
        {DEVICE_FAMILY_KX2, 1.0, 0x247, 0.9998083441912063},
        {DEVICE_FAMILY_KX2, 0.2, 0xb62, 0.2000300727395763},
        {DEVICE_FAMILY_KX2, 0.001, 0x2008e, 0.0010018887150391863},
        {DEVICE_FAMILY_KX2, 0.1, 0x20002, 0.0711531005078913},
        {DEVICE_FAMILY_KX2, 1000.0, 0x1, 582.8884226349173},
        {DEVICE_FAMILY_KX2, 1e-9, 0x3fffe, HwTimeConstant(DEVICE_FAMILY_KX2).codeToTc(0x3fffe)},
        {DEVICE_FAMILY_JXR, 0.1, 0x2fc, 0.09994103008725581},
        {DEVICE_FAMILY_JXR, 1e-6, 0x2464a, 9.999990229651996e-07},
        {DEVICE_FAMILY_JXR, 1e-9, 0x3ffff, 1.025927765751676e-07},
        {DEVICE_FAMILY_RQ, 10.0, 0x19, 10.02158973958718},
        {DEVICE_FAMILY_RQ, 0.01, 0x20006, 0.010194371712058585},
        {DEVICE_FAMILY_RQ, 1e-9, 0x3ffff, 3.3663253130564214e-07},
        {DEVICE_FAMILY_RQ, std::nan(""), 0x3ffff, 3.3663253130564214e-07},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "family " << c.family << ", tc " << c.tc);
        const HwTimeConstant rules(c.family);
        EXPECT_EQ(rules.tcToCode(c.tc), c.code);
        EXPECT_DOUBLE_EQ(rules.round(c.tc), c.realised);
    }
}

TEST(HwTimeConstant, RangeLimitsPerFamilyAndUnknownFamilies) {
    struct Case {
        DeviceFamily_enum family;
        double tcMin, tcSwitch, tcMax;
    };
    const Case cases[] = {
        {DEVICE_FAMILY_KX2, 7.83185933913545e-07, 0.1422717380675552, 582.8884226349173},
        {DEVICE_FAMILY_JXR, 1.025927765751676e-07, 0.018636765555261742, 76.35497411555555},
        {DEVICE_FAMILY_RQ, 3.3663253130564214e-07, 0.0611518839206084, 250.53974628967936},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.family);
        const HwTimeConstant rules(c.family);
        EXPECT_DOUBLE_EQ(rules.tcMin(), c.tcMin);
        EXPECT_DOUBLE_EQ(rules.tcSwitch(), c.tcSwitch);
        EXPECT_DOUBLE_EQ(rules.tcMax(), c.tcMax);
        // Every realised time constant is a fixed point of the rounding.
        for (const double tc : {c.tcMin, c.tcSwitch, 0.5 * c.tcSwitch, 2.0 * c.tcSwitch, c.tcMax}) {
            EXPECT_DOUBLE_EQ(rules.round(rules.round(tc)), rules.round(tc)) << tc;
        }
    }
    try {
        // The cast yields a value that matches no known family, and the constructor itself has to
        // refuse it.
        HwTimeConstant(static_cast<DeviceFamily_enum>(3));
        ADD_FAILURE() << "no error";
    } catch (const QOAPIException& error) {
        EXPECT_STREQ(error.what(), "Unknown device family.");
    }
}

}  // namespace
}  // namespace kelvor
