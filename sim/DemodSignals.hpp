#pragma once

#include <complex>
#include <cstddef>
#include <vector>

namespace kelvor {

// The signals of a demodulator that the auxiliary outputs and the arithmetic units take, in the order the
// auxiliary output's signal select numbers them.
enum class DemodSignal { x = 0, y = 1, r = 2, theta = 3 };

// One signal of a demodulator's settled value (X + iY); theta in degrees. An unknown signal or a
// demodulator beyond `values` gives 0.
double demodSignal(const std::vector<std::complex<double>>& values, long long demod, long long signal);

}  // namespace kelvor
