#pragma once

#include <chrono>
#include <cstdint>

namespace kelvor {

// Bounds of the sweep module that keep values from outside from becoming endless waits or memory.

// Grid points of one sweep.
inline constexpr uint64_t kMinSweepPoints = 2;
inline constexpr uint64_t kMaxSweepPoints = 100000;
// Settling and averaging of one point: a log grid that starts near 0 asks for 1/g seconds.
inline constexpr double kMaxPointSeconds = 3600.0;
// The history of finished sweeps; the oldest entries go first when it holds more.
inline constexpr uint64_t kMaxHistoryBytes = uint64_t{256} << 20;

// How many history entries of `bytesPerEntry` the history keeps: at most `historyLength`, at most
// kMaxHistoryBytes, and always the newest.
constexpr uint64_t historyEntriesWithinBudget(uint64_t bytesPerEntry, uint64_t historyLength) {
    const uint64_t byBytes = bytesPerEntry == 0 ? historyLength : kMaxHistoryBytes / bytesPerEntry;
    return byBytes < historyLength ? (byBytes == 0 ? 1 : byBytes) : historyLength;
}
// Fast mode waits this long, and for at least this many samples of the slowest demodulator, for the new
// frequency to show in the data before it takes the time of the write (a clamped or refused value never
// shows).
inline constexpr std::chrono::milliseconds kSetPointTimeout{500};
inline constexpr double kSetPointTimeoutSamples = 4.0;

}  // namespace kelvor
