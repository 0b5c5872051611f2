#pragma once

#include "base/DoubleText.hpp"

#include <cstdint>
#include <string>

namespace kelvor {

// Decimal or exponent form, "nan" and "infinity" in any case; boost::bad_lexical_cast otherwise.
double parseDouble(const std::string& text);
// Optional sign and decimal digits; boost::bad_lexical_cast otherwise.
int64_t parseInt(const std::string& text);
// Toward zero; values beyond the 64-bit range saturate and NaN gives 0.
int64_t truncateToInt(double value);

}  // namespace kelvor
