#pragma once

#include "sim/SignalModel.hpp"
#include "sim/SimNodeTree.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace kelvor {

// The modulation units of an instrument with option MOD. An enabled unit m sends a carrier at its carrier
// oscillator's frequency (times the harmonic of its first demodulator) and sidebands below and above it,
// and holds its three demodulators (carrier, lower, upper sideband) at those three frequencies.
// - AM (mode 0): sidebands at the carrier -/+ the modulation frequency (sideband 0's oscillator), each of
//   half the modulation amplitude ("sidebands/0/amplitude"); the index is modulation / carrier amplitude.
// - FM (mode 1): carrier J0(beta), sidebands of order n at -/+ n times the modulation frequency with
//   J_n(beta) (the lower ones with the sign (-1)^n), beta the index, or freqdev / fm in peak mode.
// - Modes 2 and 3: the sidebands as set ("sidebands/k/amplitude", each at its own oscillator's distance
//   from the carrier); mode 3 sends the lower one only.
// Reads its nodes at every call; runs on the simulator's I/O thread with the rest of the model.
class ModulationUnits {
public:
    static constexpr int fmSidebandOrders = 3;

    ModulationUnits(SimNodeTree& tree, const std::string& root, std::size_t demodsPerUnit);

    void addDrives(const std::vector<SimNode*>& oscillators, std::vector<SimDrive>& drives) const;
    // The frequency an enabled unit holds a demodulator at; none for a demodulator no unit holds.
    std::optional<double> heldFrequency(std::size_t demod, const std::vector<SimNode*>& oscillators) const;

private:
    struct Channels {
        double carrier = 0.0;
        double lower = 0.0;
        double upper = 0.0;
    };
    double read(const std::string& relative, double fallback) const;
    std::string unitPath(std::size_t unit) const;
    Channels frequencies(std::size_t unit, const std::vector<SimNode*>& oscillators) const;

    SimNodeTree& tree_;
    std::string root_;
    std::size_t units_ = 0;
    std::size_t demodsPerUnit_;
};

}  // namespace kelvor
