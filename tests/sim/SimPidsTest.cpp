// The simulator's PID controllers closing a loop through the plant, on a small node tree.
#include "sim/SimPids.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <sstream>
#include <numbers>
#include <stdexcept>
#include <string>
#include <vector>

namespace kelvor {
namespace {

// At a million ticks per second, a turn of 10 ms is 10000 ticks.
constexpr double kClockBase = 1e6;

// One controller with its nodes and a plant, kept together so that a test can change settings
// between runs. The clock and the controller's state carry on from one run to the next, so a run
// can serve to let the loop settle before a measurement.
struct PidLoop {
    explicit PidLoop(const std::string& plant) {
        for (const auto& [relative, value] : std::vector<std::pair<std::string, double>>{
                 {"enable", 1}, {"input", 4}, {"inputchannel", 0}, {"output", 3}, {"outputchannel", 0},
                 {"setpoint", 0}, {"p", 0}, {"i", 0}, {"d", 0}, {"dlimittimeconstant", 0}, {"rate", 100000},
                 {"center", 0}, {"limitlower", -10}, {"limitupper", 10}, {"value", 0}, {"stream/rate", 100000},
                 {"stream/error", 0}}) {
            SimNode node;
            node.path = "/dev1/pids/0/" + relative;
            node.doubleValue = value;
            tree.add(node);
        }
        pids.setPlant(SimPlant::parse(plant));
    }
    void set(const std::string& relative, double value) { tree.find("/dev1/pids/0/" + relative)->doubleValue = value; }
    // Runs the controller in 10 ms turns for `seconds`; returns the streamed errors.
    std::vector<double> run(double seconds) {
        std::vector<double> errors;
        // The error node is given a subscriber before the turns begin, since its stream is what
        // this method collects.
        tree.find("/dev1/pids/0/stream/error")->subscribers = 1;
        const auto emit = [&](SimNode&, const SimFrame& frame) {
            // Value type, then the sample count; the samples (time, value) fill the frame's end.
            std::uint32_t count = 0;
            // The bytes are copied out because the count and the samples need not lie at addresses
            // aligned for their types.
            std::memcpy(&count, frame->data() + frameHeaderSize + 2, sizeof count);
            // A sample takes 16 bytes, 8 of time and 8 of value, so three samples are the last 48
            // bytes of the frame. Counting from the end avoids having to know the length of what
            // stands before them.
            const std::uint8_t* samples = frame->data() + frame->size() - 16 * count;
            for (std::uint32_t k = 0; k < count; ++k) {
                double v = 0.0;
                std::memcpy(&v, samples + 16 * k + 8, sizeof v);
                errors.push_back(v);
            }
        };
        for (double t = 0.0; t < seconds; t += 0.01) {
            now += static_cast<std::uint64_t>(0.01 * kClockBase);
            pids.advance(tree, "/dev1/", now, kClockBase, {}, emit);
        }
        return errors;
    }

    SimNodeTree tree;
    SimPids pids;
    std::uint64_t now = 0;
};

// The mean square distance from the mean, divided by the full count. An empty list gives 0/0,
// which is not a number and fails the comparisons in the tests.
double variance(const std::vector<double>& values) {
    double mean = 0.0;
    for (double v : values) {
        mean += v / static_cast<double>(values.size());
    }
    double sum = 0.0;
    for (double v : values) {
        sum += (v - mean) * (v - mean);
    }
    return sum / static_cast<double>(values.size());
}

TEST(SimPidsTest, IntegralLoopSettlesLikeAFirstOrderLag) {
    // An I controller on a plant of 10 kHz: the loop is close to a first-order lag of time constant 1/i.
    PidLoop loop("0 0 k 1 bw 10000");
    loop.set("i", 1000.0);
    // This is 20 time constants of 1 ms, so the loop is at rest before the setpoint moves.
    loop.run(0.02);
    loop.set("setpoint", 0.5);
    loop.run(0.05);
    // The trace is text: the time between samples, the setpoint before and after the step, then
    // the input values.
    const std::string trace = loop.pids.trace(0);
    std::istringstream in(trace);
    double step = 0.0, from = 0.0, to = 0.0;
    in >> step >> from >> to;
    // The controller's rate of 100000 per second gives a step of 10 µs.
    EXPECT_EQ(step, 1e-5);
    EXPECT_EQ(from, 0.0);
    EXPECT_EQ(to, 0.5);
    std::vector<double> values;
    for (double v; in >> v;) {
        values.push_back(v);
    }
    ASSERT_EQ(values.size(), SimPids::kTraceSamples);
    // At one time constant (1 ms, 100 steps) the input has risen to 63 %.
    EXPECT_NEAR(values[100], 0.5 * (1.0 - std::exp(-1.0)), 0.01);
    EXPECT_NEAR(loop.tree.find("/dev1/pids/0/value")->doubleValue, 0.5, 1e-3);
}

TEST(SimPidsTest, LoopGainSuppressesTheHum) {
    PidLoop loop("0 0 k 1 bw 100 hum 0.1 humfreq 20");
    loop.set("p", 0.01);
    loop.set("i", 1.0);
    // One second holds 20 whole periods of the hum, and gains this low hardly act on it, so the
    // error shows nearly all of it: 0.1² / 2 = 0.005.
    const double weak = variance(loop.run(1.0));
    EXPECT_NEAR(weak, 0.005, 0.0005);  // the hum's own variance, A²/2
    loop.set("p", 5.0);
    loop.set("i", 10000.0);
    // These errors are thrown away, so the change of gains does not count in the variance that
    // follows.
    loop.run(0.2);
    const double strong = variance(loop.run(1.0));
    // A variance 100 times smaller means an amplitude at least ten times smaller.
    EXPECT_LT(strong * 100.0, weak);
}

TEST(SimPidsTest, PlantTextIsChecked) {
    // In order: no text, one number where two are needed, a bandwidth of zero, a name without its
    // value, an unknown name and a negative delay.
    for (const char* text : {"", "0", "0 0 bw 0", "0 0 k", "0 0 colour 3", "0 0 delay -1"}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(SimPlant::parse(text), std::runtime_error);
    }
    // The two leading numbers are the auxiliary output and input; after them come pairs of a name
    // and a value.
    const SimPlant plant = SimPlant::parse("1 2 k 2 bw 50 delay 1e-3 noise 0.1 hum 0.2 humfreq 60");
    EXPECT_EQ(plant.auxOutput, 1);
    EXPECT_EQ(plant.auxInput, 2);
    EXPECT_EQ(plant.gain, 2.0);
    EXPECT_EQ(plant.bandwidth, 50.0);
    EXPECT_EQ(plant.delay, 1e-3);
    EXPECT_EQ(plant.humFrequency, 60.0);
}

}  // namespace
}  // namespace kelvor
