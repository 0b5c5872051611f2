#pragma once

#include "sim/SimNodeTree.hpp"

#include <complex>
#include <cstdint>
#include <string>
#include <vector>

namespace kelvor {

// The auxiliary outputs of an instrument: each drives (signal + pre-offset) x scale + offset, held within
// its limits, into "auxouts/N/value". The signal is X, Y, R or theta (degrees) of the demodulator
// "demodselect" names (`demods`: the demodulators' settled values) for the output selects 0 to 3, and 0
// for a manual output (-1) or a signal not modelled. Returns the value nodes that changed. Runs on the
// simulator's I/O thread with the rest of the model.
std::vector<SimNode*> updateAuxOutputs(SimNodeTree& tree, const std::string& root,
                                       const std::vector<std::complex<double>>& demods, std::uint64_t now);

}  // namespace kelvor
