/*
 * Runs the device handler against a simulated data server and checks what the page shows. Writes
 * through the connection stand for changes at the instrument, writes through the path table for
 * actions in the browser. Every wait runs update turns: a poll fills the session's node tree, the
 * table's update takes that tree in, and the handler's results are read from the "/local/" paths.
 * Nothing moves between turns, so a test must wait for a value before it relies on it.
 */
#include "daq/DAQConnection.hpp"
#include "device/DeviceHandler.hpp"
#include "model/Device.hpp"
#include "node/Data.hpp"
#include "node/NodeTree.hpp"
#include "support/SimulatedDataServer.hpp"
#include "ui/HTMLPathSubscriptionImpl.hpp"
#include "ui/UiTestSession.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <numbers>
#include <thread>

namespace kelvor::test {
namespace {

// The device page of a simulated instrument, driven by writes to the simulator's nodes and read back
// through the session's path table, as the browser would see it.
class SimulatedDevicePage {
protected:
    // The order counts: detection needs the open connection, and the features of the device must
    // be known before the handler is built and initialised.
    explicit SimulatedDevicePage(const std::string& simulated) : server{{"--device", simulated}} {
        connection.connect();
        device.detectFeatures(connection, "dev1001");
        handler = std::make_shared<DeviceHandler>("dev1001", "", context.page, context.instrument, "dev1001",
                                                  deviceCheck);
        handler->init();
    }

    // Update turns until the condition holds (at most about four seconds).
    bool turnsUntil(const std::function<bool()>& condition) {
        // The condition is tested only after a turn, so at least one poll and update always run. A
        // value that was already right passes after the first turn.
        for (int turn = 0; turn < 400; ++turn) {
            connection.poll(0.01, 10, tree, 0, 1);
            table.update(tree);
            if (condition()) {
                return true;
            }
        }
        return false;
    }
    bool reaches(const std::string& path, int64_t value) {
        // The value is read only once the path has a live subscriber, so a path the handler has
        // not set up yet counts as not reached.
        return turnsUntil([&] { return table.hasCallbacks(path) && table.getInt(path) == value; });
    }

    // Declaration order matters here: the connection takes the server's port, the table and the
    // context point to the connection, and the references look into services. Destruction runs the
    // other way, so the fixture lets go of its handler before the things it works with.
    SimulatedDataServer server;
    DAQConnection connection{"127.0.0.1", server.port(), QO_API_LEVEL_5};
    HTMLPathSubscriptionImpl table{OptionalService<DAQConnection>(&connection)};
    SessionStandIns services;
    DAQNodeTree& tree = services.tree;
    Device& device = services.device;
    SessionContext context = services.bind(table, &connection);
    const std::shared_ptr<DeviceCheckCountdown> deviceCheck = std::make_shared<DeviceCheckCountdown>();
    std::shared_ptr<DeviceHandler> handler;
};

// A JXR with PLLs, PIDs and modulators.
class DevicePageSimTest : public SimulatedDevicePage, public testing::Test {
protected:
    DevicePageSimTest() : SimulatedDevicePage("JXRLI:PID,MOD,RQ@dev1001") {}
};

// An impedance analyser with PIDs.
class ImpedancePageSimTest : public SimulatedDevicePage, public testing::Test {
protected:
    ImpedancePageSimTest() : SimulatedDevicePage("RQIA:MD,PID@dev1001") {}
};

TEST_F(DevicePageSimTest, LockTableFollowsTheInstrument) {
    // The reference's mark goes to the oscillator that demodulator 3 selects, so the select is
    // written before the reference is enabled.
    connection.setInt("/dev1001/demods/3/oscselect", 1);
    connection.setInt("/dev1001/extrefs/0/enable", 1);
    EXPECT_TRUE(reaches("/local/oscs/1/oscusage", 8));
    connection.setInt("/dev1001/plls/0/oscselect", 1);
    connection.setInt("/dev1001/plls/0/enable", 1);
    // Usage marks are flags that add up: 8 for the reference and 2 for the PLL make 10.
    EXPECT_TRUE(reaches("/local/oscs/1/oscusage", 10)) << "a PLL and a reference on one oscillator";

    connection.setInt("/dev1001/pids/0/outputchannel", 2);
    connection.setInt("/dev1001/pids/0/output", 2);
    connection.setInt("/dev1001/pids/0/mode", 1);
    EXPECT_TRUE(reaches("/local/oscs/2/oscusage", 4));
    // The output channel stays 2, so the same index now means demodulator 2 instead of oscillator
    // 2, whose mark has to go.
    connection.setInt("/dev1001/pids/0/output", 3);
    EXPECT_TRUE(reaches("/local/demods/2/demodusage", 4)) << "the PID's mark moves with its output";
    EXPECT_TRUE(reaches("/local/oscs/2/oscusage", 0));

    connection.setInt("/dev1001/mods/1/sidebands/0/mode", 1);
    connection.setInt("/dev1001/mods/1/enable", 1);
    // One enabled sideband marks two places, the demodulator it occupies and an amplitude of the
    // signal output.
    EXPECT_TRUE(reaches("/local/demods/5/demodusage", 1));
    EXPECT_TRUE(reaches("/local/dev1001/sigouts/0/amplitudeusage/4", 1));
}

TEST_F(DevicePageSimTest, OverflowLightAutoRangeAndWatchdog) {
    EXPECT_TRUE(turnsUntil([&] {
        return deviceCheck->secondsLeft() == DeviceCheckCountdown::kAfterStatusSeconds;
    })) << "status time ticks";

    // The simulator drives 0.5 V into the input: a range of 0.1 overflows.
    connection.setDouble("/dev1001/sigins/0/range", 0.1);
    EXPECT_TRUE(reaches("/local/sigins/0/overflowled", 1));
    // With a range of 1.0 the 0.5 V fit again, but the light goes to 2, not 0: a past overflow
    // stays visible until the user resets it.
    connection.setDouble("/dev1001/sigins/0/range", 1.0);
    EXPECT_TRUE(reaches("/local/sigins/0/overflowled", 2));
    // The table's set takes a string, a double or an int64_t, so a plain int literal would be
    // ambiguous.
    table.set("/local/status/reset", int64_t{1});
    EXPECT_TRUE(reaches("/local/sigins/0/overflowled", 0));

    // Auto range works from the measured peak, so the page must have received it before the button
    // is pressed. The range stands at 1.0 by then, and 0.75 can only come from the button.
    ASSERT_TRUE(turnsUntil([&] { return table.getDouble("/dev1001/sigins/0/max") > 0.4; }));
    table.set("/local/sigins/0/auto", int64_t{1});
    EXPECT_TRUE(turnsUntil([&] { return std::abs(table.getDouble("/dev1001/sigins/0/range") - 0.75) < 0.01; }))
        << "1.5 times the 0.5 V peak";
}

// Auto phase on a demodulator that no element of the page streams reads its newest sample from the data
// server, and the instrument's phase then reads 0.
TEST_F(DevicePageSimTest, AutoPhaseOfADemodulatorNoElementStreams) {
    const std::string sample = "/dev1001/demods/1/sample";
    // The phase once the filter settled: two readings a few time constants apart agree.
    const auto settledPhase = [&] {
        // A comparison with NaN is false, so the first reading can never count as settled and at
        // least two are taken.
        double previous = std::nan("");
        for (int reading = 0; reading < 40; ++reading) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            // Each reading goes into a tree of its own. Reading into the session's tree would put
            // the sample there and spoil the precondition checked below.
            DAQNodeTree read;
            connection.get(sample, read, 0);
            const auto found = read.find(sample);
            const auto samples = found == read.end() ? nullptr
                                                     : boost::dynamic_pointer_cast<qoData<qoDemodSample>>(found->second);
            // A missing node and a node of another type both end up as null here; the reading is
            // skipped and the previous phase kept.
            if (!samples) {
                continue;
            }
            const double phase = std::atan2(samples->lastSample().y, samples->lastSample().x) * 180 / std::numbers::pi;
            if (std::abs(phase - previous) < 0.01) {
                return phase;
            }
            previous = phase;
        }
        // NaN after 40 readings without agreement makes the callers' comparisons fail, so an
        // unsettled filter cannot pass as a phase.
        return std::nan("");
    };
    connection.setInt("/dev1001/demods/1/enable", 1);
    connection.setDouble("/dev1001/demods/1/phaseshift", 40.0);
    const double before = settledPhase();
    ASSERT_GT(std::abs(before), 10.0) << "the shift moved the phase";
    // The table must hold 40 first; otherwise an older value would already satisfy the wait for a
    // change after the button.
    ASSERT_TRUE(turnsUntil([&] { return std::abs(table.getDouble("/dev1001/demods/1/phaseshift") - 40.0) < 1e-9; }));
    ASSERT_EQ(tree.find(sample), tree.end()) << "no element streams the demodulator";

    table.set("/local/phase/1/auto", int64_t{1});
    // The phase was more than 10 degrees off, so a correction has to move the shift by well over 1
    // degree.
    EXPECT_TRUE(turnsUntil([&] { return std::abs(table.getDouble("/dev1001/demods/1/phaseshift") - 40.0) > 1.0; }));
    // The button has fallen back to 0 by the time the new shift arrives.
    EXPECT_EQ(table.getInt("/local/phase/1/auto"), 0);
    EXPECT_NEAR(settledPhase(), 0.0, 0.1);
}

TEST_F(ImpedancePageSimTest, ImpedanceInputsAndTwoPidsOnOneOscillator) {
    // The simulated analyser has one voltage and one current input.
    connection.setInt("/dev1001/imps/0/current/inputselect", 0);
    connection.setInt("/dev1001/imps/0/voltage/inputselect", 0);
    connection.setInt("/dev1001/imps/0/mode", 0);
    connection.setInt("/dev1001/imps/0/enable", 1);
    // In mode 0 the impedance unit measures current and voltage, so both inputs carry its mark,
    // 16.
    EXPECT_TRUE(reaches("/local/dev1001/currins/0/usage", 16));
    EXPECT_TRUE(reaches("/local/dev1001/sigins/0/usage", 16));
    connection.setInt("/dev1001/imps/0/mode", 1);
    EXPECT_TRUE(reaches("/local/dev1001/sigins/0/usage", 0)) << "mode 1 measures the current input only";
    EXPECT_TRUE(reaches("/local/dev1001/currins/0/usage", 16));
    connection.setInt("/dev1001/imps/0/enable", 0);
    EXPECT_TRUE(reaches("/local/dev1001/currins/0/usage", 0));

    for (const char* pid : {"0", "1"}) {
        connection.setInt(std::string("/dev1001/pids/") + pid + "/outputchannel", 1);
        connection.setInt(std::string("/dev1001/pids/") + pid + "/output", 2);
        connection.setInt(std::string("/dev1001/pids/") + pid + "/mode", 1);
    }
    // Both PIDs set the same flag, so the usage is 4 and not 8.
    EXPECT_TRUE(reaches("/local/oscs/1/oscusage", 4));
    connection.setInt("/dev1001/pids/0/mode", 0);
    // Waiting for the mark to be 4 would prove nothing, as it is 4 already. The test waits until
    // the page has seen the first PID switched off and then reads the mark once.
    ASSERT_TRUE(reaches("/dev1001/pids/0/mode", 0));
    EXPECT_EQ(table.getInt("/local/oscs/1/oscusage"), 4) << "the second PID still drives oscillator 2";
    // Only when the last PID on the oscillator stops does the mark disappear.
    connection.setInt("/dev1001/pids/1/mode", 0);
    EXPECT_TRUE(reaches("/local/oscs/1/oscusage", 0));
}

}  // namespace
}  // namespace kelvor::test
