/*
 * Rounds the base-two logarithm of 14062500 / rate: 3.5 MHz gives 2.006, so 2; rates above
 * 14062500 Hz give 0.
 */
#include "control/PllAdvisorSettings.hpp"

#include <algorithm>
#include <cmath>

namespace kelvor::control {

uint64_t rateExponentFor(double rate) {
    const double exponent = std::floor(std::log(1.8e9 / rate / 128.0) / std::log(2.0) + 0.5);
    // A zero rate gives infinity and a negative one NaN; casting either to an integer is
    // undefined.
    if (!(exponent >= 0.0) || !std::isfinite(exponent)) {
        return 0;
    }
    return std::min(static_cast<uint64_t>(exponent), kMaxPllRateExponent);
}

}  // namespace kelvor::control
