#pragma once

#include "sim/SimNodeTree.hpp"

#include <cstdint>
#include <string>

namespace kelvor {

// Ways to make a software trigger fire at known times, set over the control channel (or by a client):
//
// - The drive amplitude of every signal output is multiplied by a factor. sigouts/0/sim/modulation/low
//   is the factor of the low level (default 1: no modulation). With sigouts/0/sim/modulation/frequency
//   above 0 the amplitude is a square wave: full for the first half of each period, low for the second,
//   so that it rises on whole periods of the device clock. With the frequency 0 and
//   sigouts/0/sim/modulation/steptime above 0 it is one step: low before that device time (seconds),
//   full from then on.
// - The DIO input word: with dios/0/sim/period above 0 (seconds), the word is dios/0/output for the first
//   half of each period and dios/0/sim/word for the second.
class TriggerSources {
public:
    // root: "/" + serial + "/"; clockBase: device ticks per second. Adds the nodes the instrument has
    // units for.
    TriggerSources(SimNodeTree& tree, const std::string& root, double clockBase);

    // The factor of the drive amplitudes at this time stamp.
    double amplitudeFactor(std::uint64_t timestamp) const;
    // The DIO input word at this time stamp, given the word the outputs set.
    std::uint32_t dioWord(std::uint64_t timestamp, std::uint32_t outputWord) const;

private:
    // Whether the time stamp lies in the second half of a period of this length (seconds).
    bool secondHalf(std::uint64_t timestamp, double period) const;

    const SimNode* modulationLow_ = nullptr;
    const SimNode* modulationFrequency_ = nullptr;
    const SimNode* modulationStep_ = nullptr;
    const SimNode* dioPeriod_ = nullptr;
    const SimNode* dioWord_ = nullptr;
    double clockBase_;
};

}  // namespace kelvor
