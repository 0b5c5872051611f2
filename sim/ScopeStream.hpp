#pragma once

#include "sim/ScopeShotEncoder.hpp"
#include "sim/SignalModel.hpp"
#include "sim/SimNodeTree.hpp"
#include "sim/SimWire.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kelvor {

// What the scope's inputs see at a time (seconds), by input number: 0 the signal input (the voltage across
// the resonator's resistor), 1 the current through the resonator, 2 and 3 the signal outputs (the drives
// as sent). Any other input is silent, as is a KX2's second signal input, which has nothing connected.
struct SimScopeSignals {
    const SimResonator* resonator = nullptr;
    std::vector<SimDrive> drives;

    double clean(unsigned input, double t) const;
};

// The instrument's scope: records shots of its layout (KX2: one channel of 2048 samples whose source is
// "channel": signal input 1 or 2, signal output 1 or 2; JXR and RQ: the channels of the "channel" mask,
// each from its "inputselect", "length" samples, which the scope rounds up to whole frames above one
// frame), at 2^"time" clock periods, triggered where the trigger input crosses "triglevel" with the chosen
// slope when "trigenable" is set, armed only once the input was beyond the level by the hysteresis
// ("trighysteresis/mode" 0: "absolute" volts, 1: "relative" of the trigger input's range). A shot has
// "trigpredelay" samples before the trigger point; the next trigger comes at least the hold-off after it
// ("trigholdoffmode" 0: "trigholdoff" seconds, 1: "trigholdoffcount" periods of the trigger input).
// "trigforce" takes the next shot untriggered. With "segments/enable", shots carry the segment numbers
// 0 to "segments/count" - 1 in turn. In "single" mode one shot clears "single" and "enable".
class ScopeStream {
public:
    static constexpr double shotInterval = 0.1;            // seconds between shots
    static constexpr std::uint32_t frameSamples = 2048;    // per channel; longer shots take several frames
    static constexpr std::uint32_t framesPerPacket = 4;
    static constexpr std::uint64_t maxTriggerSearch = 1u << 18;  // samples searched back for a crossing
    static constexpr std::uint32_t kx2Length = 2048;

    ScopeStream(SimNodeTree& tree, const std::string& root, std::size_t index, double clockBase, bool kx2);

    // The packets of the shot due at `now`; none when none is due, the scope is off or nothing crossed the
    // level. Settings the scope changed itself are appended to `changed`.
    std::vector<SimFrame> shot(std::uint64_t now, const SimScopeSignals& signals, SimNoise& noise,
                               std::uint32_t sequence, std::vector<SimNode*>& changed);
    // The shot a subscription asks for at once, untriggered.
    std::vector<SimFrame> currentShot(std::uint64_t now, const SimScopeSignals& signals, SimNoise& noise,
                                      std::uint32_t sequence);

    SimNode* wave() const { return wave_; }
    std::size_t index() const { return index_; }
    bool enabled() const;

    // The tick of the last sample at or before `end` (ticks) at which the input crosses the level with the
    // slope (rising: from below to at or above) after it was beyond the level by the hysteresis (rising:
    // below level - hysteresis) since it last was at or past the level; searching back at most `span`
    // samples of `step` ticks.
    static std::optional<std::uint64_t> findCrossing(const SimScopeSignals& signals, unsigned input,
                                                     double level, double hysteresis, bool rising, bool falling,
                                                     std::uint64_t end, std::uint64_t step, std::uint64_t span,
                                                     double clockBase);

private:
    SimNode* node(const std::string& relative) const;
    double value(const std::string& relative, double fallback) const;
    // The input a channel source or trigger source names.
    unsigned scopeInput(unsigned source) const;
    double inputRange(unsigned input) const;
    std::vector<unsigned> channelInputs() const;
    // Samples per channel of a shot; a length the frames cannot hold is written back as the scope takes it.
    std::uint32_t recordLength(std::uint64_t now, std::vector<SimNode*>* changed);
    double hysteresis(unsigned input) const;
    // Ticks after a trigger before the next may come.
    std::uint64_t holdoff(const SimScopeSignals& signals, unsigned input, double level, std::uint64_t trigger,
                          std::uint64_t step) const;
    std::vector<SimFrame> record(std::uint64_t triggerTick, std::uint64_t lastAllowed, bool triggered,
                                 const SimScopeSignals& signals, SimNoise& noise, std::uint32_t sequence,
                                 std::vector<SimNode*>& changed);

    SimNodeTree& tree_;
    std::string base_;  // "/<serial>/scopes/<index>/"
    std::string root_;  // "/<serial>/"
    std::size_t index_;
    double clockBase_;
    bool kx2_;
    SimNode* wave_;
    std::uint64_t next_ = 0;
    std::uint64_t earliestTrigger_ = 0;  // the end of the last trigger's hold-off
    std::uint32_t segment_ = 0;          // of the next shot, while segments are on
};

}  // namespace kelvor
