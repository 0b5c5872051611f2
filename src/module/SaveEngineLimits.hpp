#pragma once

#include <chrono>
#include <cstdint>

namespace kelvor {

// Hand-overs a recording may keep waiting before later ones give up their samples (their transitions are
// kept, so segments still end where streaming stopped). A slow disk must not fill the memory.
inline constexpr uint64_t kMaxQueuedRecordingChunks = 8;
// An idle turn's sleep; new data wake the thread earlier.
inline constexpr std::chrono::milliseconds kRecordingIdleTurn{100};
// How much shorter than its window (the time between its switches, as the session saw them) a recorded
// stream may be without being reported: the session sees each switch at one of its turns, which on a busy
// machine come late, and the stream's newest samples are a few turns old.
inline constexpr std::chrono::milliseconds kRecordingWindowSlack{500};
// After this many idle turns (about 20 s) the chunks kept for reuse are given back.
inline constexpr uint64_t kRecordingIdleTurnsBeforeClear = 200;

}  // namespace kelvor
