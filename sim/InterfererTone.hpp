#pragma once

#include "sim/SignalModel.hpp"
#include "sim/SimNodeTree.hpp"

#include <optional>
#include <string>

namespace kelvor {

// A small tone that reaches the signal input beside the drives, as pick-up from a neighbouring source
// would: `amplitude` V peak at `offset` Hz from oscillator 1's frequency, added at the input itself (the
// device under test does not shape it). Two scripting nodes of the simulator hold it,
// sim/interferer/amplitude (0, the default, switches it off) and sim/interferer/offset, set over the
// control channel ("node"), by a client, or from the command line (--interferer).
class InterfererTone {
public:
    static constexpr const char* amplitudeNode = "sim/interferer/amplitude";
    static constexpr const char* offsetNode = "sim/interferer/offset";

    // root: "/" + serial + "/".
    InterfererTone(SimNodeTree& tree, const std::string& root);

    // The tone as a demodulator at `demodFrequency` with reference phase `phase` (rad) hears it before its
    // filter (RMS phasor), with oscillator 1 at `driveFrequency`; none while the amplitude is 0.
    std::optional<SimBeat> beat(double driveFrequency, double demodFrequency, double phase) const;

    // Sets the tone of every instrument in the tree (the command line's --interferer).
    static void setEverywhere(SimNodeTree& tree, double amplitude, double offset);

private:
    const SimNode* amplitude_;
    const SimNode* offset_;
};

}  // namespace kelvor
