#pragma once

#include "model/DynamicUnit.hpp"

#include <string>

namespace kelvor {

// How a gain's unit carries time: none (P), per second (I) or times seconds (D).
enum class GainTime { none, perSecond, timesSecond };

// The HTML unit of a gain that turns an input in `in` into an output in `out`, with neither cancelled: a
// user reads which signals a gain joins, so volts per volt stay "V/V" where DynamicUnit would leave no unit.
// Either side that is itself a quotient stands in brackets; an invalid side gives "#Invalid!".
std::string gainUnitHtml(const DynamicUnit& out, const DynamicUnit& in, GainTime time);

}  // namespace kelvor
