/*
 * Turns the settings in the node tree into the measurement data a client receives. drives() lists
 * the tones that the outputs and the modulation units send, the resonator's response to them feeds
 * demodulators, scopes and PWAs, and impedance samples come from a separate impedance unit.
 * stream() is the periodic path and emits frames for subscribed nodes, while currentValue()
 * answers a single read with mostly the same generators. The constructor keeps pointers to the
 * main nodes, and other settings are looked up at each use. One seeded noise source serves all the
 * streams, so the order of draws is part of a repeatable run.
 */
#include "sim/InstrumentStreams.hpp"

#include "client/QOEvent.hpp"
#include "sim/DeviceFile.hpp"
#include "sim/SimPll.hpp"
#include "sim/SimValueEncoding.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kelvor {

namespace {

// Whole samples that fit one event's data area; streamDemods splits longer batches at this size.
constexpr std::size_t maxSamplesPerEvent = QOEvent::kDataAreaSize / sizeof(QODemodSample);
constexpr double degree = std::numbers::pi / 180.0;

// A missing node counts as on, so an instrument without such a switch is not silenced. Where
// absence must mean off, the caller has to test the pointer itself, as drives() and streamPwas()
// do.
bool on(const SimNode* node) {
    return node == nullptr || node->asDouble() != 0.0;
}

// Without a devtype node the instrument is treated as not being a KX2.
bool isKX2(SimNodeTree& tree, const std::string& root) {
    const SimNode* deviceType = tree.find(root + "features/devtype");
    return deviceType != nullptr && deviceType->bytes.starts_with("KX2");
}

// The demodulators of one modulation unit: carrier, lower and upper sideband (and a spare on JXR and RQ).
std::size_t demodsPerModulator(bool kx2) {
    return kx2 ? 3 : 4;
}

}  // namespace

// Finds the units by counting up from index 0 until a node is missing, so a gap in the numbering
// hides everything after it. The node pointers are kept, so the tree must outlive this object and
// must not move its nodes. root_ is passed to other members' initialisers and must therefore be
// declared before them.
InstrumentStreams::InstrumentStreams(SimNodeTree& tree, const std::string& serial, double clockBase,
                                     std::uint64_t seed)
    : tree_(tree),
      root_("/" + serial + "/"),
      clockBase_(clockBase),
      noise_(seed),
      triggerInputs_(tree, root_, clockBase),
      triggerSources_(tree, root_, clockBase),
      interferer_(tree, root_),
      modulation_(tree, root_, demodsPerModulator(isKX2(tree, root_))) {
    for (std::size_t i = 0; node("oscs/" + std::to_string(i) + "/freq") != nullptr; ++i) {
        oscillators_.push_back(node("oscs/" + std::to_string(i) + "/freq"));
    }
    for (std::size_t i = 0;; ++i) {
        const std::string base = "demods/" + std::to_string(i) + "/";
        SimNode* sample = node(base + "sample");
        if (sample == nullptr) {
            break;
        }
        Demodulator& demod = demods_.emplace_back();
        demod.sample = sample;
        // These settings may be null on instruments that lack them; value() and on() supply the
        // default at each use. Only the sample node is required, as it decides whether the
        // demodulator exists.
        demod.enable = node(base + "enable");
        demod.rate = node(base + "rate");
        demod.timeConstant = node(base + "timeconstant");
        demod.order = node(base + "order");
        demod.oscSelect = node(base + "oscselect");
        demod.harmonic = node(base + "harmonic");
        demod.phaseShift = node(base + "phaseshift");
        demod.drop.emplace(tree, root_ + base);
    }
    const bool kx2 = isKX2(tree_, root_);
    for (std::size_t i = 0; node("sigouts/" + std::to_string(i) + "/on") != nullptr; ++i) {
        const std::string base = "sigouts/" + std::to_string(i) + "/";
        Output& output = outputs_.emplace_back();
        output.on = node(base + "on");
        // A KX2 amplitude is a fraction of the output range: 0.5 on a range of 2 drives 1 V.
        // Elsewhere the null pointer makes drives() scale by 1, so the amplitude counts as it
        // stands.
        output.amplitudeScale = kx2 ? node(base + "range") : nullptr;
        // Null entries are pushed too, so that index d means the same demodulator in both vectors.
        for (std::size_t d = 0; d < demods_.size(); ++d) {
            output.enables.push_back(node(base + "enables/" + std::to_string(d)));
            output.amplitudes.push_back(node(base + "amplitudes/" + std::to_string(d)));
        }
    }
    // The final 0 is the stream's next due time, meaning not started: dueTimestamps then picks a
    // starting point, and a PWA is due at once.
    auto collect = [&](std::vector<Periodic>& streams, const std::string& unit, const std::string& leaf) {
        for (std::size_t i = 0; SimNode* found = node(unit + "/" + std::to_string(i) + "/" + leaf); ++i) {
            streams.push_back({found, i, 0});
        }
    };
    collect(auxins_, "auxins", "sample");
    collect(dios_, "dios", "input");
    collect(impedances_, "imps", "sample");
    for (std::size_t i = 0; node("scopes/" + std::to_string(i) + "/wave") != nullptr; ++i) {
        scopes_.emplace_back(tree_, root_, i, clockBase_, kx2);
    }
    collect(pwas_, "inputpwas", "wave");
    collect(outputPwas_, "outputpwas", "wave");
}

SimNode* InstrumentStreams::node(const std::string& relative) {
    return tree_.find(root_ + relative);
}

// The fallback stands in only for a missing node; a node that holds zero gives zero.
double InstrumentStreams::value(const SimNode* node, double fallback) const {
    return node ? node->asDouble() : fallback;
}

// A selection past the last oscillator, or an instrument without oscillators, gives 0 Hz instead
// of reading outside the vector.
double InstrumentStreams::oscillatorFrequency(std::size_t demod) const {
    const auto osc = static_cast<std::size_t>(value(demods_[demod].oscSelect, 0.0));
    return osc < oscillators_.size() ? oscillators_[osc]->asDouble() : 0.0;
}

// A frequency held by a modulation unit takes precedence and is used as it is. Otherwise the
// harmonic multiplies the oscillator: 1 MHz at harmonic 3 demodulates at 3 MHz.
double InstrumentStreams::demodFrequency(std::size_t demod) const {
    if (const auto held = modulation_.heldFrequency(demod, oscillators_)) {
        return *held;
    }
    return oscillatorFrequency(demod) * value(demods_[demod].harmonic, 1.0);
}

// The drives are collected once and shared, so all the values belong to the same state of the
// outputs.
std::vector<std::complex<double>> InstrumentStreams::demodValues() const {
    const auto currentDrives = drives();
    std::vector<std::complex<double>> values;
    for (const auto& demod : demods_) {
        const auto index = static_cast<std::size_t>(&demod - demods_.data());
        values.push_back(
            resonator_.demodulated(currentDrives, demodFrequency(index), value(demod.phaseShift, 0.0) * degree));
    }
    return values;
}

// Brings the demodulators' freq nodes into line with demodFrequency(). Only nodes whose value
// differs are written, stamped and returned, so a repeated call without a change of settings
// returns nothing.
std::vector<SimNode*> InstrumentStreams::updateDemodFrequencies(std::uint64_t now) {
    std::vector<SimNode*> changed;
    for (std::size_t d = 0; d < demods_.size(); ++d) {
        SimNode* frequency = node("demods/" + std::to_string(d) + "/freq");
        const double held = demodFrequency(d);
        if (frequency != nullptr && frequency->doubleValue != held) {
            frequency->doubleValue = held;
            frequency->timestamp = now;
            changed.push_back(frequency);
        }
    }
    return changed;
}

// Adds the magnitudes without regard to phase, which is the peak when all tones crest together.
// Drives of 0.1 and 0.2 through a transfer of magnitude 0.5 give 0.15.
double InstrumentStreams::signalInputPeak() const {
    double peak = 0.0;
    for (const SimDrive& drive : drives()) {
        peak += std::abs(drive.amplitude) * std::abs(resonator_.transfer(drive.frequency));
    }
    return peak;
}

// Each enabled pair of output and demodulator adds its own tone, so a demodulator enabled on two
// outputs appears twice.
std::vector<SimDrive> InstrumentStreams::drives() const {
    std::vector<SimDrive> result;
    for (const auto& output : outputs_) {
        if (!on(output.on)) {
            continue;
        }
        const double volts = value(output.amplitudeScale, 1.0);
        for (std::size_t d = 0; d < demods_.size(); ++d) {
            // A modulation unit's demodulators send what the unit sends.
            if (modulation_.heldFrequency(d, oscillators_)) {
                continue;
            }
            // The pointers are tested first because on() would take a missing enable node for a
            // set one.
            if (output.enables[d] && output.amplitudes[d] && on(output.enables[d])) {
                result.push_back({demodFrequency(d), output.amplitudes[d]->asDouble() * volts, 0.0});
            }
        }
    }
    // Added once, outside the loop, so that the units' tones do not multiply with the number of
    // outputs.
    modulation_.addDrives(oscillators_, result);
    return result;
}

// Takes a snapshot of the settings for one batch or one sample. The demod must be an element of
// demods_, since its index comes from its address, and the result points to this object's trigger
// members, so it must not outlive them.
SimDemodSettings InstrumentStreams::demodSettings(const Demodulator& demod, const std::vector<SimDrive>& drives,
                                                  const SimPlls* loops) const {
    const auto index = static_cast<std::size_t>(&demod - demods_.data());
    SimDemodSettings settings;
    // The floor keeps a rate of zero from reaching the sample generator.
    settings.rate = std::max(value(demod.rate, 1000.0), 1e-3);
    settings.timeConstant = value(demod.timeConstant, 0.01);
    settings.order = static_cast<int>(value(demod.order, 3.0));
    settings.frequency = demodFrequency(index);
    // With loops running, the oscillator's frequency trace is handed over as well. The trace
    // belongs to the oscillator, so the harmonic goes with it. A demodulator held by a modulation
    // unit gets no trace, as its frequency does not come from its own oscillator selection.
    if (loops != nullptr && !modulation_.heldFrequency(index, oscillators_)) {
        settings.frequencyTrace = loops->oscillatorTrace(static_cast<std::size_t>(value(demod.oscSelect, 0.0)));
        settings.harmonic = value(demod.harmonic, 1.0);
    }
    const double phase = value(demod.phaseShift, 0.0) * degree;
    settings.target = resonator_.demodulated(drives, settings.frequency, phase);
    settings.beats = resonator_.beats(drives, settings.frequency, phase);
    // The interferer is given the first oscillator as the drive, whichever oscillator this
    // demodulator selects.
    const double driveFrequency = oscillators_.empty() ? 0.0 : oscillators_.front()->asDouble();
    if (const auto tone = interferer_.beat(driveFrequency, settings.frequency, phase)) {
        settings.beats.push_back(*tone);
    }
    settings.noiseDensity = resonator_.noiseDensity;
    settings.bits = static_cast<std::uint32_t>(value(tree_.find(root_ + "dios/0/output"), 0.0));
    // The auxiliary outputs' offsets appear at the auxiliary inputs, as if the two were wired
    // together; auxinSamples does the same.
    settings.auxin0 = value(tree_.find(root_ + "auxouts/0/offset"), 0.0);
    settings.auxin1 = value(tree_.find(root_ + "auxouts/1/offset"), 0.0);
    settings.triggerInputs = &triggerInputs_;
    settings.triggerSources = &triggerSources_;
    return settings;
}

// Demodulators, scopes and PWAs share one list of drives, so their data within a pass describes
// the same signal. Reordering the calls changes which stream gets which noise values.
void InstrumentStreams::stream(std::uint64_t now, const EventSink& emit, const SimPlls* loops) {
    const auto currentDrives = drives();
    streamDemods(now, currentDrives, emit, loops);
    auto slow = [&](std::vector<Periodic>& streams, auto make) {
        for (auto& stream : streams) {
            if (stream.node->subscribers > 0) {
                // A null frame means that no sample was due. The reference is 0 here, whereas
                // currentValue passes on the one it was given.
                if (SimFrame frame = (this->*make)(stream, now, 0, false)) {
                    emit(*stream.node, frame);
                }
            }
        }
    };
    slow(auxins_, &InstrumentStreams::auxinSamples);
    slow(dios_, &InstrumentStreams::dioSamples);
    slow(impedances_, &InstrumentStreams::impedanceSamples);
    for (auto& scope : scopes_) {
        if (scope.wave()->subscribers > 0) {
            const auto packets = scope.shot(now, {&resonator_, currentDrives, &triggerInputs_, clockBase_},
                                            noise_, scopeSequence_, changedSettings_);
            // The counter is shared by all scopes and advances once for a shot that gave packets,
            // however many there were.
            scopeSequence_ += packets.empty() ? 0 : 1;
            for (const auto& packet : packets) {
                emit(*scope.wave(), packet);
            }
        }
    }
    streamPwas(pwas_, "inputpwas", now, currentDrives, emit);
    streamPwas(outputPwas_, "outputpwas", now, currentDrives, emit);
}

void InstrumentStreams::streamPwas(std::vector<Periodic>& pwas, const std::string& unit, std::uint64_t now,
                                   const std::vector<SimDrive>& drives, const EventSink& emit) {
    for (auto& pwa : pwas) {
        const std::string base = unit + "/" + std::to_string(pwa.index) + "/";
        SimNode* enable = node(base + "enable");
        // A missing enable node counts as off here. pwaWave sets next, which spaces the waves by
        // waveInterval.
        if (pwa.node->subscribers == 0 || enable == nullptr || enable->asDouble() == 0.0 || now < pwa.next) {
            continue;
        }
        emit(*pwa.node, pwaWave(pwa, unit, now, 0, drives));
        // A single acquisition ends with its wave.
        if (SimNode* single = node(base + "single"); single != nullptr && single->asDouble() != 0.0) {
            // Both settings go back to 0, so the next pass emits no further wave, and both are
            // recorded in changedSettings_ as changes the client did not make itself.
            for (SimNode* setting : {single, enable}) {
                setting->integerValue = 0;
                setting->timestamp = now;
                changedSettings_.push_back(setting);
            }
        }
    }
}

void InstrumentStreams::streamDemods(std::uint64_t now, const std::vector<SimDrive>& drives,
                                     const EventSink& emit, const SimPlls* loops) {
    for (auto& demod : demods_) {
        if (demod.sample->subscribers == 0 || !on(demod.enable)) {
            continue;
        }
        // The buffer is shared by all demodulators; without clearing it, the samples of one would
        // go out under the path of the next.
        demodBuffer_.clear();
        demod.stream.generate(now, clockBase_, demodSettings(demod, drives, loops), noise_, demodBuffer_);
        demod.drop->apply(demodBuffer_, demod.stream.spacing());
        // A batch of two and a half times the maximum goes out as three events, the last half
        // full. If nothing is left in the buffer, no event is sent.
        for (std::size_t first = 0; first < demodBuffer_.size(); first += maxSamplesPerEvent) {
            const auto count =
                static_cast<std::uint32_t>(std::min(maxSamplesPerEvent, demodBuffer_.size() - first));
            emit(*demod.sample, encodeSamples(0, QO_VALUE_TYPE_DEMOD_SAMPLE, demod.sample->path,
                                              demodBuffer_.data() + first, count, sizeof(QODemodSample)));
        }
    }
}

// Returns the sample times that have come due since the last call and moves next past now. With a
// spacing of 100 ticks, a first call at 1234 sets next to 1300 and returns nothing; a call at 1510
// returns 1300, 1400 and 1500 and leaves 1600.
std::vector<std::uint64_t> InstrumentStreams::dueTimestamps(Periodic& stream, std::uint64_t now,
                                                            double rate) {
    // At least one tick, since a spacing of 0 would divide by zero below and keep the loop from
    // ending.
    const auto spacing = static_cast<std::uint64_t>(std::max(1.0, std::round(clockBase_ / rate)));
    const auto oneSecond = static_cast<std::uint64_t>(clockBase_);
    // A stream that is new, was reset or has fallen more than a second behind starts afresh at the
    // next multiple of the spacing, so a long pause does not release a flood of old samples.
    if (stream.next == 0 || stream.next + oneSecond < now) {
        stream.next = (now / spacing + 1) * spacing;
    }
    std::vector<std::uint64_t> due;
    for (; stream.next <= now; stream.next += spacing) {
        due.push_back(stream.next);
    }
    return due;
}

SimFrame InstrumentStreams::auxinSamples(Periodic& stream, std::uint64_t now, std::uint16_t reference,
                                         bool single) {
    // A single read takes one sample at now and leaves stream.next alone, so polling does not
    // disturb the streamed sequence.
    const auto times = single ? std::vector<std::uint64_t>{now} : dueTimestamps(stream, now, slowStreamRate);
    const double offset0 = value(node("auxouts/0/offset"), 0.0);
    const double offset1 = value(node("auxouts/1/offset"), 0.0);
    std::vector<QOAuxInSample> samples;
    for (auto t : times) {
        const double in0 = offset0 + noise_.normal() * 1e-4;
        samples.push_back({t, in0, offset1 + noise_.normal() * 1e-4});
    }
    if (samples.empty()) {
        return nullptr;
    }
    return encodeSamples(reference, QO_VALUE_TYPE_AUXIN_SAMPLE, stream.node->path, samples.data(),
                         static_cast<std::uint32_t>(samples.size()), sizeof(QOAuxInSample));
}

SimFrame InstrumentStreams::dioSamples(Periodic& stream, std::uint64_t now, std::uint16_t reference,
                                       bool single) {
    const auto times = single ? std::vector<std::uint64_t>{now} : dueTimestamps(stream, now, slowStreamRate);
    const auto bits =
        static_cast<std::uint32_t>(value(node("dios/" + std::to_string(stream.index) + "/output"), 0));
    std::vector<QODIOSample> samples;
    for (auto t : times) {
        // Only the first DIO unit carries the trigger sources' bits, worked out anew for each
        // timestamp; the others read back their own output word.
        samples.push_back({t, stream.index == 0 ? triggerSources_.dioWord(t, bits) : bits, 0});
    }
    if (samples.empty()) {
        return nullptr;
    }
    return encodeSamples(reference, QO_VALUE_TYPE_DIO_SAMPLE, stream.node->path, samples.data(),
                         static_cast<std::uint32_t>(samples.size()), sizeof(QODIOSample));
}

// The unit is a path relative to the instrument and must end in a slash, as the mode's name is
// appended directly.
SimImpedanceRanges InstrumentStreams::impedanceRanges(const std::string& unit) {
    const bool twoTerminal = value(node(unit + "mode"), 0.0) == 1.0;
    if (!isKX2(tree_, root_)) {
        return {value(node("currins/0/range"), 0.01), value(node("sigins/0/range"), 1.0), twoTerminal};
    }
    // On a KX2 the current is measured as a voltage behind a current amplifier, so its range is
    // the voltage range divided by the total gain: 1 V at a gain of 100 is 0.01 A. The gain is
    // held to at least 1, which also rules out dividing by zero.
    const double gain =
        value(node("zctrls/0/tamp/0/currentgain"), 100.0) * value(node("zctrls/0/tamp/0/voltagegain"), 1.0);
    return {value(node("sigins/0/range"), 1.0) / std::max(gain, 1.0), value(node("sigins/1/range"), 1.0),
            twoTerminal};
}

SimFrame InstrumentStreams::impedanceSamples(Periodic& stream, std::uint64_t now, std::uint16_t reference,
                                             bool single) {
    const std::string base = "imps/" + std::to_string(stream.index) + "/";
    const auto times = single ? std::vector<std::uint64_t>{now}
                              : dueTimestamps(stream, now, value(node(base + "demod/rate"), slowStreamRate));
    const auto osc = static_cast<std::size_t>(value(node(base + "oscselect"), 0.0));
    const double frequency = osc < oscillators_.size() ? oscillators_[osc]->asDouble() : 0.0;
    const SimImpedanceRanges ranges = impedanceRanges(base);
    const SimNode* userData = node(base + "calib/user/data");
    // The impedance is computed once per batch, as the settings do not change within it. All imps
    // streams share this unit and so the same device under test. Without a data node the empty
    // document leaves the reading uncorrected.
    const auto z = impedanceUnit_.reading(frequency, ranges, value(node(base + "calib/user/enable"), 0.0) != 0.0,
                                          userData ? userData->bytes : std::string());
    const auto model = static_cast<int>(value(node(base + "model"), 0.0));
    const double drive = value(node(base + "output/amplitude"), 0.3);
    const double bias = value(node(base + "bias/value"), 0.0);
    std::vector<QOImpedanceSample> samples;
    for (auto t : times) {
        // The noise is proportional to the impedance. The parameters are derived from the noisy
        // value, so they agree with the real and imaginary parts in the same sample.
        const auto measured = z * (1.0 + noise_.complexNormal(1e-4));
        const auto [param0, param1] = simImpedanceParameters(model, measured, frequency);
        QOImpedanceSample sample{};
        sample.timeStamp = t;
        sample.realZ = measured.real();
        sample.imagZ = measured.imag();
        sample.frequency = frequency;
        sample.phase = std::arg(measured);
        sample.param0 = param0;
        sample.param1 = param1;
        sample.drive = drive;
        sample.bias = bias;
        samples.push_back(sample);
    }
    if (samples.empty()) {
        return nullptr;
    }
    return encodeSamples(reference, QO_VALUE_TYPE_IMPEDANCE_SAMPLE, stream.node->path, samples.data(),
                         static_cast<std::uint32_t>(samples.size()), sizeof(QOImpedanceSample));
}

// Read afresh at each use, so changed settings take effect with the next wave or boxcar update. A
// missing node keeps the default of SimPulseTrain, except that the train is off without an enable
// node.
SimPulseTrain InstrumentStreams::pulseTrain() {
    SimPulseTrain train;
    train.enabled = value(node("sim/pulse/enable"), 0.0) != 0.0;
    train.oscillator = static_cast<std::size_t>(value(node("sim/pulse/oscselect"), 0.0));
    train.duty = value(node("sim/pulse/duty"), train.duty);
    train.amplitude = value(node("sim/pulse/amplitude"), train.amplitude);
    train.baseline = value(node("sim/pulse/baseline"), train.baseline);
    train.phase = value(node("sim/pulse/phase"), train.phase);
    train.noise = value(node("sim/pulse/noise"), train.noise);
    return train;
}

// Returns each enabled boxcar's sample node on every call, even when the value is the same as
// before, because its timestamp is new. Disabled boxcars keep their last value.
std::vector<SimNode*> InstrumentStreams::updateBoxcars(std::uint64_t now) {
    std::vector<SimNode*> changed;
    const SimPulseTrain train = pulseTrain();
    for (std::size_t i = 0;; ++i) {
        const std::string base = "boxcars/" + std::to_string(i) + "/";
        SimNode* sample = node(base + "sample");
        if (sample == nullptr) {
            break;
        }
        if (value(node(base + "enable"), 0.0) == 0.0) {
            continue;
        }
        const auto osc = static_cast<std::size_t>(value(node(base + "oscselect"), 0.0));
        const double f = osc < oscillators_.size() ? oscillators_[osc]->asDouble() : 0.0;
        const double gateSeconds = value(node(base + "windowsize"), 0.0);
        double output = 0.0;
        // A pulse train locked to another oscillator averages out to its mean over the gate.
        if (train.enabled && osc == train.oscillator) {
            output = boxcarOutput(train, f, value(node(base + "windowstart"), 0.0), gateSeconds,
                                  value(node(base + "baseline/enable"), 0.0) != 0.0,
                                  value(node(base + "baseline/windowstart"), 0.0));
            // Averaging lowers the noise with the square root of the samples in the gate: 1 us at
            // 1.8e9 samples per second is 1800 samples, so the noise falls by about 42. The floor
            // of one sample covers a gate of zero length.
            const double samples = std::max(gateSeconds * 1.8e9, 1.0);
            output += train.noise * noise_.normal() / std::sqrt(samples);
        } else if (train.enabled && value(node(base + "baseline/enable"), 0.0) == 0.0) {
            output = train.mean(0.0, 360.0);
        }
        sample->doubleValue = output;
        sample->timestamp = now;
        changed.push_back(sample);
    }
    return changed;
}

SimFrame InstrumentStreams::pwaWave(Periodic& pwa, const std::string& unit, std::uint64_t now,
                                    std::uint16_t reference, const std::vector<SimDrive>& drives) {
    const SimPulseTrain train = pulseTrain();
    const std::string base = unit + "/" + std::to_string(pwa.index) + "/";
    const auto osc = static_cast<std::size_t>(value(node(base + "oscselect"), 0.0));
    const bool pulsed = train.enabled && osc == train.oscillator;
    // The pulse train's waves have the resolution of the instrument's analyser.
    const std::uint32_t bins = pulsed ? 1024 : 128;
    const std::uint64_t samplesPerWave = pulsed ? 180000000 : 12800;
    // Set here and not in streamPwas, so a read through currentValue also puts the next streamed
    // wave a full interval later.
    pwa.next = now + static_cast<std::uint64_t>(waveInterval * clockBase_);

    const double harmonic = value(node(base + "harmonic"), 1.0);
    const double frequency = (osc < oscillators_.size() ? oscillators_[osc]->asDouble() : 0.0) * harmonic;
    const auto response = resonator_.demodulated(drives, frequency, 0.0) * std::numbers::sqrt2;

    QOPwaWave header{};
    header.timeStamp = now;
    header.sampleCount = samplesPerWave;
    header.inputSelect = static_cast<std::uint32_t>(value(node(base + "inputselect"), 0.0));
    header.oscSelect = static_cast<std::uint32_t>(osc);
    header.harmonic = static_cast<std::uint32_t>(harmonic);
    header.binCount = bins;
    header.frequency = frequency;
    header.mode = static_cast<std::uint8_t>(value(node(base + "mode"), 0.0));
    header.commensurable = 1;
    std::vector<QOPwaSample> samples(bins);
    // Integer division: 12800 samples over 128 bins are 100 each, while 180000000 over 1024 are
    // 175781, with the remainder of 256 not counted in any bin.
    const auto perBin = static_cast<std::uint32_t>(samplesPerWave / bins);
    if (pulsed) {
        // The result replaces the vector, so it must hold as many bins as header.binCount
        // announces.
        samples = pulseBins(train, value(node(base + "shift"), 0.0), harmonic, bins, perBin);
        const double binNoise = train.noise / std::sqrt(static_cast<double>(perBin));
        for (QOPwaSample& bin : samples) {
            bin.x += binNoise * noise_.normal();
        }
    } else {
        for (std::uint32_t k = 0; k < bins; ++k) {
            // Without the pulse train the wave is one turn of the response over the bins: of 128
            // bins, number 32 lies a quarter turn on, at pi / 2.
            const double phase = 2.0 * std::numbers::pi * k / bins;
            const auto at = response * std::polar(1.0, phase);
            samples[k] = {phase, at.real() + 1e-4 * noise_.normal(), at.imag() + 1e-4 * noise_.normal(), perBin, 0};
        }
    }
    SimFrameBuilder out(simtype::value, reference, 64 + pwa.node->path.size() + bins * sizeof(QOPwaSample));
    // The payload is the value type, a count of one, the path, the header and then the bins. The
    // structs are copied as raw bytes, so their memory layout is part of the format.
    out.put<std::uint16_t>(QO_VALUE_TYPE_PWA_WAVE).put<std::uint32_t>(1).putString(pwa.node->path);
    out.putBytes(&header, sizeof header).putBytes(samples.data(), samples.size() * sizeof(QOPwaSample));
    return out.finish();
}

// Answers a read of one node by finding which stream owns it, comparing node addresses. The reply
// carries the given reference, except for scopes, and a node that belongs to no stream gives an
// empty vector.
std::vector<SimFrame> InstrumentStreams::currentValue(SimNode& target, std::uint16_t reference,
                                                      std::uint64_t now) {
    const auto currentDrives = drives();
    for (auto& demod : demods_) {
        if (demod.sample == &target) {
            // Uses steadySample instead of generate and passes no loops, so the sample is computed
            // without a frequency trace.
            const auto sample =
                demod.stream.steadySample(now, clockBase_, demodSettings(demod, currentDrives));
            return {
                encodeSamples(reference, QO_VALUE_TYPE_DEMOD_SAMPLE, target.path, &sample, 1, sizeof sample)};
        }
    }
    auto single = [&](std::vector<Periodic>& streams, auto make) -> std::vector<SimFrame> {
        for (auto& stream : streams) {
            if (stream.node == &target) {
                return {(this->*make)(stream, now, reference, true)};
            }
        }
        return {};
    };
    // All three searches run before the loop starts, but only the one that finds the target builds
    // samples and draws noise.
    for (auto frames :
         {single(auxins_, &InstrumentStreams::auxinSamples), single(dios_, &InstrumentStreams::dioSamples),
          single(impedances_, &InstrumentStreams::impedanceSamples)}) {
        if (!frames.empty()) {
            return frames;
        }
    }
    for (auto* pwas : {&pwas_, &outputPwas_}) {
        for (auto& pwa : *pwas) {
            if (pwa.node == &target) {
                return {pwaWave(pwa, pwas == &pwas_ ? "inputpwas" : "outputpwas", now, reference, currentDrives)};
            }
        }
    }
    for (auto& scope : scopes_) {
        if (scope.wave() == &target) {
            // Events: a shot has no single reply form.
            return scope.currentShot(now, {&resonator_, currentDrives, &triggerInputs_, clockBase_}, noise_,
                                     scopeSequence_++);
        }
    }
    return {};
}

// A next of 0 makes dueTimestamps pick a new starting point after the current time. PWAs and
// scopes are left as they are.
void InstrumentStreams::reset(SimNode& target) {
    for (auto& demod : demods_) {
        if (demod.sample == &target) {
            demod.stream.reset();
        }
    }
    for (auto* streams : {&auxins_, &dios_, &impedances_}) {
        for (auto& stream : *streams) {
            if (stream.node == &target) {
                stream.next = 0;
            }
        }
    }
}

}  // namespace kelvor
