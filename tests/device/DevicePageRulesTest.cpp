/*
 * Checks the arithmetic behind the device page: amplitude and filter conversions, address syntax,
 * packed digital I/O words, trigger masks, auto range, phase wrapping and status lights. Values
 * are checked towards the page and, where there is a way back, towards the instrument. An entry
 * that is not finite gives an empty result, while an unknown unit, display or filter order throws
 * QOAPIException. The tests share no state and need no instrument or data server.
 */
#include "client/QOAPIException.hpp"
#include "device/DevicePageRules.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

namespace kelvor {
namespace {

using namespace device_rules;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(DevicePageRulesTest, AmplitudesInEachUnitAndBack) {
    struct Case {
        int64_t unit;
        double volts;
        double page;
    };
    // Volts are peak values. In dBm, 0.5 V peak is 0.125 V² mean square, which is 2.5 mW into 50
    // ohm or 3.98 dBm; 1 V peak gives exactly 10 dBm.
    const Case cases[] = {
        {kPeakVolts, 0.5, 0.5},
        {kRmsVolts, 0.5, 0.5 / std::numbers::sqrt2},
        {kDbm, 0.5, 20 * std::log10(0.5) + 10},  // 3.98 dBm into 50 ohm
        {kDbm, 1.0, 10.0},
        {kDbm, -0.5, 20 * std::log10(0.5) + 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "unit " << c.unit << ", " << c.volts << " V");
        EXPECT_NEAR(amplitudeToPage(c.unit, c.volts), c.page, 1e-12);
        // The dBm value of -0.5 V is that of 0.5 V, so the sign is lost and only positive volts
        // can make the round trip.
        if (c.volts > 0) {
            EXPECT_NEAR(*amplitudeToInstrument(c.unit, c.page), c.volts, 1e-12);
        }
    }
    EXPECT_NEAR(amplitudeToPage(kDbm, 0.5), 3.98, 0.005);
}

TEST(DevicePageRulesTest, AmplitudesAtTheFloorAndBeyondTheUnits) {
    // Zero has no logarithm, so the conversion stops at a floor: -290 dBm is what 1e-15 V gives,
    // 20 * -15 + 10.
    EXPECT_DOUBLE_EQ(amplitudeToPage(kDbm, 0.0), -290.0);
    // -300 dBm would be about 3.2e-16 V, below that floor, and comes back as exactly zero.
    EXPECT_EQ(*amplitudeToInstrument(kDbm, -300.0), 0.0);
    EXPECT_EQ(*amplitudeToInstrument(kRmsVolts, 1e-16), 0.0);
    EXPECT_EQ(*amplitudeToInstrument(kPeakVolts, 1e-16), 1e-16) << "peak entries are taken as they are";
    for (const double entry : {kNaN, kInf, -kInf}) {
        for (const int64_t unit : {kPeakVolts, kRmsVolts, kDbm}) {
            SCOPED_TRACE(testing::Message() << "unit " << unit << ", entry " << entry);
            EXPECT_FALSE(amplitudeToInstrument(unit, entry).has_value());
        }
    }
    for (const int64_t unit : {int64_t{-1}, int64_t{3}}) {
        SCOPED_TRACE(unit);
        EXPECT_THROW(amplitudeToPage(unit, 1.0), QOAPIException);
        // A NaN entry with a known unit gives an empty result, so the throw here shows that the
        // unit is looked at before the entry.
        EXPECT_THROW(amplitudeToInstrument(unit, kNaN), QOAPIException) << "the unit is checked first";
    }
}

TEST(DevicePageRulesTest, FilterDisplaysAreTheirOwnInverse) {
    struct Case {
        int64_t display;
        int64_t order;
        double timeConstant;
        double page;
    };
    // A bandwidth is factor / (2 pi * time constant), with a factor that depends on display and
    // order. Solving for the time constant gives the same formula, so one function serves both
    // directions: order 1 at 1 ms shows 159.15 Hz at 3 dB, and 159.15 Hz gives 1 ms again. A time
    // constant of 0 is computed as 1e-15, which keeps the division finite.
    const Case cases[] = {
        {kTimeConstant, 3, 0.0081, 0.0081},
        {kNoiseEquivalentBandwidth, 1, 1e-3, 1.5707963267948966 / (2 * std::numbers::pi * 1e-3)},
        {kBandwidth3dB, 1, 1e-3, 159.15494309189535},
        {kBandwidth3dB, 8, 1e-3, 0.300845030979835 / (2 * std::numbers::pi * 1e-3)},
        {kNoiseEquivalentBandwidth, 4, 0.0, 0.490873852123405 / (2 * std::numbers::pi * 1e-15)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "display " << c.display << ", order " << c.order);
        EXPECT_NEAR(filterToPage(c.display, c.order, c.timeConstant), c.page, std::abs(c.page) * 1e-12);
        // The zero case is left out, since its way back would end at 1e-15 and not at 0.
        if (c.timeConstant > 0) {
            EXPECT_NEAR(filterToPage(c.display, c.order, c.page), c.timeConstant, c.timeConstant * 1e-12);
        }
    }
    // Both bandwidth displays need a factor for the order, so 0 and 9 are refused, as is a display
    // number that does not exist.
    EXPECT_THROW(filterToPage(3, 1, 1.0), QOAPIException);
    EXPECT_THROW(filterToPage(kBandwidth3dB, 9, 1.0), QOAPIException);
    EXPECT_THROW(filterToPage(kNoiseEquivalentBandwidth, 0, 1.0), QOAPIException);
    EXPECT_EQ(filterToPage(kTimeConstant, 0, 1.0), 1.0) << "a time constant is shown whatever the order";
}

TEST(DevicePageRulesTest, FilterEntriesThatAreNotFiniteNeverReachTheInstrument) {
    for (const int64_t display : {kTimeConstant, kNoiseEquivalentBandwidth, kBandwidth3dB}) {
        for (const double entry : {kNaN, kInf, -kInf}) {
            SCOPED_TRACE(testing::Message() << "display " << display << ", entry " << entry);
            EXPECT_FALSE(filterToInstrument(display, 4, entry).has_value());
        }
    }
    // The finite counterpart: a 3 dB bandwidth is turned into the time constant, and a time
    // constant passes through unchanged.
    EXPECT_NEAR(*filterToInstrument(kBandwidth3dB, 1, 159.15494309189535), 1e-3, 1e-15);
    EXPECT_EQ(*filterToInstrument(kTimeConstant, 2, 0.5), 0.5);
}

TEST(DevicePageRulesTest, NetworkAddresses) {
    // Exactly four groups of 0 to 255 are accepted, with no blanks around them. A group of four
    // digits is refused even where its value would fit, as in 0001.
    const std::pair<const char*, bool> cases[] = {
        {"192.168.1.10", true}, {"0.0.0.0", true},   {"255.255.255.255", true}, {"999.1.1.1", false},
        {"1.256.1.1", false},   {"10.0.0", false},   {"10.0.0.1 ", false},      {" 10.0.0.1", false},
        {"", false},            {"1.2.3.4.5", false}, {"1..2.3", false},        {"0001.1.1.1", false},
    };
    for (const auto& [text, accepted] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(isIp4Address(text), accepted);
    }
}

TEST(DevicePageRulesTest, DigitalIoBytes) {
    // Byte 0 is the lowest: 2 + 256 + 16711680, with the top byte left at 0.
    const int64_t word = 2 | (1 << 8) | (255 << 16);
    EXPECT_EQ(dioValueByte(word, 0), 2);
    EXPECT_EQ(dioValueByte(word, 1), 1);
    EXPECT_EQ(dioValueByte(word, 2), 255);
    EXPECT_EQ(dioValueByte(word, 3), 0);
    EXPECT_EQ(composeDioValue({2, 1, 255, 1}), word | (int64_t{1} << 24));
    // Each byte is cut to its low eight bits before it is shifted, so 256 becomes 0 and -1 becomes
    // 255.
    EXPECT_EQ(composeDioValue({256, 1, 0, 0}), 1 << 8) << "a byte never spills into its neighbour";
    EXPECT_EQ(composeDioValue({-1, 0, 0, 0}), 255);
    EXPECT_EQ(composeDioValue({0, 0, 0, 255}), int64_t{0xFF000000}) << "the top byte stays unsigned";
    // The drive word holds one bit for each byte; 5 is binary 101, so bytes 0 and 2 are driven and
    // byte 1 is not.
    EXPECT_TRUE(dioDriveByte(5, 0));
    EXPECT_FALSE(dioDriveByte(5, 1));
    EXPECT_TRUE(dioDriveByte(5, 2));
    EXPECT_EQ(composeDioDrive({true, true, true, false}), 7);
}

TEST(DevicePageRulesTest, TriggerMasksAsSourceAndMode) {
    struct Split {
        uint64_t mask;
        bool awgs;
        int64_t source;
        int64_t mode;
    };
    constexpr int64_t other = kTriggerSourceOther;
    constexpr int64_t otherMode = kTriggerModeOther;
    // Input sources are sums of group bits, 1 and 4, and both groups must be in the same mode to
    // have a common one. Mask 0x60 has bit 5 (mode 4 of group 1) and bit 6 (mode 5 of group 4), so
    // source 5 stays known but its mode is "other". AWG sources 20 and up use their own bit for
    // mode 1 and the bit four places higher for mode 4: source 21 has bits 21 and 25.
    const Split splits[] = {
        {0, false, 0, 0},
        {5, false, 5, 1},
        {0x60, false, 5, otherMode},
        {32, false, 1, 4},
        {128, false, 4, 4},
        {1u << 21, true, 21, 1},
        {1u << 25, true, 21, 4},
        // Masks no source stands for: several AWG bits, AWG and input bits, bits of no source at all.
        {0x100001, true, other, otherMode},
        {0x300000, true, other, otherMode},
        {0x9000000, true, other, otherMode},
        {0x800033, true, other, otherMode},
        {0x100001, false, other, otherMode},
        {0x100, true, other, otherMode},
    };
    for (const Split& s : splits) {
        SCOPED_TRACE(testing::Message() << "mask " << s.mask << (s.awgs ? " with" : " without") << " AWGs");
        const TriggerSelection selection = splitTrigger(s.mask, s.awgs);
        EXPECT_EQ(selection.source, s.source);
        EXPECT_EQ(selection.mode, s.mode);
    }
    // The way back: in mode 5 group 1 adds 16 and group 4 adds 64, which makes 80.
    EXPECT_EQ(composeTrigger(5, 1, false).mask, 5);
    EXPECT_EQ(composeTrigger(5, 5, false).mask, 80);
    EXPECT_EQ(composeTrigger(20, 4, true).mask, int64_t{1} << 24);
    // An AWG source has no bits for modes 2 and 3, so they are corrected to 1 and 4.
    EXPECT_EQ(composeTrigger(21, 2, true).correctedMode, 1);
    EXPECT_EQ(composeTrigger(21, 3, true).correctedMode, 4);
    EXPECT_EQ(composeTrigger(21, 2, false).mask, 2 * 4 + 2) << "without AWGs 21 is read by its group bits";
    EXPECT_EQ(composeTrigger(4, 0, false).correctedMode, 1) << "a trigger input starts on the rising edge";
    EXPECT_EQ(composeTrigger(1, otherMode, false).correctedMode, 1) << "and so when chosen from \"Other\"";
    EXPECT_EQ(composeTrigger(22, otherMode, true).correctedMode, 1);
    EXPECT_EQ(composeTrigger(0, otherMode, false).mask, 0) << "Continuous chosen from \"Other\"";
    EXPECT_EQ(composeTrigger(0, 0, false).mask, 0);
    const TriggerComposition none = composeTrigger(other, 1, true);
    EXPECT_FALSE(none.mask || none.correctedMode) << "\"Other\" names no mask";
}

TEST(DevicePageRulesTest, AutoRangeAndPhase) {
    // The range is 1.5 times the larger magnitude of the two extremes, after scaling; with both at
    // zero it is 1e-12, so it never becomes 0.
    EXPECT_DOUBLE_EQ(autoRange(-0.2, 0.4, 1.0, 1.0), 0.6000000000000001);
    EXPECT_NEAR(autoRange(-20, 100, 1.0 / 127, 1.0), 1.5 * 100 / 127, 1e-12);
    EXPECT_EQ(autoRange(0, 0, 1.0, 1.0), 1e-12);
    // Phases wrap into the half-open range above -180 up to and including 180, which is why -180
    // becomes 180.
    const std::pair<double, double> phases[] = {{100, 100}, {180, 180}, {-180, 180}, {270, -90},
                                                {-190, 170}, {720.5, 0.5}};
    for (const auto& [in, out] : phases) {
        SCOPED_TRACE(in);
        EXPECT_NEAR(wrapPhaseDegrees(in), out, 1e-9);
    }
}

TEST(DevicePageRulesTest, StatusBitsAndLatches) {
    EXPECT_FALSE(statusBit(~uint64_t{0}, 64)) << "a unit past the word has no bit";
    EXPECT_TRUE(statusBit(uint64_t{1} << 63, 63));
    // The light is 0 when nothing has happened, 1 while the condition holds and 2 once it has
    // passed. The caller keeps the latch between calls, so the order of these three matters.
    bool latch = false;
    EXPECT_EQ(latchedLight(false, latch), 0);
    EXPECT_EQ(latchedLight(true, latch), 1);
    EXPECT_EQ(latchedLight(false, latch), 2);
}

}  // namespace
}  // namespace kelvor
