/*
 * Simulates phase-locked loops sample by sample. Each turn, advance reads a loop's settings from
 * the node tree, runs as many loop samples as fit in the time since its last turn, then writes the
 * resulting frequency to the oscillator's node and the lock state to the status word. The filter,
 * delay line, integral and phase live in loops_ and carry over between turns. oscillatorTrace
 * hands out what the latest advance recorded, so it is read after that call.
 */
#include "sim/SimPll.hpp"

#include <algorithm>
#include <cmath>

#include "control/DemodulatorFactor.hpp"
#include "control/PllAdvisorSettings.hpp"
#include "control/PllLoopModel.hpp"

namespace kelvor {

namespace {

constexpr double kDefaultResonance = 100e3;
constexpr double kLockWindowDegrees = 1.0;
constexpr double kLockHold = 0.1;  // s
constexpr std::int64_t kFirstLockBit = 20;
// A loop that fell behind by more than this catches up only this far.
constexpr double kLongestCatchUp = 0.2;  // s

// The fallback stands in only for a missing node; a node that holds 0 yields 0.
double readNumber(SimNodeTree& tree, const std::string& path, double fallback) {
    const SimNode* node = tree.find(path);
    return node != nullptr ? node->asDouble() : fallback;
}

// Maps any angle into -180 up to but not including 180: 190 gives floor(370 / 360) = 1 and so
// -170, and 180 itself becomes -180.
double wrapDegrees(double degrees) {
    return degrees - 360.0 * std::floor((degrees + 180.0) / 360.0);
}

}  // namespace

SimPlls::Settings SimPlls::readSettings(SimNodeTree& tree, const std::string& base, double f0) const {
    Settings settings;
    const auto order = static_cast<std::int64_t>(readNumber(tree, base + "order", 1.0));
    settings.order = control::isDemodulatorOrder(order) ? static_cast<std::size_t>(order) : 1;
    settings.fs = control::rateOf(control::rateExponentFor(readNumber(tree, base + "rate", 0.0)));
    // The floor keeps the division in the next line finite for a time constant of 0; the
    // exponential then comes out as 0 and each stage passes its input straight through.
    const double timeConstant = std::max(readNumber(tree, base + "timeconstant", 1e-4), 1e-15);
    settings.filter = std::exp(-1.0 / (timeConstant * settings.fs));
    // 25 periods of the base rate, rounded up to whole loop samples, plus 2: 27 samples at the
    // base rate, ceil(6.25) + 2 = 9 at a quarter of it.
    settings.delay = static_cast<std::size_t>(std::ceil(25.0 * settings.fs / control::kPllBaseRate)) + 2;
    settings.setpoint = readNumber(tree, base + "setpoint", 0.0);
    settings.p = readNumber(tree, base + "p", 0.0);
    settings.i = readNumber(tree, base + "i", 0.0);
    // A KX2's loop names its centre "freqcenter".
    settings.center = readNumber(tree, base + "center", readNumber(tree, base + "freqcenter", f0));
    settings.upper = readNumber(tree, base + "limitupper", 1e6);
    // std::clamp in step requires lower <= upper, so crossed limits collapse onto the upper one.
    settings.lower = std::min(readNumber(tree, base + "limitlower", -1e6), settings.upper);
    settings.f0 = f0;
    settings.phaseSign = phaseSign_;
    return settings;
}

double SimPlls::step(Loop& loop, const Settings& settings) {
    // Stages added by a first turn or a raised order start at the present phase, which spares the
    // filter a transient from zero; existing stages keep their values.
    loop.stages.resize(settings.order, loop.phase);
    double filtered = loop.phase;
    for (double& stage : loop.stages) {
        stage = settings.filter * stage + (1.0 - settings.filter) * filtered;
        filtered = stage;
    }
    loop.delayed.push_back(filtered);
    // The front is the oldest value kept. While the line fills, it stays the first sample pushed;
    // when a rate change shortens the delay, the loop drops several values at once.
    while (loop.delayed.size() > settings.delay) {
        loop.delayed.pop_front();
    }
    const double error = settings.setpoint - loop.delayed.front();
    loop.integral += settings.i / settings.fs * error;
    const double frequency =
        settings.center + std::clamp(settings.p * error + loop.integral, settings.lower, settings.upper);
    // One sample's phase drift: 1000 Hz above resonance at fs = 14062500 moves the phase by 360 *
    // 1000 / 14062500 = 0.0256 degrees, downwards when phaseSign is -1.
    loop.phase = wrapDegrees(loop.phase + settings.phaseSign * 360.0 * (frequency - settings.f0) / settings.fs);
    loop.lockedFor = std::abs(error) < kLockWindowDegrees ? loop.lockedFor + 1.0 / settings.fs : 0.0;
    return frequency;
}

std::vector<SimNode*> SimPlls::advance(SimNodeTree& tree, const std::string& root, std::uint64_t now,
                                       double clockBase) {
    std::vector<SimNode*> changed;
    SimNode* flags = tree.find(root + "status/flags/binary");
    const double f0 = readNumber(tree, root + "sim/resonator/frequency", kDefaultResonance);
    for (std::size_t n = 0;; ++n) {
        const std::string base = root + "plls/" + std::to_string(n) + "/";
        const SimNode* enable = tree.find(base + "enable");
        if (enable == nullptr) {
            break;
        }
        if (loops_.size() <= n) {
            loops_.resize(n + 1);
        }
        Loop& loop = loops_[n];
        const auto osc = static_cast<std::int64_t>(readNumber(tree, base + "oscselect", 0.0));
        SimNode* freq = tree.find(root + "oscs/" + std::to_string(osc) + "/freq");
        if (enable->asDouble() == 0.0 || freq == nullptr) {
            // Clearing the whole loop makes a later enable start afresh, hides the loop from
            // oscillatorTrace and zeroes lockedFor, so the lock bit goes out below.
            loop = Loop{};
        } else {
            // A loop's first turn only marks its start: elapsed is 0, no sample runs and the
            // frequency stays put.
            if (!loop.running) {
                loop.running = true;
                loop.lastTick = now;
            }
            const Settings settings = readSettings(tree, base, f0);
            const double fs = settings.fs;
            const double elapsed = std::min(static_cast<double>(now - loop.lastTick) / clockBase, kLongestCatchUp);
            const auto steps = static_cast<std::uint64_t>(elapsed * fs);
            double frequency = freq->doubleValue;
            loop.oscillator = static_cast<std::size_t>(osc);
            loop.trace.before = frequency;
            loop.trace.spacing = clockBase / fs;
            loop.trace.values.resize(steps);
            for (std::uint64_t k = 0; k < steps; ++k) {
                frequency = step(loop, settings);
                loop.trace.values[k] = frequency;
            }
            // Time too short for a whole sample is carried over: 10.4 periods run 10 steps and
            // leave lastTick 0.4 periods before now. Time cut off by kLongestCatchUp is not made
            // up later.
            loop.lastTick = now - static_cast<std::uint64_t>((elapsed - static_cast<double>(steps) / fs) * clockBase);
            // The newest loop sample falls on the loop's last tick, the others a loop period apart before it.
            loop.trace.first = static_cast<double>(loop.lastTick) -
                               static_cast<double>(steps > 0 ? steps - 1 : 0) * loop.trace.spacing;
            if (steps > 0 && frequency != freq->doubleValue) {
                freq->doubleValue = frequency;
                freq->timestamp = now;
                changed.push_back(freq);
            }
        }
        if (flags != nullptr) {
            const std::int64_t bit = std::int64_t{1} << (kFirstLockBit + static_cast<std::int64_t>(n));
            const std::int64_t word = loop.lockedFor >= kLockHold ? (flags->integerValue | bit)
                                                                  : (flags->integerValue & ~bit);
            if (word != flags->integerValue) {
                flags->integerValue = word;
                flags->timestamp = now;
                changed.push_back(flags);
            }
        }
    }
    return changed;
}

// When several running loops drive one oscillator, the lowest-numbered wins. The pointer leads
// into loops_, so a later advance overwrites the trace or, if the vector grows, invalidates the
// pointer.
const SimFrequencyTrace* SimPlls::oscillatorTrace(std::size_t oscillator) const {
    const auto driving = std::find_if(loops_.begin(), loops_.end(), [&](const Loop& loop) {
        return loop.running && loop.oscillator == oscillator;
    });
    return driving != loops_.end() ? &driving->trace : nullptr;
}

}  // namespace kelvor
