#pragma once

#include "sim/SimNodeTree.hpp"
#include "sim/SimWire.hpp"

#include <complex>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace kelvor {

// A device under test wired from an auxiliary output to an auxiliary input: a first-order low-pass of gain
// K and a bandwidth, behind a transport delay, with optional load disturbances added at its output: white
// noise of the given RMS through a 100 Hz low-pass, and a hum of an amplitude and a frequency. Set from the
// control port.
struct SimPlant {
    std::int64_t auxOutput = 0;
    std::int64_t auxInput = 0;
    double gain = 1.0;
    double bandwidth = 100.0;
    double delay = 0.0;
    double disturbance = 0.0;
    double humAmplitude = 0.0;
    double humFrequency = 50.0;

    // "AUXOUT AUXIN k K bw BW [delay D] [noise N] [hum A] [humfreq F]"; raises std::runtime_error for
    // anything else.
    static SimPlant parse(const std::string& text);
};

// The PID controllers of one instrument. Each enabled controller runs at its rate ("rate", at most
// kMaxRate): it reads its input (selection 0 to 3: X, Y, R, phase of demodulator "inputchannel"; 4:
// auxiliary input "inputchannel"), forms e = setpoint - input, and sets its output to
// center + p·e + i·∫e dt + d·de/dt, the derivative low-passed by "dlimittimeconstant", within
// limitlower..limitupper (selection 2: oscillator "outputchannel"'s frequency; 3: auxiliary output
// "outputchannel"). The error streams on "stream/error" and the output on "stream/value" at "stream/rate"
// while subscribed. An auxiliary
// input wired to a plant reads the plant's output; otherwise an auxiliary input reads 0. After each change
// of the setpoint the controller records its input for kTraceSamples steps (the control port's "pidtrace").
// Runs on the simulator's I/O thread.
class SimPids {
public:
    using EventSink = std::function<void(SimNode&, const SimFrame&)>;
    static constexpr double kMaxRate = 1e6;
    static constexpr std::size_t kTraceSamples = 4000;

    // Advances every controller to `now` (device ticks); returns the nodes it changed.
    std::vector<SimNode*> advance(SimNodeTree& tree, const std::string& root, std::uint64_t now, double clockBase,
                                  const std::vector<std::complex<double>>& demods, const EventSink& emit);

    void setPlant(std::optional<SimPlant> plant);
    // "DT FROM TO v0 v1 ...": the step spacing, the setpoints before and after the last change and the input
    // recorded since.
    std::string trace(std::size_t index) const;

private:
    struct Controller {
        bool running = false;
        std::uint64_t lastTick = 0;
        double setpoint = 0.0;
        double integral = 0.0;
        double lastError = 0.0;
        double derivative = 0.0;
        double streamPhase = 0.0;
        double traceFrom = 0.0;
        double traceStep = 0.0;
        std::vector<double> trace;
    };
    struct Settings {
        std::int64_t input = 0;
        std::int64_t inputChannel = 0;
        std::int64_t output = 0;
        std::int64_t outputChannel = 0;
        double setpoint = 0.0;
        double p = 0.0;
        double i = 0.0;
        double d = 0.0;
        double dLimit = 0.0;
        double rate = 0.0;
        double center = 0.0;
        double lower = 0.0;
        double upper = 0.0;
        double streamRate = 0.0;
    };
    // The plant's step factors for one step length, worked out once a turn.
    struct PlantStep {
        double dt = 0.0;
        std::size_t delaySteps = 0;
        double lag = 0.0;
        double disturbanceLag = 0.0;
        std::complex<double> humTurn{1.0, 0.0};
    };
    static Settings readSettings(SimNodeTree& tree, const std::string& base);
    PlantStep plantStepFor(double dt) const;
    double plantStep(double drive, const PlantStep& step);
    double inputOf(const Settings& settings, const std::vector<std::complex<double>>& demods) const;

    std::vector<Controller> controllers_;
    std::optional<SimPlant> plant_;
    double plantState_ = 0.0;
    double disturbanceState_ = 0.0;
    double plantOutput_ = 0.0;
    std::complex<double> humPhasor_{0.0, -1.0};
    std::deque<double> plantDelay_;
    std::mt19937_64 random_{20261215};
    std::normal_distribution<double> normal_;
};

}  // namespace kelvor
