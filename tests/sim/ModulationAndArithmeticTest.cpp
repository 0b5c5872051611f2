// The modulation units' drives and demodulator frequencies, the arithmetic units' results and the auxiliary
// outputs' demodulator signals, on a small node tree.
#include "sim/ArithmeticUnits.hpp"
#include "sim/AuxOutputs.hpp"
#include "sim/ModulationUnits.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <string>
#include <vector>

namespace kelvor {
namespace {

void put(SimNodeTree& tree, const std::string& relative, double value) {
    SimNode node;
    node.path = "/dev1/" + relative;
    node.doubleValue = value;
    tree.add(node);
}

// One modulation unit (demodulators 0 to 2) with carrier oscillator 0 at 100 kHz and modulation oscillator
// 1 at 100 Hz.
SimNodeTree modulatorTree() {
    SimNodeTree tree;
    put(tree, "oscs/0/freq", 100e3);
    put(tree, "oscs/1/freq", 100.0);
    for (const auto& [relative, value] : std::vector<std::pair<std::string, double>>{
             {"enable", 1}, {"mode", 0}, {"index", 0}, {"freqdev", 0}, {"freqdevenable", 0},
             {"carrier/oscselect", 0}, {"carrier/amplitude", 0.5}, {"sidebands/0/oscselect", 1},
             {"sidebands/1/oscselect", 1}, {"sidebands/0/amplitude", 0}, {"sidebands/1/amplitude", 0}}) {
        put(tree, "mods/0/" + relative, value);
    }
    return tree;
}

struct ModulatorTree {
    void set(const std::string& relative, double value) { tree.find("/dev1/mods/0/" + relative)->doubleValue = value; }
    // Amplitude of the drive at the frequency; 0 when none.
    double at(double frequency) const {
        std::vector<SimDrive> drives;
        units.addDrives(oscillators, drives);
        double sum = 0.0;
        for (const SimDrive& drive : drives) {
            sum += std::abs(drive.frequency - frequency) < 1e-6 ? drive.amplitude : 0.0;
        }
        return sum;
    }

    SimNodeTree tree = modulatorTree();
    std::vector<SimNode*> oscillators{tree.find("/dev1/oscs/0/freq"), tree.find("/dev1/oscs/1/freq")};
    ModulationUnits units{tree, "/dev1/", 3};
};

TEST(ModulationUnitsTest, CarrierAndSidebandsFollowTheModeAndTheIndex) {
    ModulatorTree f;
    f.set("sidebands/0/amplitude", 0.25);  // AM: index 0.5 on a 0.5 V carrier
    EXPECT_DOUBLE_EQ(f.at(100e3), 0.5);
    EXPECT_DOUBLE_EQ(f.at(99900), 0.125);
    EXPECT_DOUBLE_EQ(f.at(100100), 0.125);

    f.set("mode", 1);
    f.set("index", 1.0);
    EXPECT_NEAR(f.at(100e3), 0.5 * 0.7651976865579666, 1e-12);
    EXPECT_NEAR(f.at(100100), 0.5 * 0.4400505857449335, 1e-12);
    EXPECT_NEAR(f.at(99900), 0.5 * 0.4400505857449335, 1e-12);
    EXPECT_NEAR(f.at(100200), 0.5 * 0.1149034849319005, 1e-12);
    // Peak mode: the deviation over the modulation frequency is the index.
    f.set("freqdevenable", 1);
    f.set("freqdev", 240.4825557695773);  // the first zero of J0 at 100 Hz
    EXPECT_NEAR(f.at(100e3), 0.0, 1e-12);

    f.set("mode", 3);
    f.set("sidebands/0/amplitude", 0.2);
    f.set("sidebands/1/amplitude", 0.3);
    EXPECT_DOUBLE_EQ(f.at(99900), 0.2);
    EXPECT_DOUBLE_EQ(f.at(100100), 0.0) << "mode 3 sends the lower sideband only";
    f.set("mode", 2);
    EXPECT_DOUBLE_EQ(f.at(100100), 0.3);

    f.set("enable", 0);
    EXPECT_DOUBLE_EQ(f.at(100e3), 0.0);
}

TEST(ModulationUnitsTest, TheUnitHoldsItsThreeDemodulatorsAtCarrierAndSidebands) {
    ModulatorTree f;
    EXPECT_EQ(f.units.heldFrequency(0, f.oscillators), 100e3);
    EXPECT_EQ(f.units.heldFrequency(1, f.oscillators), 99900);
    EXPECT_EQ(f.units.heldFrequency(2, f.oscillators), 100100);
    EXPECT_FALSE(f.units.heldFrequency(3, f.oscillators)) << "the next unit's, which this instrument lacks";
    f.set("enable", 0);
    EXPECT_FALSE(f.units.heldFrequency(0, f.oscillators));
}

TEST(ArithmeticUnitsTest, TheResultIsTheOperationOnTheSelectedDemodulatorSignals) {
    SimNodeTree tree;
    for (const char* kind : {"aucarts", "aupolars"}) {
        const std::string base = std::string(kind) + "/0/";
        for (const char* leaf : {"mode", "value", "ops/0/value", "ops/0/demodselect", "ops/1/value", "ops/1/demodselect"}) {
            put(tree, base + leaf, 0);
        }
        put(tree, base + "scale", 2);
        put(tree, base + "ops/1/value", 1);
        put(tree, base + "ops/1/demodselect", 1);
    }
    // Demodulator 0 at X 3, Y 4 (R 5); demodulator 1 at X 1, Y 1 (R sqrt 2, theta 45 degrees).
    const std::vector<std::complex<double>> demods{{3, 4}, {1, 1}};
    struct Case {
        double mode;
        double cartesian;  // X0 op Y1, scaled by 2
        double polar;      // R0 op theta1, scaled by 2
    };
    for (const Case& c : {Case{0, 2 * (3 + 1), 2 * (5 + 45.0)}, Case{1, 2 * 3.0, 2 * (5 / 45.0)},
                          Case{2, 2 * 3.0, 2 * (5 * 45.0)}, Case{7, 0, 0}}) {
        SCOPED_TRACE(c.mode);
        tree.find("/dev1/aucarts/0/mode")->doubleValue = c.mode;
        tree.find("/dev1/aupolars/0/mode")->doubleValue = c.mode;
        updateArithmeticUnits(tree, "/dev1/", demods, 1);
        EXPECT_NEAR(tree.find("/dev1/aucarts/0/value")->doubleValue, c.cartesian, 1e-12);
        EXPECT_NEAR(tree.find("/dev1/aupolars/0/value")->doubleValue, c.polar, 1e-12);
    }
    // An operand's own scale applies before the operation.
    put(tree, "aucarts/0/ops/0/scale", 3);
    tree.find("/dev1/aucarts/0/mode")->doubleValue = 0;
    updateArithmeticUnits(tree, "/dev1/", demods, 2);
    EXPECT_NEAR(tree.find("/dev1/aucarts/0/value")->doubleValue, 2 * (3 * 3 + 1), 1e-12);
    // A quotient by 0 is 0, not infinite.
    tree.find("/dev1/aucarts/0/mode")->doubleValue = 1;
    updateArithmeticUnits(tree, "/dev1/", {{3, 4}, {1, 0}}, 2);
    EXPECT_EQ(tree.find("/dev1/aucarts/0/value")->doubleValue, 0.0);
}

TEST(AuxOutputsTest, AnOutputCarriesItsDemodulatorsSignalScaledAndOffset) {
    SimNodeTree tree;
    for (const auto& [leaf, value] : std::vector<std::pair<std::string, double>>{
             {"value", 0}, {"outputselect", -1}, {"demodselect", 1}, {"preoffset", 0.5}, {"scale", 2},
             {"offset", 0.25}, {"limitlower", -10}, {"limitupper", 10}}) {
        put(tree, "auxouts/0/" + leaf, value);
    }
    const std::vector<std::complex<double>> demods{{9, 9}, {0, 1}};  // demodulator 1: X 0, Y 1, theta 90
    for (const auto& [signal, expected] : std::vector<std::pair<double, double>>{
             {-1, (0 + 0.5) * 2 + 0.25}, {0, (0 + 0.5) * 2 + 0.25}, {1, (1 + 0.5) * 2 + 0.25},
             {2, (1 + 0.5) * 2 + 0.25}, {3, 10}}) {
        SCOPED_TRACE(signal);
        tree.find("/dev1/auxouts/0/outputselect")->doubleValue = signal;
        updateAuxOutputs(tree, "/dev1/", demods, 1);
        // Theta's 90 degrees drive the output into its upper limit.
        EXPECT_DOUBLE_EQ(tree.find("/dev1/auxouts/0/value")->doubleValue, expected);
    }
}

}  // namespace
}  // namespace kelvor
