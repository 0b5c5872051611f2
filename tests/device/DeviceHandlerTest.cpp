/*
 * Checks how a device settings page keeps two sets of nodes in step: the instrument's own under
 * /dev1234 and the page's display nodes under /local. Each test builds a DevicePage from a
 * family's readings, feeds changes in through instrument() or browser(), calls settle(), and then
 * reads node values and the recorded writes. The recorded writes are the main evidence: a report
 * from the instrument must change the display without an echo, while an accepted user entry must
 * cause one write. That list grows until a test clears it, so counts cover everything since the
 * last clear.
 */
#include "DevicePageTable.hpp"
#include "device/DevicePageRules.hpp"
#include "client/QOAPIException.hpp"
#include "node/Data.hpp"

#include <boost/make_shared.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

namespace kelvor::test {
namespace {

constexpr double kPi = std::numbers::pi;

// Recorded writes hold their value as text, so numeric checks parse it first. std::stod throws
// when the text does not start with a number, which fails the test instead of comparing a made-up
// value.
double valueOf(const DevicePageTable::Write& write) {
    return std::stod(write.value);
}

TEST(DeviceHandlerTest, FiltersShowAsTimeConstantOrBandwidthAndEntriesWriteTheTimeConstant) {
    DevicePage page(jxrReadings());
    // The order matters because the bandwidth shown for display 1 depends on it; the factor 1.5708
    // expected below goes with order 1.
    page.table.instrument("/dev1234/demods/0/order", int64_t{1});
    page.table.instrument("/dev1234/demods/0/timeconstant", 1e-3);
    page.table.settle();
    EXPECT_DOUBLE_EQ(page.doubleAt("/local/demods/0/tcbw"), 1e-3);
    EXPECT_TRUE(page.table.writes.empty()) << "showing the instrument's filter writes nothing back";

    page.table.browser("/local/tcbw", int64_t{1});
    page.table.settle();
    // Display 1 turns the time constant into a bandwidth: 1.5708 / (2 * pi * 0.001) is about
    // 250.0.
    EXPECT_NEAR(page.doubleAt("/local/demods/0/tcbw"), 1.5708 / (2 * kPi * 1e-3), 1e-3);
    page.table.browser("/local/tcbw", int64_t{2});
    page.table.settle();
    // Display 2 leaves out the 1.5708 factor: 1 / (2 * pi * 0.001) is about 159.15.
    EXPECT_NEAR(page.doubleAt("/local/demods/0/tcbw"), 159.15, 0.01);
    EXPECT_TRUE(page.table.writes.empty()) << "a new display only re-expresses the page values";

    // The entry is read in the display chosen last, so 100 is a bandwidth here and must be
    // converted back: 1 / (2 * pi * 100) is about 0.00159 as a time constant.
    page.table.browser("/local/demods/0/tcbw", 100.0);
    page.table.settle();
    const auto writes = page.table.writesTo("/dev1234/demods/0/timeconstant");
    ASSERT_EQ(writes.size(), 1u) << "one entry, one instrument write: no echo loop";
    EXPECT_NEAR(valueOf(writes[0]), 1.0 / (2 * kPi * 100.0), 1e-12);
    EXPECT_NEAR(page.doubleAt("/local/demods/0/tcbw"), 100.0, 1e-9);
    // Counting the writes to every node, not just the time constant, shows that the entry did not
    // touch another setting such as the order.
    EXPECT_EQ(page.table.writes.size(), 1u);

    page.table.writes.clear();
    // Infinity needs its own case: 1 / (2 * pi * infinity) is 0, a finite time constant, so a
    // check made only on the converted result would let it through.
    for (const double entry : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        SCOPED_TRACE(entry);
        page.table.browser("/local/demods/0/tcbw", entry);
        page.table.settle();
        EXPECT_TRUE(page.table.writes.empty()) << "an entry that is not finite never reaches the instrument";
        EXPECT_NEAR(page.doubleAt("/local/demods/0/tcbw"), 100.0, 1e-9) << "the page shows the filter in force";
    }
}

TEST(DeviceHandlerTest, ChainingCopiesTheLastChangedDemodulatorsFilterToAll) {
    DevicePage page(jxrReadings());
    // Demodulator 2 is the last one changed before chaining is switched on, which makes it the
    // source of the order and time constant copied to the others.
    page.table.instrument("/dev1234/demods/2/order", int64_t{4});
    page.table.instrument("/dev1234/demods/2/timeconstant", 0.01);
    page.table.settle();
    page.table.browser("/local/chain/tc", int64_t{1});
    page.table.settle();
    for (int n = 0; n < 8; ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(page.intAt("/dev1234/demods/" + std::to_string(n) + "/order"), 4);
        EXPECT_NEAR(page.doubleAt("/dev1234/demods/" + std::to_string(n) + "/timeconstant"), 0.01, 1e-15);
    }
    // With chaining on, an instrument change no longer moves the reference.
    page.table.instrument("/dev1234/demods/5/timeconstant", 0.5);
    page.table.settle();
    // Sending 1 again while chaining is already on applies the copy once more. Demodulator 5
    // returns from 0.5 to 0.01, which shows that the reference is still demodulator 2; had it
    // moved to 5, the value would have stayed 0.5.
    page.table.browser("/local/chain/tc", int64_t{1});
    page.table.settle();
    EXPECT_NEAR(page.doubleAt("/dev1234/demods/5/timeconstant"), 0.01, 1e-15);
}

TEST(DeviceHandlerTest, AmplitudesInTheChosenUnitAndRefusedEntries) {
    DevicePage page(jxrReadings());
    const std::string instrument = "/dev1234/sigouts/0/amplitudes/3";
    const std::string shown = "/local/dev1234/sigouts/0/amplitudes/3";
    page.table.instrument(instrument, 0.5);
    page.table.browser("/local/outampsel/0", int64_t{2});
    page.table.settle();
    // Unit 2 is dBm, with 1 V peak at 10 dBm: 10 + 20 * log10(0.5) = 10 - 6.0206 = 3.9794.
    EXPECT_NEAR(page.doubleAt(shown), 3.9794, 1e-4);
    EXPECT_TRUE(page.table.writes.empty());

    page.table.browser(shown, 10.0);
    page.table.settle();
    auto writes = page.table.writesTo(instrument);
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_NEAR(valueOf(writes[0]), 1.0, 1e-12) << "10 dBm is 1 V peak";

    page.table.writes.clear();
    page.table.browser(shown, std::numeric_limits<double>::quiet_NaN());
    page.table.settle();
    EXPECT_TRUE(page.table.writes.empty()) << "a NaN entry never reaches the instrument";
    EXPECT_NEAR(page.doubleAt(shown), 10.0, 1e-9) << "the page shows the amplitude in force again";

    page.table.browser("/local/outampsel/0", int64_t{1});
    page.table.settle();
    // Unit 1 shows the peak value divided by the square root of 2, so the 1 V written above
    // appears as about 0.7071. The instrument's value stays as it is.
    EXPECT_NEAR(page.doubleAt(shown), 1.0 / std::numbers::sqrt2, 1e-12);
    EXPECT_TRUE(page.table.writes.empty());

    // dBm has no sign: the page's echo of a negative amplitude must not write it back positive.
    page.table.instrument(instrument, -0.5);
    page.table.browser("/local/outampsel/0", int64_t{2});
    page.table.settle();
    // -0.5 V shows the same 3.9794 as +0.5 V. Converting the shown number back would give +0.5, so
    // a write here would flip the sign of the output.
    EXPECT_NEAR(page.doubleAt(shown), 3.9794, 1e-4);
    EXPECT_TRUE(page.table.writes.empty());
}

TEST(DeviceHandlerTest, OnlyTheOutputsOwnAmplitudeIsMarkedButEveryAmplitudeShowsInThePagesUnit) {
    DevicePage page(jxrReadings());
    // JXR without a multi-demodulator option: output 1 carries demodulator 4, output 2 demodulator 8.
    EXPECT_TRUE(page.table.hasCallbacks("/local/dev1234/sigouts/0/amplitudeusage/3"));
    // Node indices count from 0 and demodulators from 1, so amplitude 3 belongs to demodulator 4.
    // The mark is tested by whether the page registered callbacks on the amplitudeusage node.
    EXPECT_FALSE(page.table.hasCallbacks("/local/dev1234/sigouts/0/amplitudeusage/0"));
    EXPECT_TRUE(page.table.hasCallbacks("/local/dev1234/sigouts/1/amplitudeusage/7"));
    // Options come as one text with a line break between them. With MD among them, amplitude 0 of
    // output 1 is marked too, unlike on the page above.
    DevicePage multi(jxrReadings("MD\nRQ"));
    EXPECT_TRUE(multi.table.hasCallbacks("/local/dev1234/sigouts/0/amplitudeusage/0"));

    // Every amplitude the page lists shows in the page's unit, the output's own or not.
    for (const char* amplitude : {"0", "3"}) {
        SCOPED_TRACE(amplitude);
        page.table.instrument(std::string("/dev1234/sigouts/0/amplitudes/") + amplitude, 0.5);
        page.table.settle();
        // No unit has been chosen on this page, so the peak value of 0.5 appears unconverted.
        EXPECT_NEAR(page.doubleAt(std::string("/local/dev1234/sigouts/0/amplitudes/") + amplitude), 0.5, 1e-12);
    }
}

TEST(DeviceHandlerTest, OverflowLightLatchesUntilReset) {
    DevicePage page(jxrReadings());
    const std::string light = "/local/sigins/1/overflowled";
    // Sends one complete flags word and lets the page react. Each call replaces the earlier word,
    // so a bit left out counts as cleared.
    const auto status = [&page](int64_t flags) {
        page.table.instrument("/dev1234/status/flags/binary", flags);
        page.table.settle();
    };
    // Bit 1 stands for signal input 1. The light goes through 1 (overflowing now), 2 (overflowed
    // earlier) and 0 (reset), while adcclip follows the current bit alone.
    status(0b10);
    EXPECT_EQ(page.intAt(light), 1);
    EXPECT_EQ(page.intAt("/local/sigins/1/adcclip"), 1);
    EXPECT_EQ(page.intAt("/local/sigins/0/overflowled"), 0);
    status(0);
    EXPECT_EQ(page.intAt(light), 2) << "a past overflow stays visible";
    EXPECT_EQ(page.intAt("/local/sigins/1/adcclip"), 0);
    status(0b100);
    EXPECT_EQ(page.intAt("/local/status/clkfail"), 1);
    // The flags word still has bit 2 set at this point, so the reset has one finished condition to
    // clear and one lasting condition to keep.
    page.table.browser("/local/status/reset", int64_t{1});
    page.table.settle();
    EXPECT_EQ(page.intAt(light), 0);
    EXPECT_EQ(page.intAt("/local/status/clkfail"), 1) << "a condition that still holds survives the reset";
    EXPECT_EQ(page.intAt("/local/status/reset"), 0) << "the next reset is a change again";
    EXPECT_EQ(page.table.writesTo("/dev1234/system/stall").size(), 1u);
}

TEST(DeviceHandlerTest, StatusBitsPerFamilyAndNoneForAUnitPastItsField) {
    DevicePage rq(rqReadings());
    // RQ: signal input 0 on bit 0, current input 0 on bit 1; the second inputs have no bit of their own.
    rq.table.instrument("/dev1234/status/flags/binary", int64_t{0b11} | (int64_t{1} << 63));
    rq.table.settle();
    EXPECT_EQ(rq.intAt("/local/sigins/0/overflowled"), 1);
    EXPECT_EQ(rq.intAt("/local/currins/0/overflowled"), 1);
    // The word sent has bit 63 set besides bits 0 and 1. Neither the second inputs nor the clock
    // light may pick up any of these bits.
    EXPECT_EQ(rq.intAt("/local/sigins/1/overflowled"), 0);
    EXPECT_EQ(rq.intAt("/local/currins/1/overflowled"), 0);
    EXPECT_EQ(rq.intAt("/local/status/clkfail"), 0);

    DevicePage kx2(kx2Readings());
    // On this family signal input 1 is not on bit 1 as on JXR, so the page needs a bit layout for
    // each family. The three lights checked below must come on from this one word.
    kx2.table.instrument("/dev1234/status/flags/binary", int64_t{(1 << 7) | (1 << 12) | (1 << 21)});
    kx2.table.settle();
    EXPECT_EQ(kx2.intAt("/local/sigins/1/overflowled"), 1);
    EXPECT_EQ(kx2.intAt("/local/status/packageloss"), 1);
    EXPECT_EQ(kx2.intAt("/local/status/plls/1/current"), 1);
}

TEST(DeviceHandlerTest, FirstStatusUpdateNeverRaisesPacketLoss) {
    DevicePage page(jxrReadings());
    // The counter may already hold losses when the page first sees it, so the first value is taken
    // as the starting point. The light comes on for the step from 7 to 8, not for the 7 itself.
    page.table.instrument("/dev1234/stats/cmdstream/packetslost", int64_t{7});
    page.table.settle();
    EXPECT_EQ(page.intAt("/local/status/packageloss"), 0);
    page.table.instrument("/dev1234/stats/cmdstream/packetslost", int64_t{8});
    page.table.settle();
    EXPECT_EQ(page.intAt("/local/status/packageloss"), 1);
}

TEST(DeviceHandlerTest, StatusTimeKeepsTheDeviceWatchdogAtFive) {
    DevicePage page(jxrReadings());
    // The countdown has to run out first, since otherwise the 5 seconds found at the end would not
    // prove that the time report restarted it.
    ASSERT_TRUE(page.deviceCheck->elapse(DeviceCheckCountdown::kFirstCheckSeconds)) << "the check is due";
    page.table.instrument("/dev1234/status/time", int64_t{12345});
    page.table.settle();
    EXPECT_EQ(page.deviceCheck->secondsLeft(), 5);
}

TEST(DeviceHandlerTest, OscillatorLockedFlagsFollowReferencesAndPlls) {
    DevicePage page(jxrReadings("RQ"));
    // External reference 0 uses demodulator 3, which runs on oscillator 2.
    page.table.instrument("/dev1234/demods/3/oscselect", int64_t{2});
    page.table.instrument("/dev1234/plls/1/oscselect", int64_t{3});
    // Bit 7 reports external reference 0 as locked and bit 21 does so for PLL 1. The locked
    // oscillators are then 2, through demodulator 3, and 3, through the PLL's own selection.
    page.table.instrument("/dev1234/status/flags/binary", int64_t{(1 << 7) | (1 << 21)});
    page.table.settle();
    for (int osc = 0; osc < 4; ++osc) {
        SCOPED_TRACE(osc);
        EXPECT_EQ(page.intAt("/local/oscs/" + std::to_string(osc) + "/locked"), osc >= 2 ? 1 : 0);
    }
    // Dropping bit 7 alone must release oscillator 2 and leave 3 locked, so the flags are worked
    // out again from each status word and do not latch.
    page.table.instrument("/dev1234/status/flags/binary", int64_t{1 << 21});
    page.table.settle();
    EXPECT_EQ(page.intAt("/local/oscs/2/locked"), 0);
    EXPECT_EQ(page.intAt("/local/oscs/3/locked"), 1);
}

TEST(DeviceHandlerTest, AutoRangeUsesTheExtremesOrTheClipRange) {
    DevicePage page(jxrReadings());
    page.table.instrument("/dev1234/sigins/0/min", -0.2);
    page.table.instrument("/dev1234/sigins/0/max", 0.4);
    // The extremes must be in place before the request comes, because the new range is taken from
    // the values known at that moment.
    page.table.settle();
    page.table.browser("/local/sigins/0/auto", int64_t{1});
    page.table.settle();
    auto writes = page.table.writesTo("/dev1234/sigins/0/range");
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_NEAR(valueOf(writes[0]), 0.6, 1e-12);

    // Bit 0 marks signal input 0 as overflowing. The extremes are still -0.2 and 0.4, which gave
    // 0.6 before, so a range of 2 shows that the overflow takes priority over them.
    page.table.instrument("/dev1234/status/flags/binary", int64_t{1});
    page.table.settle();
    page.table.browser("/local/sigins/0/auto", int64_t{1});
    page.table.settle();
    EXPECT_NEAR(page.doubleAt("/dev1234/sigins/0/range"), 2.0, 1e-12) << "an overflowing input gets range 2";
}

TEST(DeviceHandlerTest, NetworkEntriesAreCheckedBeforeTheyReachTheInstrument) {
    DevicePage page(jxrReadings());
    const std::string shown = "/local/dev1234/system/nics/0/defaultip";
    const std::string instrument = "/dev1234/system/nics/0/defaultip4";
    page.table.instrument(instrument, std::string("10.1.1.1"));
    page.table.settle();
    EXPECT_EQ(page.textAt(shown), "10.1.1.1");
    EXPECT_TRUE(page.table.writes.empty());

    // In turn: a number above 255, too few parts, an empty text and a trailing space. The last
    // shows that an entry is refused rather than trimmed.
    for (const char* refused : {"999.1.1.1", "10.0.0", "", "1.2.3.4 "}) {
        SCOPED_TRACE(refused);
        page.table.browser(shown, std::string(refused));
        page.table.settle();
        EXPECT_EQ(page.textAt(shown), "10.1.1.1") << "the setting in force is shown again";
        EXPECT_TRUE(page.table.writesTo(instrument).empty());
    }
    page.table.browser(shown, std::string("192.168.1.10"));
    page.table.settle();
    const auto writes = page.table.writesTo(instrument);
    // The list was not cleared after the refused entries, so a count of one covers them as well.
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].value, "192.168.1.10");
}

TEST(DeviceHandlerTest, DigitalIoBytesSplitAndComposeButTheInputWordIsNeverWritten) {
    DevicePage page(jxrReadings());
    // From the lowest byte up, the word holds 2, 1, 255 and 0, which the page shows as output/0 to
    // output/3.
    page.table.instrument("/dev1234/dios/0/output", int64_t{2 | (1 << 8) | (255 << 16)});
    // Drive has one bit for each output byte: 5 is binary 101, so bytes 0 and 2 are driven and
    // bytes 1 and 3 are not.
    page.table.instrument("/dev1234/dios/0/drive", int64_t{5});
    page.table.settle();
    EXPECT_EQ(page.intAt("/local/dev1234/dios/0/output/2"), 255);
    EXPECT_EQ(page.intAt("/local/dev1234/dios/0/drive/2"), 1);
    EXPECT_TRUE(page.table.writes.empty()) << "a split composes back to the same word";

    page.table.browser("/local/dev1234/dios/0/output/3", int64_t{1});
    page.table.browser("/local/dev1234/dios/0/drive/1", int64_t{1});
    page.table.settle();
    EXPECT_EQ(page.intAt("/dev1234/dios/0/output"), 2 | (1 << 8) | (255 << 16) | (1 << 24));
    // Setting drive bit 1 adds 2 to the 5 already there. The other bits must survive, because the
    // page changes one part of a shared word.
    EXPECT_EQ(page.intAt("/dev1234/dios/0/drive"), 7);

    page.table.writes.clear();
    // 256 does not fit into a byte. Its low eight bits are 0, so byte 0 goes from 2 to 0 while
    // byte 1 keeps its 1, which leaves 0x0100 in the low half of the word.
    page.table.browser("/local/dev1234/dios/0/output/0", int64_t{256});
    page.table.browser("/local/dev1234/dios/0/input/0", int64_t{9});
    page.table.settle();
    EXPECT_EQ(page.intAt("/dev1234/dios/0/output") & 0xFFFF, 1 << 8) << "byte 0 keeps to its own byte";
    EXPECT_TRUE(page.table.writesTo("/dev1234/dios/0/input").empty()) << "the input word is never written";
    // The 9 typed into the input byte does not stay on the page either.
    EXPECT_EQ(page.intAt("/local/dev1234/dios/0/input/0"), 0);
}

TEST(DeviceHandlerTest, TriggerSelectsAndAutoPhase) {
    DevicePage page(jxrReadings());
    // 0x60 has bits 5 and 6 set. The page can still name the source, 5, but no mode fits, so the
    // mode shows 6, the value for "Other".
    page.table.instrument("/dev1234/demods/1/trigger", int64_t{0x60});
    page.table.settle();
    EXPECT_EQ(page.intAt("/local/demods/1/triggersource"), 5);
    EXPECT_EQ(page.intAt("/local/demods/1/triggermode"), 6);
    EXPECT_TRUE(page.table.writes.empty()) << "a mask the selects cannot express is left alone";
    page.table.browser("/local/demods/1/triggermode", int64_t{5});
    page.table.settle();
    // The new mask is built from source and mode together, not added to the old one: 96 had bits 5
    // and 6, while 80 has bits 4 and 6.
    EXPECT_EQ(page.intAt("/dev1234/demods/1/trigger"), 80);
    EXPECT_FALSE(page.table.entryOf("/local/demods/1/triggermode").hidden);
    // A trigger input chosen while the demodulator runs continuously starts on the rising edge.
    page.table.instrument("/dev1234/demods/1/trigger", int64_t{0});
    page.table.settle();
    page.table.browser("/local/demods/1/triggersource", int64_t{4});
    page.table.settle();
    EXPECT_EQ(page.intAt("/local/demods/1/triggermode"), 1);
    EXPECT_EQ(page.intAt("/dev1234/demods/1/trigger"), 4);

    // Auto phase: the phase of the last sample joins the shift, kept within (-180, 180].
    qoDataChunk<qoDemodSample> chunk;
    qoDemodSample sample;
    // With x = 0 and y = 1 the sample's phase is atan2(1, 0), which is 90 degrees.
    sample.x = 0;
    sample.y = 1;
    chunk.data.push_back(sample);
    // The sample goes straight into the page's tree under the demodulator's sample path, where the
    // auto phase request looks for it.
    page.tree["/dev1234/demods/1/sample"] = boost::make_shared<qoData<qoDemodSample>>(1, chunk);
    for (const double before : {10.0, 170.0}) {
        SCOPED_TRACE(before);
        page.table.instrument("/dev1234/demods/1/phaseshift", before);
        page.table.settle();
        page.table.browser("/local/phase/1/auto", int64_t{1});
        page.table.settle();
        // Falling back to 0 also lets the second round of this loop count as a new press, since it
        // sends the same 1.
        EXPECT_EQ(page.intAt("/local/phase/1/auto"), 0) << "the request falls back";
    }
    const auto writes = page.table.writesTo("/dev1234/demods/1/phaseshift");
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_NEAR(valueOf(writes[0]), 100.0, 1e-9);
    // 170 + 90 = 260 lies beyond 180, so a full turn is taken off: 260 - 360 = -100. The first
    // round needs no wrap: 10 + 90 = 100.
    EXPECT_NEAR(valueOf(writes[1]), -100.0, 1e-9);
    EXPECT_TRUE(page.table.userMessages.empty());
}

// A mask another client wrote that the selects cannot express is shown as "Other" and stays on the
// instrument; a choice the user makes from "Other" is written.
TEST(DeviceHandlerTest, TriggerMasksFromOutsideStayAndAChoiceFromOtherIsWritten) {
    constexpr int64_t other = device_rules::kTriggerSourceOther;
    constexpr int64_t otherMode = device_rules::kTriggerModeOther;
    const std::string mask = "/dev1234/demods/1/trigger";
    // One round trip: the mask the instrument reports, the source and mode the page must show for
    // it, the source the user then picks, and the mask that pick must write.
    struct Case {
        int64_t reported;
        int64_t source;
        int64_t mode;
        int64_t chosenSource;
        int64_t written;
    };
    // The first case sets bits 20 and 21, two sources at once, so no single source fits. The last
    // three have a known source and only the mode is "Other". Picking 21 or 20 writes that single
    // bit, 1 or 4 writes the same number as the mask, and 0 writes 0.
    const Case cases[] = {
        {0x300000, other, otherMode, 21, int64_t{1} << 21},
        {0x100001, other, otherMode, 1, 1},
        {0x9000000, other, otherMode, 0, 0},
        {0x800033, other, otherMode, 4, 4},
        {0x60, 5, otherMode, 1, 1},
        {0x21, 1, otherMode, 0, 0},
        {0xFF, 5, otherMode, 20, int64_t{1} << 20},
    };
    DeviceReadings withAwg = jxrReadings();
    // The node has to be in the readings before the page is constructed from them.
    withAwg.nodes.push_back("/dev1234/awgs/0");
    DevicePage page(withAwg);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mask 0x" << std::hex << c.reported);
        page.table.instrument(mask, c.reported);
        page.table.settle();
        // Drops the write made by the previous case's choice, which would otherwise fail the empty
        // check below from the second case on.
        page.table.writes.clear();
        // Another pass, as the session's turns go on while the page is open.
        page.table.instrument(mask, c.reported);
        page.table.settle();
        EXPECT_TRUE(page.table.writes.empty()) << "the page writes nothing back";
        EXPECT_EQ(page.intAt("/local/demods/1/triggersource"), c.source);
        EXPECT_EQ(page.intAt("/local/demods/1/triggermode"), c.mode);
        // The mode select is hidden just when the source is "Other". With a known source and an
        // odd mode, as for 0x60, it stays visible so the user can choose a proper mode.
        EXPECT_EQ(page.table.entryOf("/local/demods/1/triggermode").hidden, c.source == other);

        page.table.browser("/local/demods/1/triggersource", c.chosenSource);
        page.table.settle();
        const auto written = page.table.writesTo(mask);
        ASSERT_EQ(written.size(), 1u) << "one choice, one write";
        EXPECT_EQ(written[0].value, std::to_string(c.written));
        // Source 0 means no trigger, so its mode is 0 as well; the other sources start with mode
        // 1.
        EXPECT_EQ(page.intAt("/local/demods/1/triggermode"), c.chosenSource == 0 ? 0 : 1)
            << "a trigger chosen from \"Other\" starts on the rising edge";
    }

    // With the source "Other" there is no mode to choose; a mode that comes all the same is answered.
    page.table.instrument(mask, int64_t{0x300000});
    page.table.settle();
    page.table.writes.clear();
    // The select is hidden in this state, but a browser can still send a value. The page must then
    // put "Other" back and explain itself in a message instead of writing a mask.
    page.table.browser("/local/demods/1/triggermode", int64_t{1});
    page.table.settle();
    EXPECT_TRUE(page.table.writes.empty());
    EXPECT_EQ(page.intAt("/local/demods/1/triggermode"), otherMode);
    ASSERT_EQ(page.table.userMessages.size(), 1u);
    // Messages count demodulators from 1, so node index 1 is named as demodulator 2.
    EXPECT_NE(page.table.userMessages[0].find("demodulator 2"), std::string::npos) << page.table.userMessages[0];
}

// Without a polled sample and without a data server to read one from, the press is answered in words.
TEST(DeviceHandlerTest, AutoPhaseWithoutASampleTellsTheUser) {
    DevicePage page(jxrReadings());
    page.table.instrument("/dev1234/demods/2/phaseshift", 10.0);
    page.table.settle();
    // No sample was put into the tree for this demodulator, so there is no phase to add to the
    // shift of 10.
    page.table.browser("/local/phase/2/auto", int64_t{1});
    page.table.settle();
    // The shift has to stay untouched: writing it without a measured phase would change the
    // setting for no reason.
    EXPECT_TRUE(page.table.writesTo("/dev1234/demods/2/phaseshift").empty());
    EXPECT_EQ(page.intAt("/local/phase/2/auto"), 0) << "the request falls back";
    ASSERT_EQ(page.table.userMessages.size(), 1u);
    EXPECT_NE(page.table.userMessages[0].find("demodulator 3"), std::string::npos) << page.table.userMessages[0];
}

}  // namespace
}  // namespace kelvor::test
