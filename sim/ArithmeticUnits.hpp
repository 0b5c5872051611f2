#pragma once

#include "sim/SimNodeTree.hpp"

#include <complex>
#include <cstdint>
#include <string>
#include <vector>

namespace kelvor {

// The arithmetic units of an instrument: each combines its two operands by its mode (0 sum, 1 quotient,
// 2 product) and scales the result into "aucarts/N/value" or "aupolars/N/value". Operand k is the signal
// "ops/k/value" of the demodulator "ops/k/demodselect" times "ops/k/scale": X (0) or Y (1) for a cartesian
// unit, R (0) or theta in degrees (1) for a polar one. The operands take no auxiliary input coefficient
// ("ops/k/coeff" stays 0). A quotient by 0 and an unknown mode give 0. `demods` holds the
// demodulators' settled values. Returns the value nodes that changed; runs on the simulator's I/O thread.
std::vector<SimNode*> updateArithmeticUnits(SimNodeTree& tree, const std::string& root,
                                            const std::vector<std::complex<double>>& demods, std::uint64_t now);

}  // namespace kelvor
