#pragma once

#include "sim/SimNodeTree.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kelvor {

// The instrument's trigger inputs as its demodulators see them. Every input that the instrument has
// (triggers/in/N/level) gets two scripting nodes of the simulator: triggers/in/N/sim/state, a level
// (0 or 1) set over the control channel or by a client, and triggers/in/N/sim/frequency, which, when
// above 0, replaces the level by a square wave of that frequency (Hz) whose rising edges fall on whole
// periods of the device clock. Each input lands in its bit of the samples' trigger word: input 1 in
// bit 2, input 2 in bit 3, input 3 in bit 0, input 4 in bit 1.
class TriggerInputs {
public:
    // root: "/" + serial + "/"; clockBase: device ticks per second.
    TriggerInputs(SimNodeTree& tree, const std::string& root, double clockBase);

    // The trigger word of a sample taken at this time stamp.
    std::uint32_t word(std::uint64_t timestamp) const;
    // Whether input `input` (0 for input 1) is high at this time stamp; an input the instrument lacks is low.
    bool high(std::size_t input, std::uint64_t timestamp) const;

private:
    struct Input {
        const SimNode* state = nullptr;
        const SimNode* frequency = nullptr;
        std::uint32_t bit = 0;
    };

    std::vector<Input> inputs_;
    double clockBase_;
};

}  // namespace kelvor
