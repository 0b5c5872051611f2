#pragma once

#include "sim/SimFrequencyTrace.hpp"
#include "sim/SimNodeTree.hpp"

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace kelvor {

// The phase-locked loops of one instrument. Each enabled loop runs at its rate (14062500 / 2^n Hz, the rate
// node snapped as the instrument does): the phase of the resonator's oscillation at its resonance
// ("sim/resonator/frequency") against the loop's oscillator accumulates 360·(f0 - f)/fs degrees a sample
// (360·(f - f0)/fs on a KX2, whose loop measures the phase the other way round: its PLL advisor models the
// plant +360 where the other families' model -360),
// passes the loop's demodulator filter ("order" stages of "timeconstant") and the transport delay of
// ceil(25 / 2^n) + 2 samples; the PI controller sets the oscillator's frequency to
// center + p·e + (i/fs)·Σe within the limits, e = setpoint - phase (a KX2's centre is "freqcenter", its limits
// ±1 MHz). The status word's bit 20 + n lights
// while |e| stayed below 1 degree for 100 ms. Each advance keeps the frequency of every loop sample for the
// demodulators that sample the oscillator. Runs on the simulator's I/O thread.
class SimPlls {
public:
    // The plant gain's sign: +1 for a KX2's loops, -1 for the other families'.
    explicit SimPlls(double phaseSign) : phaseSign_(phaseSign) {}

    // Advances every loop to `now` (device ticks); returns the nodes it changed.
    std::vector<SimNode*> advance(SimNodeTree& tree, const std::string& root, std::uint64_t now, double clockBase);
    // The frequencies the oscillator went through in the last advance; none when no loop drives it.
    const SimFrequencyTrace* oscillatorTrace(std::size_t oscillator) const;

private:
    struct Loop {
        bool running = false;
        std::uint64_t lastTick = 0;
        double phase = 0.0;
        double integral = 0.0;
        std::vector<double> stages;
        std::deque<double> delayed;
        double lockedFor = 0.0;
        std::size_t oscillator = 0;
        SimFrequencyTrace trace;
    };
    // A loop's settings, read once a turn.
    struct Settings {
        std::size_t order = 1;
        double fs = 0.0;
        double filter = 0.0;
        std::size_t delay = 0;
        double setpoint = 0.0;
        double p = 0.0;
        double i = 0.0;
        double center = 0.0;
        double lower = 0.0;
        double upper = 0.0;
        double f0 = 0.0;
        double phaseSign = -1.0;
    };
    Settings readSettings(SimNodeTree& tree, const std::string& base, double f0) const;
    // One sample of the loop; returns the oscillator's frequency.
    static double step(Loop& loop, const Settings& settings);

    double phaseSign_;
    std::vector<Loop> loops_;
};

}  // namespace kelvor
