#pragma once

#include <utility>

#include "control/PllAdvisorSettings.hpp"
#include "control/PllLoopModel.hpp"

namespace kelvor::control {

// The closed loop's -3 dB point as a magnitude ratio.
constexpr double kPllBandwidthLevel = 0.70794578438413791;  // 10^-0.15
constexpr double kPllStableMargin = 60.0;

// The lowest frequency in Hz (1e-4 to about 1 MHz) where |L / (1 + L)| of the open-loop chain L falls below
// the threshold, found by a linear scan refined down to 1e-4 Hz.
double findClosedLoopCrossing(const LoopChain& chain, double threshold);
// The same search on |H| of one block.
double findTransferFnCrossing(const DiscreteTransferFn& tf, double threshold);
// (phase margin in degrees, its frequency in Hz), taken where |L / (1 + L)| first falls below 1.
std::pair<double, double> computePhaseMargin(const LoopChain& chain);

// The closed-loop response on 250 points from 0.1 Hz to 200 kHz, the bandwidth, the phase margin and the
// stable flag of the settings' gains, stored in the settings.
void calculateResponse(PllAdvisorSettings& settings);

}  // namespace kelvor::control
