#pragma once

#include <cstdint>

#include "base/PathSignalPair.hpp"

namespace kelvor {

// Signal codes of a trigger's `source`: the fields of a demodulator, impedance or auxiliary input
// sample, and two codes that select no field.
namespace triggersource {
inline constexpr uint64_t kX = 0;
inline constexpr uint64_t kY = 1;
inline constexpr uint64_t kR = 2;
inline constexpr uint64_t kTheta = 3;
inline constexpr uint64_t kFrequency = 4;
inline constexpr uint64_t kPhase = 5;
inline constexpr uint64_t kAux0 = 6;
inline constexpr uint64_t kAux1 = 7;
inline constexpr uint64_t kHardwareLine = 254;
inline constexpr uint64_t kDigital = 255;
}  // namespace triggersource

// The signal code a trigger node names; raises "Illegal source path/signal for trigger: " + the pair.
uint64_t signalIndexFromNode(const PathSignalPair& pair);
// The trigger-word mask of a hardware trigger line of a demodulator; raises
// "Illegal source path/signal for HW trigger: " + the pair.
uint64_t hwTriggerIndexFromNode(const PathSignalPair& pair);

}  // namespace kelvor
