#pragma once

#include "client/QOSamples.hpp"
#include "sim/DemodulatorStream.hpp"
#include "sim/ImpedanceFrontEnd.hpp"
#include "sim/InterfererTone.hpp"
#include "sim/ModulationUnits.hpp"
#include "sim/PulseTrain.hpp"
#include "sim/ScopeShotEncoder.hpp"
#include "sim/ScopeStream.hpp"
#include "sim/SignalModel.hpp"
#include "sim/SimNodeTree.hpp"
#include "sim/SimSampleDrop.hpp"
#include "sim/SimWire.hpp"
#include "sim/TriggerInputs.hpp"
#include "sim/TriggerSources.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kelvor {

class SimPlls;

// Everything an instrument measures: the physics (drives, resonator, noise) read from its nodes, and
// the streams (demodulators, auxiliary inputs, digital I/O, scope, PWA, impedance) that turn it into
// events.
class InstrumentStreams {
public:
    using EventSink = std::function<void(SimNode&, const SimFrame&)>;

    static constexpr double slowStreamRate = 1000.0;  // auxiliary inputs, digital I/O, impedance (Sa/s)
    static constexpr double waveInterval = 0.1;       // seconds between scope shots and PWA waves

    InstrumentStreams(SimNodeTree& tree, const std::string& serial, double clockBase, std::uint64_t seed);

    // The scope shots taken so far, the trigger number of the next one.
    std::uint32_t scopeShots() const { return scopeSequence_; }
    // Emits the events of every stream node with subscribers that fell due up to `now` (device ticks).
    // With loops, a demodulator whose oscillator a loop drives takes each sample's frequency from the loop.
    void stream(std::uint64_t now, const EventSink& emit, const SimPlls* loops = nullptr);
    // Messages carrying the node's present sample or wave, tagged with `reference`; empty for a node
    // that is not one of this instrument's streams.
    std::vector<SimFrame> currentValue(SimNode& node, std::uint16_t reference, std::uint64_t now);
    // A stream lost its last subscriber: it starts afresh when subscribed again.
    void reset(SimNode& node);

    const SimResonator& resonator() const { return resonator_; }
    // What the impedance unit measures from now on (the control port's "dut").
    void setDeviceUnderTest(const SimDeviceUnderTest& dut) { impedanceUnit_.setDeviceUnderTest(dut); }
    // The largest voltage the modelled signal input sees: every drive at its gain through the resonator.
    double signalInputPeak() const;
    // Each demodulator's settled output (X + iY, RMS) without noise: what the auxiliary outputs and the
    // arithmetic units take as a demodulator's signal.
    std::vector<std::complex<double>> demodValues() const;
    // Sets each demodulator's "freq" node to the frequency it demodulates at; returns the nodes that changed.
    std::vector<SimNode*> updateDemodFrequencies(std::uint64_t now);
    // Each enabled boxcar's output from the pulse train into its "sample" node; returns the nodes that changed.
    std::vector<SimNode*> updateBoxcars(std::uint64_t now);
    // Settings the instrument changed itself since the last call (a single shot ends its scope's run, a
    // single PWA wave its PWA's).
    std::vector<SimNode*> takeChangedSettings() { return std::exchange(changedSettings_, {}); }

private:
    struct Demodulator {
        SimNode* sample = nullptr;
        SimNode* enable = nullptr;
        SimNode* rate = nullptr;
        SimNode* timeConstant = nullptr;
        SimNode* order = nullptr;
        SimNode* oscSelect = nullptr;
        SimNode* harmonic = nullptr;
        SimNode* phaseShift = nullptr;
        DemodulatorStream stream;
        std::optional<SimSampleDrop> drop;
    };
    struct Output {
        SimNode* on = nullptr;
        std::vector<SimNode*> enables;     // by demodulator
        std::vector<SimNode*> amplitudes;  // by demodulator
        // A KX2 holds its amplitudes as fractions of the output's range; the other families in volts.
        SimNode* amplitudeScale = nullptr;
    };
    struct Periodic {  // a stream with a fixed spacing
        SimNode* node = nullptr;
        std::size_t index = 0;
        std::uint64_t next = 0;
    };

    SimNode* node(const std::string& relative);
    double value(const SimNode* node, double fallback) const;
    double oscillatorFrequency(std::size_t demod) const;
    double demodFrequency(std::size_t demod) const;
    std::vector<SimDrive> drives() const;
    SimDemodSettings demodSettings(const Demodulator& demod, const std::vector<SimDrive>& drives,
                                   const SimPlls* loops = nullptr) const;

    void streamDemods(std::uint64_t now, const std::vector<SimDrive>& drives, const EventSink& emit,
                      const SimPlls* loops);
    SimFrame auxinSamples(Periodic& stream, std::uint64_t now, std::uint16_t reference, bool single);
    SimFrame dioSamples(Periodic& stream, std::uint64_t now, std::uint16_t reference, bool single);
    SimFrame impedanceSamples(Periodic& stream, std::uint64_t now, std::uint16_t reference, bool single);
    // The ranges the impedance unit measures in: an RQ's current input and signal input 1; a KX2's signal
    // input 2 for the voltage and signal input 1 behind the transimpedance amplifier's gains for the current.
    SimImpedanceRanges impedanceRanges(const std::string& unit);
    // unit is "inputpwas" or "outputpwas".
    SimFrame pwaWave(Periodic& pwa, const std::string& unit, std::uint64_t now, std::uint16_t reference,
                     const std::vector<SimDrive>& drives);
    SimPulseTrain pulseTrain();
    void streamPwas(std::vector<Periodic>& pwas, const std::string& unit, std::uint64_t now,
                    const std::vector<SimDrive>& drives, const EventSink& emit);
    // Time stamps due on a stream's grid up to `now`, at most one second's worth.
    std::vector<std::uint64_t> dueTimestamps(Periodic& stream, std::uint64_t now, double rate);

    SimNodeTree& tree_;
    std::string root_;  // "/" + serial + "/"
    double clockBase_;
    SimResonator resonator_;
    SimImpedanceUnit impedanceUnit_;
    SimNoise noise_;
    std::vector<Demodulator> demods_;
    std::vector<SimNode*> oscillators_;
    std::vector<Output> outputs_;
    std::vector<Periodic> auxins_, dios_, impedances_, pwas_, outputPwas_;
    std::vector<ScopeStream> scopes_;
    std::vector<SimNode*> changedSettings_;
    std::uint32_t scopeSequence_ = 0;
    std::vector<QODemodSample> demodBuffer_;
    TriggerInputs triggerInputs_;
    TriggerSources triggerSources_;
    InterfererTone interferer_;
    ModulationUnits modulation_;
};

}  // namespace kelvor
