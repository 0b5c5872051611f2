#pragma once

#include "sim/SimNodeTree.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace kelvor {

// The auxiliary outputs of an instrument: each drives (signal + pre-offset) x scale + offset, held within
// its limits, into "auxouts/N/value". The signal part is 0 (a manual output, and until the demodulator
// signals are routed to the outputs), so the value follows the pre-offset, scale, offset and limits.
// Returns the value nodes that changed. Runs on the simulator's I/O thread with the rest of the model.
std::vector<SimNode*> updateAuxOutputs(SimNodeTree& tree, const std::string& root, std::uint64_t now);

}  // namespace kelvor
