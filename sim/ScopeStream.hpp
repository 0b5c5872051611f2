#pragma once

#include "sim/ScopeShotEncoder.hpp"
#include "sim/SignalModel.hpp"
#include "sim/SimNodeTree.hpp"
#include "sim/SimWire.hpp"
#include "sim/TriggerInputs.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kelvor {

// The scope's inputs by what they measure. A family's select values name them (ScopeStream::scopeInput):
// a KX2 takes 0 and 1 for its signal inputs and 2 and 3 for its signal outputs; a JXR or an RQ 0 for the
// signal input, 1 for the second signal input or the current input, 2 and 3 for trigger inputs 1 and 2,
// 4 to 7 for the aux outputs and 8 and 9 for the aux inputs.
namespace scopeinput {
inline constexpr unsigned signalInput = 0;     // the voltage across the resonator's resistor
inline constexpr unsigned currentInput = 1;    // the current through the resonator
inline constexpr unsigned firstOutput = 2;     // signal outputs 1 and 2: the drives as sent
inline constexpr unsigned firstTrigger = 4;    // trigger inputs 1 and 2: 1 V while high
inline constexpr unsigned firstAuxOutput = 6;  // aux outputs 1 to 4: their "value"
inline constexpr unsigned firstAuxInput = 10;  // aux inputs 1 and 2: aux outputs 1 and 2 looped back
inline constexpr unsigned openInput = 16;      // a second signal input with nothing connected
inline constexpr unsigned silent = 17;         // a select value the family does not use
}  // namespace scopeinput

// What the scope's inputs see at a time (seconds), by input (scopeinput).
struct SimScopeSignals {
    const SimResonator* resonator = nullptr;
    std::vector<SimDrive> drives;
    const TriggerInputs* triggerInputs = nullptr;
    double clockBase = 0.0;  // ticks per second, for the trigger inputs
    std::array<double, 4> auxOutputs{};
    std::array<double, 2> auxInputs{};

    double clean(unsigned input, double t) const;
};

class ScopeStream {
public:
    static constexpr double shotInterval = 0.1;          // seconds between shots
    static constexpr std::uint32_t frameSamples = 2048;  // per channel; longer shots take several frames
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
                                                     double level, double hysteresis, bool rising,
                                                     bool falling, std::uint64_t end, std::uint64_t step,
                                                     std::uint64_t span, double clockBase);

private:
    SimNode* node(const std::string& relative) const;
    double value(const std::string& relative, double fallback) const;
    // The input (scopeinput) a channel source or trigger source names.
    unsigned scopeInput(unsigned source) const;
    double inputRange(unsigned input) const;
    // The select values of the enabled channels.
    std::vector<unsigned> channelSources() const;
    // The signals with the aux outputs and inputs as the settings have them now.
    SimScopeSignals withAux(const SimScopeSignals& signals) const;
    bool gateOpen(const SimScopeSignals& signals, std::uint64_t tick) const;
    // The last crossing at or before `end` that the gate lets through.
    std::optional<std::uint64_t> gatedCrossing(const SimScopeSignals& signals, unsigned input, double level,
                                               std::uint64_t end, std::uint64_t step,
                                               std::uint64_t span) const;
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
    bool hasCurrentInput_;  // an RQ's input 1 is its current input, a JXR's its second signal input
    SimNode* wave_;
    std::uint64_t next_ = 0;
    std::uint64_t earliestTrigger_ = 0;  // the end of the last trigger's hold-off
    std::uint32_t segment_ = 0;          // of the next shot, while segments are on
};

}  // namespace kelvor
