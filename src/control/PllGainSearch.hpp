#pragma once

#include <cstdint>

#include "control/PllAdvisorSettings.hpp"

namespace kelvor::control {

// The demodulator bandwidth in Hz that suits a target loop bandwidth at a filter order (order 1's table for an
// order outside 1 to 8).
double demodBandwidthForTarget(int64_t order, double targetBandwidth);

// From the settings' target bandwidth and order: the demodulator bandwidth, the rate and the gains Kp and Ki
// (Kd 0) that cross over near the target with the order's phase margin. An illegal order becomes 1 with a
// warning. Gains that the search cannot place keep their values.
void searchGains(PllAdvisorSettings& settings);

}  // namespace kelvor::control
