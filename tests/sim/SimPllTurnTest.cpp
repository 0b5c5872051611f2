// The simulated phase-locked loops as the instrument's turns run them: what a loop changed goes out with
// every turn, and the demodulator samples carry the loop's frequency sample by sample, so that a frequency
// step settles as the advisor's closed loop predicts.
#include "client/LittleEndian.hpp"
#include "control/DemodulatorFactor.hpp"
#include "control/PllGainSearch.hpp"
#include "control/PllLoopModel.hpp"
#include "sim/DeviceFile.hpp"
#include "sim/SimulatedInstrument.hpp"
#include "support/CheckoutPaths.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <filesystem>
#include <optional>

namespace kelvor {
namespace {

constexpr double kTurn = 0.01;  // s, the data server's stream turn
constexpr double kResonance = 100000.0;
constexpr double kStep = 50.0;  // Hz
// Settled: within 2 % of the step (1 Hz, the lock band of the PLL tab's test).
constexpr double kSettledBand = 0.02;

// A JXR with the PID option whose PLL 0 runs with what the advisor finds for a 100 Hz loop of order 4.
struct PllInstrument {
    SimNodeTree tree;
    SimulatedInstrument instrument{
        {"dev1234", "JXRLI", {"PID"}},
        readDeviceFile(test::sourceDir() / "sim/devices" / "JXR.txt", {"dev1234", "JXRLI", {"PID"}}),
        tree,
        std::chrono::steady_clock::now(),
        1};
    control::PllAdvisorSettings advised;
    std::uint64_t now = seconds(1000.0);

    PllInstrument() {
        advised.order = 4;
        advised.targetBandwidth = 100.0;
        control::searchGains(advised);
        set("plls/0/center", kResonance - 20.0);
        set("plls/0/rate", advised.rate);
        set("plls/0/order", static_cast<double>(advised.order));
        set("plls/0/timeconstant", control::convertTcBw3dB(advised.order, advised.demodBandwidth));
        set("plls/0/p", control::userP(advised.kp));
        set("plls/0/i", control::userI(advised.ki));
        set("plls/0/enable", 1);
    }
    void set(const std::string& relative, double value) {
        SimNode* found = node(relative);
        found->doubleValue = value;
        found->integerValue = static_cast<std::int64_t>(value);
    }
    SimNode* node(const std::string& relative) { return tree.find("/dev1234/" + relative); }
    std::uint64_t seconds(double time) const {
        return static_cast<std::uint64_t>(time * instrument.clockBase());
    }
    // Stream turns for the time; the changed nodes and the streamed frames of all of them.
    std::vector<SimNode*> run(double time, std::vector<SimFrame>* frames = nullptr) {
        std::vector<SimNode*> changed;
        for (double t = 0.0; t < time; t += kTurn) {
            now += seconds(kTurn);
            for (SimNode* node : instrument.streamTurn(now, [&](SimNode&, const SimFrame& frame) {
                     if (frames != nullptr) {
                         frames->push_back(frame);
                     }
                 })) {
                changed.push_back(node);
            }
            for (SimNode* node : instrument.statusTurn(now)) {
                changed.push_back(node);
            }
        }
        return changed;
    }
};

bool contains(const std::vector<SimNode*>& changed, const SimNode* node) {
    return std::find(changed.begin(), changed.end(), node) != changed.end();
}

// (seconds, frequency) of the demodulator samples in the frames.
std::vector<std::pair<double, double>> sampleFrequencies(const std::vector<SimFrame>& frames, double ticksPerSecond) {
    std::vector<std::pair<double, double>> samples;
    for (const SimFrame& frame : frames) {
        const std::uint8_t* value = frame->data() + 12;
        const auto count = readLittleEndian<std::uint32_t>(value + 2);
        const std::uint8_t* first = value + 8 + readLittleEndian<std::uint16_t>(value + 6);
        for (std::uint32_t i = 0; i < count; ++i) {
            const auto sample = readLittleEndian<QODemodSample>(first + i * sizeof(QODemodSample));
            samples.emplace_back(static_cast<double>(sample.timeStamp) / ticksPerSecond, sample.frequency);
        }
    }
    return samples;
}

// The samples from the first that passed 10 % of the step to the last outside the settled band.
struct Settling {
    std::size_t begun = 0;
    std::size_t last = 0;
    double time(const std::vector<std::pair<double, double>>& response) const {
        return response[last].first - response[begun].first;
    }
};

// None when the response never passed 10 % of the step.
std::optional<Settling> settlingOf(const std::vector<std::pair<double, double>>& response, double start,
                                   double step) {
    const auto begun = std::find_if(response.begin(), response.end(), [&](const auto& point) {
        return (point.second - start) / step > 0.1;
    });
    if (begun == response.end()) {
        return std::nullopt;
    }
    Settling settling;
    settling.begun = static_cast<std::size_t>(begun - response.begin());
    settling.last = settling.begun;
    for (std::size_t k = settling.begun; k < response.size(); ++k) {
        if (std::abs(response[k].second - start - step) > kSettledBand * std::abs(step)) {
            settling.last = k;
        }
    }
    return settling;
}

// One block's difference equation, sample by sample.
class BlockFilter {
public:
    explicit BlockFilter(const control::DiscreteTransferFn& tf)
        : tf_(tf), inputs_(tf.numerator.size(), 0.0), outputs_(tf.denominator.size(), 0.0) {}
    double step(double x) {
        std::rotate(inputs_.rbegin(), inputs_.rbegin() + 1, inputs_.rend());
        inputs_[0] = x;
        double y = 0.0;
        for (std::size_t k = 0; k < inputs_.size(); ++k) {
            y += tf_.numerator[k] * inputs_[k];
        }
        for (std::size_t k = 1; k < outputs_.size(); ++k) {
            y -= tf_.denominator[k] * outputs_[k - 1];
        }
        y /= tf_.denominator[0];
        std::rotate(outputs_.rbegin(), outputs_.rbegin() + 1, outputs_.rend());
        outputs_[0] = y;
        return y;
    }

private:
    const control::DiscreteTransferFn& tf_;
    std::vector<double> inputs_;
    std::vector<double> outputs_;
};

// The closed loop's response to a unit step, sample by sample for the time: run block by block, since the
// expanded closed-loop polynomial drifts from cancellation near z = 1.
std::vector<std::pair<double, double>> stepResponse(const control::PllLoopModel& model, std::uint64_t order,
                                                    double time) {
    BlockFilter oscillator(model.nco);
    std::vector<BlockFilter> after(order, BlockFilter(model.demodStage));
    after.emplace_back(model.controller);
    // The transport delay: the oscillator's outputs of its length before.
    std::deque<double> delayed(model.delay.numerator.size() - 1, 0.0);
    const double period = 1.0 / model.sampleRate;
    std::vector<std::pair<double, double>> response;
    for (double t = 0.0; t < time; t += period) {
        double y = delayed.front();
        delayed.pop_front();
        for (BlockFilter& block : after) {
            y = block.step(y);
        }
        response.emplace_back(t, y);
        delayed.push_back(oscillator.step(1.0 - y));
    }
    return response;
}

// Every turn runs the loop: the oscillator it moves, and the lock bit once it lights, must be among the
// changes a subscriber is told.
TEST(SimPllTurnTest, TheTurnsReportWhatTheLoopChanged) {
    PllInstrument pll;
    pll.run(kTurn);
    const std::vector<SimNode*> changed = pll.run(2.0);
    EXPECT_TRUE(contains(changed, pll.node("oscs/0/freq")));
    EXPECT_TRUE(contains(changed, pll.node("status/flags/binary")));
    EXPECT_NE(pll.node("status/flags/binary")->integerValue & (std::int64_t{1} << 20), 0);
    EXPECT_NEAR(pll.node("oscs/0/freq")->doubleValue, kResonance, 1.0);
}

// The step of the resonance is followed in every demodulator sample, far finer than the turns, and settles
// in the time the advisor's closed-loop step response takes, within 30 %.
TEST(SimPllTurnTest, AFrequencyStepSettlesAsTheAdvisorsClosedLoopPredicts) {
    PllInstrument pll;
    pll.set("demods/0/enable", 1);
    pll.set("demods/0/rate", 20000.0);
    pll.node("demods/0/sample")->subscribers = 1;
    pll.run(1.0);
    ASSERT_NEAR(pll.node("oscs/0/freq")->doubleValue, kResonance, 1.0);

    pll.set("sim/resonator/frequency", kResonance + kStep);
    std::vector<SimFrame> frames;
    pll.run(0.3, &frames);
    const auto samples = sampleFrequencies(frames, pll.instrument.clockBase());
    ASSERT_GT(samples.size(), 1000U);
    const std::optional<Settling> measured = settlingOf(samples, kResonance, kStep);
    ASSERT_TRUE(measured.has_value());

    const control::PllLoopModel model = control::buildLoopModel(pll.advised.kp, pll.advised.ki, pll.advised.kd,
                                                                 static_cast<std::uint64_t>(pll.advised.order),
                                                                 pll.advised.demodBandwidth,
                                                                 pll.advised.rateExponent);
    const auto response = stepResponse(model, static_cast<std::uint64_t>(pll.advised.order), 0.3);
    const std::optional<Settling> predicted = settlingOf(response, 0.0, 1.0);
    ASSERT_TRUE(predicted.has_value());
    const double measuredTime = measured->time(samples);
    const double predictedTime = predicted->time(response);
    EXPECT_NEAR(measuredTime / predictedTime, 1.0, 0.3)
        << measuredTime << " s measured, " << predictedTime << " s predicted";

    // Per sample, not per turn: while it settles the frequency moves from each sample to the next.
    std::size_t moves = 0;
    for (std::size_t k = measured->begun + 1; k <= measured->last; ++k) {
        moves += samples[k].second != samples[k - 1].second ? 1 : 0;
    }
    EXPECT_GT(moves, (measured->last - measured->begun) / 2);
    // The newest sample carries the oscillator's frequency of the loop's newest sample.
    EXPECT_NEAR(samples.back().second, pll.node("oscs/0/freq")->doubleValue, 1e-3);
}

// A KX2 with the option PLL, its nodes set directly and its stream turns run one after the other.
struct Kx2Pll {
    SimDeviceIdentity identity{"dev1234", "KX2LI", {"PLL"}};
    SimNodeTree tree;
    SimulatedInstrument instrument{identity,
                                   readDeviceFile(test::sourceDir() / "sim/devices" / "KX2.txt", identity),
                                   tree, std::chrono::steady_clock::now(), 1};
    std::uint64_t now = static_cast<std::uint64_t>(1000.0 * instrument.clockBase());

    SimNode* node(const std::string& relative) { return tree.find("/dev1234/" + relative); }
    void set(const std::string& relative, double value) {
        SimNode* found = node(relative);
        ASSERT_NE(found, nullptr) << relative;
        found->doubleValue = value;
        found->integerValue = static_cast<std::int64_t>(value);
    }
    void run(double time) {
        for (double t = 0.0; t < time; t += kTurn) {
            instrument.streamTurn(now, [](SimNode&, const SimFrame&) {});
            now += static_cast<std::uint64_t>(kTurn * instrument.clockBase());
        }
    }
};

// A KX2 with the option PLL names its loop's centre "freqcenter": a loop without gains holds its oscillator
// there, and has no range of its own to clip a centre far from the resonance.
TEST(SimPllTurnTest, AKx2LoopRunsAroundItsFrequencyCentre) {
    Kx2Pll pll;
    pll.set("plls/0/p", 0.0);
    pll.set("plls/0/i", 0.0);
    pll.set("plls/0/freqcenter", kResonance + 250000.0);
    pll.set("plls/0/enable", 1.0);
    pll.run(2 * kTurn);
    EXPECT_EQ(pll.node("oscs/0/freq")->doubleValue, kResonance + 250000.0);
}

// A KX2's loop measures the phase the other way round than the other families' (its advisor models the
// plant +360): the PID advisor's gains for it, P +14 and I +309.6, lock it to a resonance moved by 20 Hz,
// where they once ran the oscillator away.
TEST(SimPllTurnTest, AKx2LoopWithTheAdvisorsGainsFollowsAMovedResonance) {
    Kx2Pll pll;
    pll.set("plls/0/p", 14.0);
    pll.set("plls/0/i", 309.6);
    pll.set("plls/0/order", 1);
    pll.set("plls/0/timeconstant", control::convertTcBw3dB(1, 5000.0));
    pll.set("plls/0/freqcenter", kResonance);
    pll.set("plls/0/enable", 1);
    pll.set("sim/resonator/frequency", kResonance + 20.0);
    pll.run(0.5);
    double farthest = 0.0;
    for (int turn = 0; turn < 50; ++turn) {
        pll.run(kTurn);
        farthest = std::max(farthest, std::abs(pll.node("oscs/0/freq")->doubleValue - kResonance - 20.0));
    }
    EXPECT_LT(farthest, 1.0) << "the oscillator ends at " << pll.node("oscs/0/freq")->doubleValue << " Hz";
}

}  // namespace
}  // namespace kelvor
