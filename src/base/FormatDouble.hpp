#pragma once

#include <string>

namespace kelvor {

// A double as a 14-character column text: nine decimals in fixed notation from 1e-8 up to below 1e11
// (and for 0), an exponent form outside that range; "NaN" right-aligned for a missing value.
std::string formatDouble(double value);

}  // namespace kelvor
