#pragma once

#include <cstdint>

namespace kelvor {

// Grid cells of one trigger grid (rows x cols): every buffered signal keeps a chunk of this many samples
// (64 MiB of demodulator samples at the cap), so larger requests are cut back to it.
inline constexpr uint64_t kMaxTriggerGridCells = uint64_t{1} << 20;

// The longest buffer period. Every subscribed signal keeps two periods in memory: a demodulator stream of
// 14 kSa/s (64-byte samples) then takes at most about 100 MiB per signal, where a period of a day
// would grow until memory runs out.
inline constexpr double kMaxTriggerBufferSeconds = 60.0;

// Payload room of the trigger module's one poll buffer.
inline constexpr uint64_t kTriggerPollPayload = uint64_t{4} << 20;

}  // namespace kelvor
