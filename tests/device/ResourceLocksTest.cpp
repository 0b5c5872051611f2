/*
 * Checks the usage marks that show which unit occupies an oscillator, demodulator, input or
 * output. Each kind of unit has its own bit in a usage value: 1 for modulators, 2 for PLLs, 4 for
 * PIDs, 8 for external references and 16 for impedance units. The tests play instrument nodes into
 * a page and read the usage nodes below "/local". A mark has to appear when a unit starts, move
 * when its selects change and go when the unit stops.
 */
#include "DevicePageTable.hpp"
#include "device/ResourceLocks.hpp"

#include <gtest/gtest.h>

namespace kelvor::test {
namespace {

// A device page whose instrument nodes are played one by one, as the simulator would report them.
class ResourceLocksTest : public testing::Test {
protected:
    // Plays the nodes in the order given and settles once after the last, so a list acts as one
    // batch of instrument changes.
    void report(DevicePage& page, std::initializer_list<std::pair<const char*, int64_t>> nodes) {
        for (const auto& [path, value] : nodes) {
            page.table.instrument(std::string("/dev1234/") + path, value);
        }
        page.table.settle();
    }
    // The index counts from 0 like the instrument's paths, so usageOfOsc(1) is the oscillator that
    // messages call number 2.
    static std::string usageOfOsc(int n) { return "/local/oscs/" + std::to_string(n) + "/oscusage"; }
    static std::string usageOfDemod(int n) { return "/local/demods/" + std::to_string(n) + "/demodusage"; }
};

TEST_F(ResourceLocksTest, PllAndExternalReferenceOnOneOscillator) {
    // With the option "RQ" every JXR demodulator selects its oscillator; external reference 0 uses demod 3.
    DevicePage page(jxrReadings("RQ"));
    report(page, {{"demods/3/oscselect", 1}, {"extrefs/0/enable", 1}});
    EXPECT_EQ(page.intAt(usageOfOsc(1)), 8);
    EXPECT_EQ(page.intAt(usageOfDemod(3)), 8);
    report(page, {{"plls/0/oscselect", 1}, {"plls/0/demodselect", 2}, {"plls/0/enable", 1}});
    // The bits of both units add up: 8 for the external reference and 2 for the PLL give 10.
    EXPECT_EQ(page.intAt(usageOfOsc(1)), 10);
    EXPECT_EQ(page.intAt(usageOfDemod(2)), 2);
    report(page, {{"plls/0/oscselect", 0}});
    EXPECT_EQ(page.intAt(usageOfOsc(1)), 8) << "the mark moves with the select";
    EXPECT_EQ(page.intAt(usageOfOsc(0)), 2);
    // Disabling the PLL clears its own bit only; the external reference keeps its 8 on oscillator
    // 1.
    report(page, {{"plls/0/enable", 0}});
    EXPECT_EQ(page.intAt(usageOfOsc(0)), 0);
    EXPECT_EQ(page.intAt(usageOfDemod(2)), 0);
    EXPECT_EQ(page.intAt(usageOfOsc(1)), 8);
    report(page, {{"plls/0/oscselect", 3}, {"plls/0/demodselect", 5}});
    EXPECT_EQ(page.intAt(usageOfOsc(3)), 0) << "selects of a disabled unit mark nothing";
    EXPECT_TRUE(page.table.writes.empty()) << "marks only touch page values";
}

// The value of "output" decides what kind of resource "outputchannel" counts: 2 means an
// oscillator, 3 a demodulator, 1 the amplitude of a signal output, and 4 marks nothing.
TEST_F(ResourceLocksTest, PidOutputSelectsTheResourceItHolds) {
    DevicePage page(jxrReadings("RQ"));
    report(page, {{"pids/0/output", 2}, {"pids/0/outputchannel", 1}, {"pids/0/mode", 2}});
    EXPECT_EQ(page.intAt(usageOfOsc(1)), 0) << "only mode 1 runs the PID";
    report(page, {{"pids/0/mode", 1}});
    EXPECT_EQ(page.intAt(usageOfOsc(1)), 4);
    // The channel stays 1 here, so the mark has to leave oscillator 1 and appear on demodulator 1.
    report(page, {{"pids/0/output", 3}});
    EXPECT_EQ(page.intAt(usageOfOsc(1)), 0);
    EXPECT_EQ(page.intAt(usageOfDemod(1)), 4);
    report(page, {{"pids/0/output", 1}});
    EXPECT_EQ(page.intAt(usageOfDemod(1)), 0);
    EXPECT_EQ(page.intAt("/local/dev1234/sigouts/1/amplitudeusage/1"), 4);
    EXPECT_EQ(page.intAt("/local/dev1234/sigouts/0/amplitudeusage/1"), 0);
    report(page, {{"pids/0/output", 4}});
    EXPECT_EQ(page.intAt("/local/dev1234/sigouts/1/amplitudeusage/1"), 0) << "an output that marks nothing releases";
}

TEST_F(ResourceLocksTest, TwoUnitsOfOneKindShareTheBitUntilTheLastLetsGo) {
    DevicePage page(jxrReadings("RQ"));
    report(page, {{"pids/0/output", 2}, {"pids/0/outputchannel", 1}, {"pids/0/mode", 1},
                  {"pids/1/output", 2}, {"pids/1/outputchannel", 1}, {"pids/1/mode", 1}});
    // Two PIDs on one oscillator still give 4. Adding their marks would give 8, which is the bit
    // of the external reference.
    EXPECT_EQ(page.intAt(usageOfOsc(1)), 4);
    // The first PID lets go while the second still runs, so the bit may only be cleared after
    // checking the other units of that kind.
    report(page, {{"pids/0/mode", 0}});
    EXPECT_EQ(page.intAt(usageOfOsc(1)), 4) << "PID 2 still drives oscillator 2";
    report(page, {{"pids/1/mode", 0}});
    EXPECT_EQ(page.intAt(usageOfOsc(1)), 0);
}

TEST_F(ResourceLocksTest, ModulatorMarksCarrierAndActiveSidebands) {
    DevicePage page(jxrReadings("RQ"));
    // The second modulator's carrier is demodulator 5 (index 4).
    report(page, {{"mods/1/output", 1}, {"mods/1/sidebands/0/mode", 1}, {"mods/1/enable", 1}});
    // Sideband 0 belongs to demodulator 5 and is active, sideband 1 to demodulator 6 and is not.
    // The carrier's demodulator 4 is marked although its own enable has not been reported.
    for (const auto& [demod, usage] : {std::pair{4, 1}, {5, 1}, {6, 0}}) {
        SCOPED_TRACE(demod);
        EXPECT_EQ(page.intAt(usageOfDemod(demod)), usage);
        EXPECT_EQ(page.intAt("/local/dev1234/sigouts/0/amplitudeusage/" + std::to_string(demod)), usage);
        EXPECT_EQ(page.intAt("/local/dev1234/sigouts/1/amplitudeusage/" + std::to_string(demod)), 0);
    }
    // Mode 2 counts as active just like mode 1. Output 1 stands for "sigouts/0" and output 2 for
    // "sigouts/1", so the amplitude marks change sides.
    report(page, {{"mods/1/sidebands/1/mode", 2}, {"mods/1/output", 2}});
    EXPECT_EQ(page.intAt(usageOfDemod(6)), 1);
    EXPECT_EQ(page.intAt("/local/dev1234/sigouts/0/amplitudeusage/4"), 0) << "the marks follow the output";
    EXPECT_EQ(page.intAt("/local/dev1234/sigouts/1/amplitudeusage/6"), 1);
    // The carrier is marked already, so enabling it leaves the value at 1.
    report(page, {{"mods/1/carrier/enable", 1}});
    EXPECT_EQ(page.intAt(usageOfDemod(4)), 1);
    report(page, {{"mods/1/enable", 0}});
    for (int demod = 4; demod <= 6; ++demod) {
        SCOPED_TRACE(demod);
        EXPECT_EQ(page.intAt(usageOfDemod(demod)), 0);
        EXPECT_EQ(page.intAt("/local/dev1234/sigouts/1/amplitudeusage/" + std::to_string(demod)), 0);
    }
}

TEST_F(ResourceLocksTest, ImpedanceUnitMarksItsInputsDemodulatorsAndOutput) {
    DevicePage page(rqReadings());
    // The selects differ on purpose: current uses input 0 and demodulator 0, voltage uses input 1
    // and demodulator 1. A mix-up of the two would mark the wrong node.
    report(page, {{"imps/0/current/inputselect", 0}, {"imps/0/voltage/inputselect", 1},
                  {"imps/0/current/demodselect", 0}, {"imps/0/voltage/demodselect", 1}, {"imps/0/mode", 0},
                  {"imps/0/enable", 1}});
    EXPECT_EQ(page.intAt("/local/dev1234/currins/0/usage"), 16);
    EXPECT_EQ(page.intAt("/local/dev1234/currins/1/usage"), 0);
    EXPECT_EQ(page.intAt("/local/dev1234/sigins/1/usage"), 16);
    EXPECT_EQ(page.intAt("/local/dev1234/sigins/0/usage"), 0);
    EXPECT_EQ(page.intAt(usageOfDemod(0)), 16);
    EXPECT_EQ(page.intAt(usageOfDemod(1)), 16);
    EXPECT_EQ(page.intAt("/local/dev1234/sigouts/0/usage"), 16);
    // In mode 1 the voltage input and its demodulator are released, while the demodulator of the
    // current stays marked.
    report(page, {{"imps/0/mode", 1}});
    EXPECT_EQ(page.intAt("/local/dev1234/sigins/1/usage"), 0);
    EXPECT_EQ(page.intAt(usageOfDemod(1)), 0);
    EXPECT_EQ(page.intAt(usageOfDemod(0)), 16);

    // With the automatic output on, amplitude 3 of the signal output carries the mark as well;
    // disabling the unit has to clear it together with the others.
    report(page, {{"imps/0/auto/output", 1}});
    EXPECT_EQ(page.intAt("/local/dev1234/sigouts/0/amplitudeusage/3"), 16);
    report(page, {{"imps/0/enable", 0}});
    EXPECT_EQ(page.intAt("/local/dev1234/sigouts/0/amplitudeusage/3"), 0);
    EXPECT_EQ(page.intAt("/local/dev1234/currins/0/usage"), 0);
    EXPECT_EQ(page.intAt("/local/dev1234/sigouts/0/usage"), 0);
}

TEST_F(ResourceLocksTest, MarksLeaveWithTheHandler) {
    DevicePage page(jxrReadings("RQ"));
    // A tab that shows the oscillator keeps its usage node bound after a reconnect.
    auto tab = std::make_shared<LocalParameterInt>(page.context.page);
    tab->subscribePath(tab, usageOfOsc(1));
    report(page, {{"pids/0/output", 2}, {"pids/0/outputchannel", 1}, {"pids/0/mode", 1}});
    EXPECT_EQ(page.intAt(usageOfOsc(1)), 4);
    // Destroying the handler must clear the marks itself, because no further instrument report
    // arrives that could do it.
    page.handler.reset();
    EXPECT_EQ(page.intAt(usageOfOsc(1)), 0) << "no control stays read-only for a unit that is gone";
}

// Here the usage node works the other way round: a browser write of the bit 8 to demodulator 3
// makes the page enable external reference 0 on the instrument.
TEST_F(ResourceLocksTest, ExternalReferenceUsageEnablesTheReference) {
    DevicePage page(jxrReadings("RQ"));
    page.table.browser(usageOfDemod(3), int64_t{8});
    page.table.settle();
    const auto writes = page.table.writesTo("/dev1234/extrefs/0/enable");
    // Stops the test unless there is exactly one write, since the next line reads the first
    // element.
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].value, "1");
}

}  // namespace
}  // namespace kelvor::test
