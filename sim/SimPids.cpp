/*
 * Runs the simulated PID controllers, and the plant they may drive, in fixed steps up to the
 * present clock tick. Each call of advance reads the settings afresh from the node tree, works out
 * how many whole steps have passed, runs them, then writes the readings back and emits the stream
 * samples. The loop closes through the plant: plantStep takes a controller's output and stores the
 * plant's response, which inputOf hands back in the next step. Controller and plant state last
 * between calls, and the controllers share the one plant.
 */
#include "sim/SimPids.hpp"

#include "client/QOEvent.hpp"
#include "client/QOSamples.hpp"
#include "sim/DemodSignals.hpp"
#include "sim/SimValueEncoding.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <sstream>
#include <stdexcept>

namespace kelvor {

namespace {

// Values of the "input" setting: anything up to kLastDemodSelection picks a demodulator signal,
// kAuxInputSelection the plant's output.
constexpr std::int64_t kAuxInputSelection = 4;
constexpr std::int64_t kLastDemodSelection = 3;
// Values of the "output" setting, a numbering separate from that of the inputs.
constexpr std::int64_t kOscillatorOutput = 2;
constexpr std::int64_t kAuxOutput = 3;
constexpr double kDisturbanceCorner = 100.0;  // Hz
constexpr double kMeasurementNoise = 1e-4;   // V RMS at the auxiliary input
// A controller that fell behind by more than this catches up only this far.
constexpr double kPidCatchUp = 0.2;  // s
constexpr std::size_t kMaxSamplesPerEvent = 8192;

// The fallback stands in for a missing node only; a node that holds 0 gives 0.
double pidSetting(SimNodeTree& tree, const std::string& path, double fallback) {
    const SimNode* node = tree.find(path);
    return node != nullptr ? node->asDouble() : fallback;
}

// Answers whether the reading changed, which decides if the caller reports the node. An equal
// value keeps its old timestamp.
bool writePidReading(SimNode* node, double value, std::uint64_t now) {
    if (node == nullptr || node->doubleValue == value) {
        return false;
    }
    node->doubleValue = value;
    node->timestamp = now;
    return true;
}

void streamSamples(SimNode* node, const std::vector<QODoubleDataTS>& samples, const SimPids::EventSink& emit) {
    if (node == nullptr || node->subscribers == 0) {
        return;
    }
    // Splits a long run over several events: 10000 samples go out as 8192 and 1808.
    for (std::size_t first = 0; first < samples.size(); first += kMaxSamplesPerEvent) {
        const auto count = std::min(kMaxSamplesPerEvent, samples.size() - first);
        emit(*node, encodeSamples(0, QO_VALUE_TYPE_DOUBLE_TS, node->path, samples.data() + first,
                                  static_cast<std::uint32_t>(count), sizeof(QODoubleDataTS)));
    }
}

}  // namespace

// Two channel numbers come first, then pairs of key and number in any order, as in "0 1 k 2 bw
// 50". Keys left out keep their defaults, and a repeated key takes its last value.
SimPlant SimPlant::parse(const std::string& text) {
    std::istringstream in(text);
    SimPlant plant;
    if (!(in >> plant.auxOutput >> plant.auxInput)) {
        throw std::runtime_error("plant needs AUXOUT AUXIN");
    }
    for (std::string key; in >> key;) {
        double value = 0.0;
        if (!(in >> value)) {
            throw std::runtime_error("plant " + key + " needs a number");
        }
        if (key == "k") {
            plant.gain = value;
        } else if (key == "bw") {
            plant.bandwidth = value;
        } else if (key == "delay") {
            plant.delay = value;
        } else if (key == "noise") {
            plant.disturbance = value;
        } else if (key == "hum") {
            plant.humAmplitude = value;
        } else if (key == "humfreq") {
            plant.humFrequency = value;
        } else {
            throw std::runtime_error("plant has no " + key);
        }
    }
    // With a bandwidth of 0 the lag factor would be 1 and the plant would never move. A negative
    // delay would turn into a huge step count when cast to an unsigned type.
    if (!(plant.bandwidth > 0.0) || plant.delay < 0.0 || plant.disturbance < 0.0) {
        throw std::runtime_error("plant needs a positive bandwidth and no negative delay or noise");
    }
    return plant;
}

// Starts the new plant from rest, so nothing of the former one's response or delayed drives
// carries over. An empty optional removes the plant.
void SimPids::setPlant(std::optional<SimPlant> plant) {
    plant_ = std::move(plant);
    plantState_ = 0.0;
    disturbanceState_ = 0.0;
    plantOutput_ = 0.0;
    // Starting at -j makes the hum a cosine: plantStep subtracts the imaginary part, so at phase
    // zero it stands at its positive peak.
    humPhasor_ = {0.0, -1.0};
    plantDelay_.clear();
}

std::string SimPids::trace(std::size_t index) const {
    if (index >= controllers_.size()) {
        throw std::runtime_error("no PID " + std::to_string(index) + " has run");
    }
    const Controller& c = controllers_[index];
    std::ostringstream text;
    text.precision(12);
    // One line of text: the step in seconds, the setpoint before and after the change, then the
    // recorded inputs.
    text << c.traceStep << ' ' << c.traceFrom << ' ' << c.setpoint;
    for (double v : c.trace) {
        text << ' ' << v;
    }
    return text.str();
}

SimPids::Settings SimPids::readSettings(SimNodeTree& tree, const std::string& base) {
    Settings s;
    s.input = static_cast<std::int64_t>(pidSetting(tree, base + "input", 0.0));
    s.inputChannel = static_cast<std::int64_t>(pidSetting(tree, base + "inputchannel", 0.0));
    s.output = static_cast<std::int64_t>(pidSetting(tree, base + "output", 0.0));
    s.outputChannel = static_cast<std::int64_t>(pidSetting(tree, base + "outputchannel", 0.0));
    s.setpoint = pidSetting(tree, base + "setpoint", 0.0);
    s.p = pidSetting(tree, base + "p", 0.0);
    s.i = pidSetting(tree, base + "i", 0.0);
    s.d = pidSetting(tree, base + "d", 0.0);
    s.dLimit = std::max(pidSetting(tree, base + "dlimittimeconstant", 0.0), 0.0);
    // The bounds keep 1/rate finite and limit how many steps one call can run.
    s.rate = std::clamp(pidSetting(tree, base + "rate", 1e5), 1.0, kMaxRate);
    s.center = pidSetting(tree, base + "center", 0.0);
    s.upper = pidSetting(tree, base + "limitupper", 10.0);
    // std::clamp requires the lower limit not to exceed the upper one, so a crossed pair collapses
    // onto the upper limit.
    s.lower = std::min(pidSetting(tree, base + "limitlower", -10.0), s.upper);
    s.streamRate = std::max(pidSetting(tree, base + "stream/rate", 1000.0), 0.0);
    return s;
}

SimPids::PlantStep SimPids::plantStepFor(double dt) const {
    PlantStep step;
    if (!plant_) {
        return step;
    }
    step.dt = dt;
    // The delay is rounded to whole steps: 1 ms at steps of 10 µs is 100.
    step.delaySteps = static_cast<std::size_t>(std::lround(plant_->delay / dt));
    // Exact discretisation of the first-order lags for a drive held over the step.
    step.lag = std::exp(-2.0 * std::numbers::pi * plant_->bandwidth * dt);
    step.disturbanceLag = std::exp(-2.0 * std::numbers::pi * kDisturbanceCorner * dt);
    // A rotation by one step's phase, so the step loop multiplies instead of computing a sine.
    step.humTurn = std::polar(1.0, 2.0 * std::numbers::pi * plant_->humFrequency * dt);
    return step;
}

// Needs a plant to be set; advance makes sure of that before calling.
double SimPids::plantStep(double drive, const PlantStep& step) {
    const SimPlant& plant = *plant_;
    // The delay line holds one drive per step.
    plantDelay_.push_back(drive);
    // Keeps delaySteps + 1 drives, so the front is the one from delaySteps steps ago, or the
    // newest when there is no delay. Until the line has filled, the front is the first drive
    // pushed. It is a loop because a lower controller rate shortens the line by several entries at
    // once.
    while (plantDelay_.size() > step.delaySteps + 1) {
        plantDelay_.pop_front();
    }
    plantState_ = step.lag * plantState_ + (1.0 - step.lag) * plant.gain * plantDelay_.front();
    if (plant.disturbance > 0.0) {
        // White noise through the corner, scaled to the asked RMS.
        disturbanceState_ = step.disturbanceLag * disturbanceState_ +
                            std::sqrt(1.0 - step.disturbanceLag * step.disturbanceLag) * plant.disturbance *
                                normal_(random_);
    }
    humPhasor_ *= step.humTurn;
    plantOutput_ = plantState_ + disturbanceState_ - plant.humAmplitude * humPhasor_.imag();
    return plantOutput_;
}

double SimPids::inputOf(const Settings& settings, const std::vector<std::complex<double>>& demods) const {
    if (settings.input <= kLastDemodSelection) {
        return demodSignal(demods, settings.inputChannel, settings.input);
    }
    // An auxiliary input that the plant does not feed reads 0.
    if (settings.input == kAuxInputSelection && plant_ && plant_->auxInput == settings.inputChannel) {
        return plantOutput_;
    }
    return 0.0;
}

// `now` and the stored ticks count device clock ticks, `clockBase` of them per second, and `root`
// must end with '/'. The result holds nodes whose reading changed; two controllers on one output
// can enter the same node twice.
std::vector<SimNode*> SimPids::advance(SimNodeTree& tree, const std::string& root, std::uint64_t now,
                                       double clockBase, const std::vector<std::complex<double>>& demods,
                                       const EventSink& emit) {
    std::vector<SimNode*> changed;
    // Controllers are numbered without gaps: the first index that has no enable node ends the
    // search.
    for (std::size_t index = 0;; ++index) {
        const std::string base = root + "pids/" + std::to_string(index) + "/";
        SimNode* enable = tree.find(base + "enable");
        if (enable == nullptr) {
            break;
        }
        // Grown before the reference below is taken, since a resize may move the elements.
        if (controllers_.size() <= index) {
            controllers_.resize(index + 1);
        }
        Controller& c = controllers_[index];
        if (enable->asDouble() == 0.0) {
            c.running = false;
            continue;
        }
        const Settings s = readSettings(tree, base);
        // The first call after enabling clears the integral and the trace and notes the time.
        // Steps begin with the next call, so time spent disabled is not caught up.
        if (!c.running) {
            c = Controller{};
            c.running = true;
            c.lastTick = now;
            c.setpoint = s.setpoint;
            continue;
        }
        // A changed setpoint starts a new trace, which the step loop fills with inputs up to
        // kTraceSamples.
        if (s.setpoint != c.setpoint) {
            c.traceFrom = c.setpoint;
            c.setpoint = s.setpoint;
            c.traceStep = 1.0 / s.rate;
            c.trace.clear();
        }
        const double dt = 1.0 / s.rate;
        const double elapsed = std::min(static_cast<double>(now - c.lastTick) / clockBase, kPidCatchUp);
        const auto steps = static_cast<std::uint64_t>(elapsed * s.rate);
        // Moves on by the steps run, not to `now`, so a remainder counts next time. At a rate of
        // 1000 and a clock base of 1000000, 2500 ticks give 2 steps and leave 500 ticks over.
        c.lastTick += static_cast<std::uint64_t>(static_cast<double>(steps) * dt * clockBase);
        // A controller 1 s behind runs 0.2 s of steps and drops the other 0.8 s. One 0.3 s behind
        // keeps its last 0.1 s for the next call.
        if (now - c.lastTick > static_cast<std::uint64_t>(kPidCatchUp * clockBase)) {
            c.lastTick = now;
        }
        SimNode* errorNode = tree.find(base + "stream/error");
        SimNode* valueNode = tree.find(base + "stream/value");
        const auto subscribed = [](const SimNode* node) { return node != nullptr && node->subscribers > 0; };
        const bool streaming = (subscribed(errorNode) || subscribed(valueNode)) && s.streamRate > 0.0;
        std::vector<QODoubleDataTS> samples;
        std::vector<QODoubleDataTS> outputs;
        // Without a time constant the factor is 0, and the derivative passes unfiltered.
        const double filter = s.dLimit > 0.0 ? std::exp(-dt / s.dLimit) : 0.0;
        const bool drivesPlant = s.output == kAuxOutput && plant_ && plant_->auxOutput == s.outputChannel;
        const PlantStep plantStepNow = plantStepFor(dt);
        double output = s.center;
        double error = c.lastError;
        for (std::uint64_t k = 0; k < steps; ++k) {
            // The plant's output here is that of the previous step, as this step's drive is not
            // known yet.
            const double input = inputOf(s, demods) + (s.input == kAuxInputSelection
                                                           ? kMeasurementNoise * normal_(random_)
                                                           : 0.0);
            error = s.setpoint - input;
            if (c.trace.size() < kTraceSamples && c.traceStep > 0.0) {
                c.trace.push_back(input);
            }
            c.integral += error * dt;
            const double rawDerivative = (error - c.lastError) / dt;
            c.derivative = filter * c.derivative + (1.0 - filter) * rawDerivative;
            c.lastError = error;
            output = std::clamp(s.center + s.p * error + s.i * c.integral + s.d * c.derivative, s.lower, s.upper);
            // Anti-windup: an output held at a limit stops integrating further into it.
            if ((output == s.upper && s.i * error > 0.0) || (output == s.lower && s.i * error < 0.0)) {
                // Takes back just this step's share. The test uses the product with the integral
                // gain because a negative gain makes a positive error push the output down.
                c.integral -= error * dt;
            }
            if (drivesPlant) {
                plantStep(output, plantStepNow);
            }
            // The phase gains the share of a stream sample that one step covers: 1000 samples per
            // second at a rate of 100000 add 0.01, so every hundredth step is streamed.
            c.streamPhase += s.streamRate * dt;
            if (streaming && c.streamPhase >= 1.0) {
                c.streamPhase -= 1.0;
                // lastTick already stands at the end of this batch, so the start of step k is
                // found by counting back.
                const auto tick = c.lastTick - static_cast<std::uint64_t>(static_cast<double>(steps - k) * dt * clockBase);
                samples.push_back({tick, error});
                outputs.push_back({tick, output});
            } else if (!streaming) {
                // Capped while nobody listens, so a new subscriber gets a sample at the first step
                // and not a burst of old ones.
                c.streamPhase = std::min(c.streamPhase, 1.0);
            }
        }
        // With no step run, `output` is still just the centre and must not reach the nodes.
        if (steps == 0) {
            continue;
        }
        if (writePidReading(tree.find(base + "value"), output, now)) {
            changed.push_back(tree.find(base + "value"));
        }
        // The error node is updated but not reported as changed; its subscribers get the samples
        // emitted below.
        if (errorNode != nullptr) {
            errorNode->doubleValue = error;
            errorNode->timestamp = now;
        }
        streamSamples(errorNode, samples, emit);
        streamSamples(valueNode, outputs, emit);
        // The output also lands in the node it controls, an auxiliary output's value or an
        // oscillator's frequency. Where that node does not exist, nothing is written or reported.
        if (s.output == kAuxOutput) {
            SimNode* aux = tree.find(root + "auxouts/" + std::to_string(s.outputChannel) + "/value");
            if (writePidReading(aux, output, now)) {
                changed.push_back(aux);
            }
        } else if (s.output == kOscillatorOutput) {
            SimNode* oscillator = tree.find(root + "oscs/" + std::to_string(s.outputChannel) + "/freq");
            if (writePidReading(oscillator, output, now)) {
                changed.push_back(oscillator);
            }
        }
    }
    return changed;
}

}  // namespace kelvor
