// The simulated phase-locked loops as the instrument's turns run them: what a loop changed goes out with
// every turn, the status turns included.
#include "sim/DeviceFile.hpp"
#include "sim/SimulatedInstrument.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace kelvor {
namespace {

// A JXR with the PID option whose PLL 0 runs with the gains the advisor finds for 100 Hz.
struct PllInstrument {
    SimNodeTree tree;
    SimulatedInstrument instrument{{"dev1234", "JXRLI", {"PID"}},
                                   readDeviceFile(std::filesystem::path(KELVOR_SIM_DEVICE_FILES) / "JXR.txt",
                                                  {"dev1234", "JXRLI", {"PID"}}),
                                   tree, std::chrono::steady_clock::now(), 1};

    PllInstrument() {
        set("plls/0/center", 99980.0);
        set("plls/0/rate", 109863.28125);
        set("plls/0/order", 4);
        set("plls/0/timeconstant", 3.2e-4);
        set("plls/0/p", -172.3550192240574 / 180.0);
        set("plls/0/i", 2.031882781532929e-05 / (-180.0 / 14062500.0));
        set("plls/0/enable", 1);
    }
    void set(const std::string& relative, double value) {
        SimNode* node = tree.find("/dev1234/" + relative);
        node->doubleValue = value;
        node->integerValue = static_cast<std::int64_t>(value);
    }
    SimNode* node(const std::string& relative) { return tree.find("/dev1234/" + relative); }
    std::uint64_t seconds(double time) const {
        return static_cast<std::uint64_t>(time * instrument.clockBase());
    }
};

bool contains(const std::vector<SimNode*>& changed, const SimNode* node) {
    return std::find(changed.begin(), changed.end(), node) != changed.end();
}

// Every turn here is a status turn (a status interval apart): the oscillator the loop moves, and the lock
// bit once it lights, must be among the changes a subscriber is told.
TEST(SimPllTurnTest, AStatusTurnReportsWhatTheLoopChanged) {
    PllInstrument pll;
    std::uint64_t now = pll.seconds(1000.0);
    pll.instrument.statusTurn(now);
    bool frequencyReported = false;
    bool lockReported = false;
    for (int turn = 0; turn < 40; ++turn) {
        now += pll.seconds(SimulatedInstrument::statusInterval);
        const std::vector<SimNode*> changed = pll.instrument.statusTurn(now);
        frequencyReported = frequencyReported || contains(changed, pll.node("oscs/0/freq"));
        if (contains(changed, pll.node("status/flags/binary")) &&
            (pll.node("status/flags/binary")->integerValue & (std::int64_t{1} << 20)) != 0) {
            lockReported = true;
        }
    }
    EXPECT_TRUE(frequencyReported);
    EXPECT_TRUE(lockReported);
    EXPECT_NEAR(pll.node("oscs/0/freq")->doubleValue, 100000.0, 1.0);
}

}  // namespace
}  // namespace kelvor
