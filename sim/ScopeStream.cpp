/*
 * Produces scope shots from the signal model and the scope's settings, which are read from the
 * tree at each call. shot() decides whether one is due, has gatedCrossing() search backwards from
 * the newest tick that still leaves room for the samples after the trigger, and passes the tick
 * found to record(), which samples, adds noise and encodes. currentShot() goes to record() without
 * a search. next_, earliestTrigger_ and segment_ carry over from shot to shot. Positions are
 * unsigned device ticks, so subtractions are guarded against passing below 0.
 */
#include "sim/ScopeStream.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>

namespace kelvor {

namespace {

using namespace scopeinput;
constexpr unsigned outputCount = 2;
constexpr unsigned triggerCount = 2;
constexpr unsigned auxOutputCount = 4;
constexpr unsigned auxInputCount = 2;
constexpr double triggerHigh = 1.0;  // volts a trigger input shows while high
constexpr double auxRange = 10.0;
// The trigger inputs that open the gate, by "triggate/inputselect" / 2: inputs 3 and 4.
constexpr std::size_t firstGateInput = 2;
// The KX2 trigger level is a signed integer of this full scale.
constexpr double kx2LevelFullScale = 32767.0;
constexpr std::uint32_t maxLength = 1u << 20;
constexpr std::uint32_t minLength = 16;
constexpr double maxTimeExponent = 16.0;

// Writes a setting the instrument changed itself; true when it changed.
bool setSetting(SimNode* node, double value, std::uint64_t now) {
    // An equal value leaves the time stamp alone and is not reported, so callers can set a node on
    // every shot without announcing it each time. A missing node counts as unchanged.
    if (node == nullptr || node->asDouble() == value) {
        return false;
    }
    if (node->kind == SimNodeKind::integerValue) {
        node->integerValue = static_cast<std::int64_t>(std::lround(value));
    } else {
        node->doubleValue = value;
    }
    node->timestamp = now;
    return true;
}

}  // namespace

// The noise-free level of an input at time t in seconds; record() adds the noise, and the trigger
// search works without it. Inputs outside the known groups read 0.
double SimScopeSignals::clean(unsigned input, double t) const {
    if (input == signalInput) {
        return resonator->inputVoltage(drives, t);
    }
    if (input == currentInput) {
        // Ohm's law turns the input voltage into the current that this input shows.
        return resonator->inputVoltage(drives, t) / resonator->resistance;
    }
    if (input >= firstOutput && input < firstOutput + outputCount) {
        double volts = 0.0;
        // Which output was asked for makes no difference here: both show the sum of all drives.
        for (const SimDrive& drive : drives) {
            volts += drive.amplitude * std::sin(2.0 * std::numbers::pi * drive.frequency * t + drive.phase);
        }
        return volts;
    }
    if (input >= firstTrigger && input < firstTrigger + triggerCount) {
        // The trigger inputs are looked up by tick, so the time is converted back. Rounding
        // matters, as truncation could land one tick early when the product falls just below a
        // whole number.
        const auto tick = static_cast<std::uint64_t>(std::llround(t * clockBase));
        return triggerInputs != nullptr && triggerInputs->high(input - firstTrigger, tick) ? triggerHigh
                                                                                           : 0.0;
    }
    if (input >= firstAuxOutput && input < firstAuxOutput + auxOutputCount) {
        return auxOutputs[input - firstAuxOutput];
    }
    if (input >= firstAuxInput && input < firstAuxInput + auxInputCount) {
        return auxInputs[input - firstAuxInput];
    }
    return 0.0;
}

// The wave node and the presence of a current input are looked up once, so the tree must hold the
// instrument's nodes before this runs. Without a wave node shot() returns nothing.
ScopeStream::ScopeStream(SimNodeTree& tree, const std::string& root, std::size_t index, double clockBase,
                         bool kx2)
    : tree_(tree),
      base_(root + "scopes/" + std::to_string(index) + "/"),
      root_(root),
      index_(index),
      clockBase_(clockBase),
      kx2_(kx2),
      hasCurrentInput_(tree.find(root + "currins/0/range") != nullptr),
      wave_(tree.find(base_ + "wave")) {}

SimNode* ScopeStream::node(const std::string& relative) const {
    return tree_.find(base_ + relative);
}

double ScopeStream::value(const std::string& relative, double fallback) const {
    const SimNode* found = node(relative);
    return found != nullptr ? found->asDouble() : fallback;
}

bool ScopeStream::enabled() const {
    return value("enable", 1.0) != 0.0;
}

// Translates a source number from the settings into a model input. Sources 0 and 1 mean the same
// for both families; from 2 on a KX2 has its signal outputs, the others two trigger inputs (2, 3),
// four auxiliary outputs (4 to 7) and two auxiliary inputs (8, 9).
unsigned ScopeStream::scopeInput(unsigned source) const {
    if (source == 0) {
        return signalInput;
    }
    if (source == 1) {
        return hasCurrentInput_ ? currentInput : openInput;
    }
    if (kx2_) {
        return source < firstOutput + outputCount ? source : silent;
    }
    if (source < 2 + triggerCount) {
        return firstTrigger + (source - 2);
    }
    if (source < 2 + triggerCount + auxOutputCount + auxInputCount) {
        // Sources 4 to 9 are mapped as one run, so the auxiliary inputs must be numbered directly
        // after the auxiliary outputs.
        return firstAuxOutput + (source - 2 - triggerCount);
    }
    return silent;
}

SimScopeSignals ScopeStream::withAux(const SimScopeSignals& signals) const {
    SimScopeSignals out = signals;
    const auto setting = [&](const std::string& path) {
        const SimNode* found = tree_.find(root_ + path);
        return found != nullptr ? found->asDouble() : 0.0;
    };
    for (unsigned k = 0; k < auxOutputCount; ++k) {
        out.auxOutputs[k] = setting("auxouts/" + std::to_string(k) + "/value");
    }
    for (unsigned k = 0; k < auxInputCount; ++k) {
        // Auxiliary input k shows the offset set on auxiliary output k.
        out.auxInputs[k] = setting("auxouts/" + std::to_string(k) + "/offset");
    }
    return out;
}

double ScopeStream::inputRange(unsigned input) const {
    const auto range = [&](const std::string& path, double fallback) {
        const SimNode* found = tree_.find(root_ + path);
        // The floor keeps the range usable as a divisor when record() scales samples, even with a
        // setting of 0.
        return std::max(found != nullptr ? found->asDouble() : fallback, 1e-12);
    };
    if (input == signalInput) {
        return range("sigins/0/range", 1.0);
    }
    if (input == currentInput) {
        return range("currins/0/range", 1e-2);
    }
    if (input == openInput) {
        return range("sigins/1/range", 1.0);
    }
    if (input >= firstOutput && input < firstOutput + outputCount) {
        return range("sigouts/" + std::to_string(input - firstOutput) + "/range", 1.0);
    }
    if (input >= firstAuxOutput && input < firstAuxInput + auxInputCount) {
        return auxRange;
    }
    return 1.0;
}

// The sources to record, in channel order. The clamps guarantee at least one entry, which record()
// relies on when it takes the front: mask 0 is read as 1, and mask 3 gives both channels. Keeping
// the low four bits makes each source fit its field in the shot header.
std::vector<unsigned> ScopeStream::channelSources() const {
    if (kx2_) {
        return {static_cast<unsigned>(std::clamp(value("channel", 0.0), 0.0, 3.0))};
    }
    const auto mask = static_cast<unsigned>(std::clamp(value("channel", 1.0), 1.0, 3.0));
    std::vector<unsigned> sources;
    for (unsigned c = 0; c < 2; ++c) {
        if ((mask & (1u << c)) != 0) {
            sources.push_back(
                static_cast<unsigned>(value("channels/" + std::to_string(c) + "/inputselect", c)) & 15u);
        }
    }
    return sources;
}

bool ScopeStream::gateOpen(const SimScopeSignals& signals, std::uint64_t tick) const {
    if (value("triggate/enable", 0.0) == 0.0) {
        return true;
    }
    // Even selections open the gate while the input is high, odd ones while it is low: 3 means
    // input 4 low. Without trigger inputs the level counts as low.
    const auto select = static_cast<unsigned>(std::clamp(value("triggate/inputselect", 0.0), 0.0, 3.0));
    const bool high =
        signals.triggerInputs != nullptr && signals.triggerInputs->high(firstGateInput + select / 2, tick);
    return high == (select % 2 == 0);
}

// Finds the latest crossing in the span at which the gate was open. Each rejected crossing
// restarts the search one step before it, so the loop moves towards stop with every pass and ends
// there or when no crossing is left.
std::optional<std::uint64_t> ScopeStream::gatedCrossing(const SimScopeSignals& signals, unsigned input,
                                                        double level, std::uint64_t end, std::uint64_t step,
                                                        std::uint64_t span) const {
    const bool rising = value("trigrising", 1.0) != 0.0;
    const bool falling = value("trigfalling", 0.0) != 0.0;
    const std::uint64_t stop = end >= span * step ? end - span * step : 0;
    // A crossing the gate holds back moves the search to before it, within the span.
    for (std::uint64_t from = end; from > stop;) {
        const auto found = findCrossing(signals, input, level, hysteresis(input), rising, falling, from, step,
                                        (from - stop) / step, clockBase_);
        if (!found || gateOpen(signals, *found)) {
            return found;
        }
        // Cannot wrap below 0: a crossing is reported at a tick with at least one whole step
        // before it.
        from = *found - step;
    }
    return std::nullopt;
}

namespace {

// The last rising crossing of `level` by sign x input, armed below level - hysteresis (see findCrossing).
std::optional<std::uint64_t> lastArmedRise(const SimScopeSignals& signals, unsigned input, double sign,
                                           double level, double hysteresis, std::uint64_t end,
                                           std::uint64_t step, std::uint64_t span, double clockBase) {
    // The sign lets the same search serve falling edges: a fall through the level is a rise of the
    // negated signal through the negated level.
    const auto at = [&](std::uint64_t tick) {
        return sign * signals.clean(input, static_cast<double>(tick) / clockBase);
    };
    const double armed = level - hysteresis;
    std::optional<std::uint64_t> candidate;
    double after = at(end);
    // Walks back one step at a time, comparing neighbouring samples, and stops before a tick would
    // fall below 0. With level 0.5 and hysteresis 0.1, the samples 0.3, 0.45, 0.55 trigger at
    // 0.55, because going back from there reaches 0.3, below 0.4, before meeting the level again.
    for (std::uint64_t k = 0; k < span && end >= (k + 1) * step; ++k) {
        const std::uint64_t tick = end - k * step;
        const double before = at(tick - step);
        if (!candidate && before < level && after >= level) {
            candidate = tick;
        } else if (candidate && before >= level) {
            // At the level again before it was armed: this crossing did not trigger.
            candidate.reset();
        }
        // Tested in the same pass as the crossing, so with hysteresis 0 the candidate is returned
        // at once.
        if (candidate && before < armed) {
            return candidate;
        }
        after = before;
    }
    return std::nullopt;
}

}  // namespace

// Searches each enabled edge separately and takes the later of the two. With level 0.2 and
// hysteresis 0.05, a rise must come from below 0.15 and a fall from above 0.25. Negative
// hysteresis counts as 0, and with both edges off there is no crossing.
std::optional<std::uint64_t> ScopeStream::findCrossing(const SimScopeSignals& signals, unsigned input,
                                                       double level, double hysteresis, bool rising,
                                                       bool falling, std::uint64_t end, std::uint64_t step,
                                                       std::uint64_t span, double clockBase) {
    const double h = std::max(hysteresis, 0.0);
    std::optional<std::uint64_t> up;
    std::optional<std::uint64_t> down;
    if (rising) {
        up = lastArmedRise(signals, input, 1.0, level, h, end, step, span, clockBase);
    }
    if (falling) {
        down = lastArmedRise(signals, input, -1.0, -level, h, end, step, span, clockBase);
    }
    if (up && down) {
        return std::max(*up, *down);
    }
    return up ? up : down;
}

std::uint32_t ScopeStream::recordLength(std::uint64_t now, std::vector<SimNode*>* changed) {
    if (kx2_) {
        return kx2Length;
    }
    const auto asked =
        static_cast<std::uint32_t>(std::clamp(value("length", 2048.0), double{minLength}, double{maxLength}));
    // The encoder rejects an odd number of samples per frame, so a single channel needs an even
    // length: 101 becomes 102. Beyond one frame the length grows to whole frames.
    std::uint32_t length = asked + asked % 2;
    if (length > frameSamples) {
        length = (length + frameSamples - 1) / frameSamples * frameSamples;
    }
    // The rounded length goes back into the setting so that clients see what is recorded. Callers
    // that pass null just want the number.
    if (changed != nullptr && length != asked) {
        if (SimNode* setting = node("length"); setSetting(setting, length, now)) {
            changed->push_back(setting);
        }
    }
    return length;
}

double ScopeStream::hysteresis(unsigned input) const {
    // In mode 1 the hysteresis is a fraction of the input's range: 0.1 on a 2 V range is 0.2 V.
    // Otherwise it is taken as set.
    if (value("trighysteresis/mode", 0.0) == 1.0) {
        return value("trighysteresis/relative", 0.0) * inputRange(input);
    }
    return value("trighysteresis/absolute", 0.0);
}

// The hold-off after a trigger in ticks, from a time in seconds or from a count of triggers. With
// crossings 1000 ticks apart, a count of 3 gives 3000. If no earlier crossing is found, the result
// is 0, and shot() applies its minimum of one step.
std::uint64_t ScopeStream::holdoff(const SimScopeSignals& signals, unsigned input, double level,
                                   std::uint64_t trigger, std::uint64_t step) const {
    if (value("trigholdoffmode", 0.0) != 1.0) {
        return static_cast<std::uint64_t>(std::max(value("trigholdoff", 0.0), 0.0) * clockBase_);
    }
    // A count of triggers: as many periods of the trigger input as the crossing before this one shows.
    const double count = std::max(value("trigholdoffcount", 0.0), 0.0);
    const bool rising = value("trigrising", 1.0) != 0.0;
    const auto previous = findCrossing(signals, input, level, 0.0, rising, !rising, trigger - step, step,
                                       maxTriggerSearch, clockBase_);
    return previous ? static_cast<std::uint64_t>(count * static_cast<double>(trigger - *previous)) : 0;
}

// Returns the packets of the next shot, or nothing when none is due, too little time has passed
// for a record, or no trigger was found. Settings changed on the way are appended to changed, for
// the caller to announce.
std::vector<SimFrame> ScopeStream::shot(std::uint64_t now, const SimScopeSignals& signals, SimNoise& noise,
                                        std::uint32_t sequence, std::vector<SimNode*>& changed) {
    if (wave_ == nullptr || !enabled() || now < next_) {
        return {};
    }
    const auto interval = static_cast<std::uint64_t>(shotInterval * clockBase_);
    const std::uint64_t step = std::uint64_t{1}
                               << static_cast<unsigned>(std::clamp(value("time", 0.0), 0.0, maxTimeExponent));
    const std::uint64_t perChannel = recordLength(now, &changed);
    const auto pre =
        static_cast<std::uint64_t>(std::clamp(value("trigpredelay", 0.0), 0.0, double(perChannel - 1)));
    // Ticks from the trigger to the last sample. With 2048 samples, 1024 of them before the
    // trigger, and a step of 4, that is 1023 * 4 = 4092, so a trigger must be at least that old
    // for its record to be complete.
    const std::uint64_t after = (perChannel - 1 - pre) * step;
    // Returns before next_ or a pending force is touched, so the shot is tried again at the next
    // call. The extra step leaves the search one earlier sample to compare with.
    if (now < after + step) {
        return {};
    }
    const std::uint64_t latest = now - after;
    std::uint64_t trigger = latest;
    const bool forced = value("trigforce", 0.0) != 0.0;
    // A force lasts for one shot, so the setting is cleared at once. The shot is taken at the
    // latest possible tick and marked as untriggered.
    if (forced) {
        if (SimNode* force = node("trigforce"); setSetting(force, 0.0, now)) {
            changed.push_back(force);
        }
    }
    const bool triggerOn = value("trigenable", 0.0) != 0.0 && !forced;
    const auto input = scopeInput(static_cast<unsigned>(value("trigchannel", 0.0)) & 15u);
    // On a KX2 with a 1 V range, a level of 16384 is about 0.5 V.
    const double level =
        kx2_ ? value("triglevel", 0.0) / kx2LevelFullScale * inputRange(input) : value("triglevel", 0.0);
    const SimScopeSignals inputs = withAux(signals);
    if (triggerOn) {
        // Not back into the hold-off of the last trigger.
        const std::uint64_t searchable = latest > earliestTrigger_ ? (latest - earliestTrigger_) / step : 0;
        const std::uint64_t span =
            std::min({maxTriggerSearch, std::max<std::uint64_t>(interval / step, 2), searchable});
        const auto found = gatedCrossing(inputs, input, level, latest, step, span);
        if (!found) {
            // Without a crossing the scope waits a full interval before it searches again.
            // record() has not run, so the segment counter stays where it is.
            next_ = now + interval;
            return {};
        }
        trigger = *found;
        // At least one step of hold-off keeps the same crossing from triggering a second shot.
        earliestTrigger_ = trigger + std::max(holdoff(inputs, input, level, trigger, step), step);
    }
    next_ = std::max(now + interval, earliestTrigger_);
    auto packets = record(trigger, now, triggerOn, inputs, noise, sequence, changed);
    // Done after recording, so the single shot is still delivered. Clearing enable is what stops
    // the following calls.
    if (value("single", 0.0) != 0.0) {
        for (const char* leaf : {"single", "enable"}) {
            if (SimNode* setting = node(leaf); setSetting(setting, 0.0, now)) {
                changed.push_back(setting);
            }
        }
    }
    return packets;
}

// A shot on demand, ending near now. It ignores enable, trigger and hold-off and leaves the
// schedule of shot() alone, but it advances the segment counter through record(). The scope must
// have a wave node.
std::vector<SimFrame> ScopeStream::currentShot(std::uint64_t now, const SimScopeSignals& signals,
                                               SimNoise& noise, std::uint32_t sequence) {
    std::vector<SimNode*> ignored;
    const std::uint64_t step = std::uint64_t{1}
                               << static_cast<unsigned>(std::clamp(value("time", 0.0), 0.0, maxTimeExponent));
    const std::uint64_t length = recordLength(now, nullptr);
    return record(now > length * step ? now - length * step : now, now, false, withAux(signals), noise,
                  sequence, ignored);
}

// Samples one window around triggerTick and encodes it. No sample is later than lastAllowed unless
// the device clock is still too young for a whole window, which then starts at tick 0.
std::vector<SimFrame> ScopeStream::record(std::uint64_t triggerTick, std::uint64_t lastAllowed,
                                          bool triggered, const SimScopeSignals& signals, SimNoise& noise,
                                          std::uint32_t sequence, std::vector<SimNode*>& changed) {
    const std::vector<unsigned> sources = channelSources();
    std::vector<unsigned> inputs;
    for (unsigned source : sources) {
        inputs.push_back(scopeInput(source));
    }
    SimScopeShot shot;
    shot.path = wave_->path;
    shot.sequence = sequence;
    shot.rateExponent = static_cast<std::uint8_t>(std::clamp(value("time", 0.0), 0.0, maxTimeExponent));
    const std::uint64_t step = std::uint64_t{1} << shot.rateExponent;
    const std::uint32_t length = recordLength(lastAllowed, nullptr);
    shot.length = length;
    if (value("segments/enable", 0.0) != 0.0) {
        const auto segments =
            static_cast<std::uint32_t>(std::clamp(value("segments/count", 1.0), 1.0, 65535.0));
        // A count of 4 numbers the shots 0, 1, 2, 3, 0. Switching segments off restarts at 0.
        shot.segment = static_cast<std::uint16_t>(segment_ % segments);
        segment_ = (segment_ + 1) % segments;
    } else {
        segment_ = 0;
    }
    shot.channels = static_cast<int>(inputs.size());
    const unsigned enables = kx2_ ? 1u : static_cast<unsigned>(std::clamp(value("channel", 1.0), 1.0, 3.0));
    const unsigned input0 = inputs.front();
    const unsigned triggerBits = triggered ? 1u : 0u;
    const auto triggerInput = static_cast<unsigned>(value("trigchannel", 0.0)) & 15u;
    // The header names the sources as the settings do.
    const unsigned source1 =
        sources.size() > 1 ? sources[1]
                           : (kx2_ ? 0u : static_cast<unsigned>(value("channels/1/inputselect", 1.0)) & 15u);
    // Channel 1 alone on source 0, triggered from source 0, with channel 2 set to source 1, gives
    // 1 + 4 + 0x100 = 0x105.
    shot.control = static_cast<std::uint16_t>(enables | (triggerBits << 2) | (sources.front() << 4) |
                                              (source1 << 8) | (triggerInput << 12));
    // The gain fields carry the full-scale range: a sample times gain / 32767 is the value in the
    // input's unit.
    shot.gain0 = static_cast<float>(inputRange(input0));
    shot.gain1 = static_cast<float>(inputRange(inputs.size() > 1 ? inputs[1] : input0));
    shot.clock = clockBase_;

    // A record shorter than a frame becomes one frame of its own length; longer ones are filled up
    // to whole frames, as the encoder requires.
    const std::uint32_t frame = std::min(length, frameSamples);
    const std::uint32_t frames = (length + frame - 1) / frame;
    const std::uint64_t perChannel = std::uint64_t{frames} * frame;
    const auto pre =
        static_cast<std::uint64_t>(std::clamp(value("trigpredelay", 0.0), 0.0, double(perChannel - 1)));
    std::uint64_t first = triggerTick >= pre * step ? triggerTick - pre * step : 0;
    // A window reaching past lastAllowed is moved back as a whole, which keeps its length. The
    // trigger time is then clamped into it, so the offset computed from it below cannot be
    // negative.
    if (first + (perChannel - 1) * step > lastAllowed) {
        first = lastAllowed >= (perChannel - 1) * step ? lastAllowed - (perChannel - 1) * step : 0;
    }
    shot.triggerTimestamp = std::clamp(triggerTick, first, first + (perChannel - 1) * step);
    shot.lastTimestamp = first + (perChannel - 1) * step;
    // A single-frame shot hands over all its samples; the trigger time stamp alone places its trigger.
    shot.preTrigger =
        frames == 1 ? length : static_cast<std::uint32_t>((shot.triggerTimestamp - first) / step);

    // Noise density times the square root of the bandwidth, half the sample rate. A step four
    // times as long halves the noise.
    const double sigma =
        signals.resonator->noiseDensity * std::sqrt(clockBase_ / static_cast<double>(step) / 2.0);
    shot.samples.resize(perChannel * inputs.size());
    for (std::uint64_t k = 0; k < perChannel; ++k) {
        // Time comes from the absolute tick, so the signals keep their phase from one shot to the
        // next.
        const double t = static_cast<double>(first + k * step) / clockBase_;
        for (std::size_t c = 0; c < inputs.size(); ++c) {
            const unsigned input = inputs[c];
            const double noiseScale = input == currentInput ? 1.0 / signals.resonator->resistance : 1.0;
            const double volts = signals.clean(input, t) + sigma * noiseScale * noise.normal();
            const double range = c == 0 ? shot.gain0 : shot.gain1;
            shot.samples[k * inputs.size() + c] =
                static_cast<std::int16_t>(std::clamp(std::round(volts / range * 32767.0), -32768.0, 32767.0));
        }
    }
    if (!kx2_) {
        for (std::size_t c = 0; c < inputs.size(); ++c) {
            // With channel 2 alone, its input is the first in the list but its node is channels/1.
            const std::size_t channel = inputs.size() == 1 && enables == 2 ? 1 : c;
            SimNode* scale = node("channels/" + std::to_string(channel) + "/fullscale");
            if (setSetting(scale, inputRange(inputs[c]), shot.lastTimestamp)) {
                changed.push_back(scale);
            }
        }
    }
    return encodeScopeShot(shot, frame, framesPerPacket);
}

}  // namespace kelvor
