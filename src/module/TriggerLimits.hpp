#pragma once

#include <cstdint>

namespace kelvor {

// Grid cells of one trigger grid (rows x cols): every buffered signal keeps a chunk of this many samples
// (64 MiB of demodulator samples at the cap), so larger requests are cut back to it.
inline constexpr uint64_t kMaxTriggerGridCells = uint64_t{1} << 20;

// Payload room of the trigger module's one poll buffer.
inline constexpr uint64_t kTriggerPollPayload = uint64_t{4} << 20;

}  // namespace kelvor
