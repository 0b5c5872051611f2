#pragma once

#include <chrono>
#include <cstddef>

namespace kelvor::session_limits {

// One turn of the update thread while data arrive: the data server is polled for this long.
constexpr double kPollRecordingSeconds = 0.02;
constexpr std::chrono::milliseconds kPollTimeout{20};
// After a turn that brought nothing the thread sleeps this long and then looks briefly, so that an idle
// session costs next to nothing; any data or browser command brings back the full pace.
constexpr std::chrono::milliseconds kIdleTurnInterval{200};
constexpr double kIdlePollRecordingSeconds = 0.001;
constexpr std::chrono::milliseconds kIdlePollTimeout{1};
// Waits between attempts to reach a lost data server: the first, then doubling up to the last.
constexpr std::chrono::milliseconds kFirstReconnectDelay{500};
constexpr std::chrono::milliseconds kLongestReconnectDelay{5000};
// Texts waiting for the user's next poll answer.
constexpr std::size_t kMaxUserMessages = 8;
constexpr std::size_t kMaxUserMessageLength = 1024;

}  // namespace kelvor::session_limits
