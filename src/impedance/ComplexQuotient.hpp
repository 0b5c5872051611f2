#pragma once

#include <complex>

namespace kelvor {

// Quotient by Smith's scaled method; a divisor that is zero or has a NaN part gives NaN in both parts, so a
// calibration point that cannot be formed is marked rather than turned into an infinity.
std::complex<double> complexQuotient(std::complex<double> dividend, std::complex<double> divisor);

}  // namespace kelvor
