#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace kelvor::session_limits {

// One turn of the update thread takes what the data server has sent meanwhile (for at most the recording
// time, without waiting for more), then the thread sleeps until data come or its next duty. While data
// arrive a turn starts every interval, as often as a data server sends a stream's blocks, so that a sample
// waits at most that long for the page (or for a recording's file).
constexpr double kPollRecordingSeconds = 0.001;
constexpr std::chrono::milliseconds kTurnInterval{10};
// A page that records nothing takes its data once a frame (the target frame rate's): its update thread takes
// them this many times a frame, never more often than at the turn interval. A sample then reaches the page's
// next answer at most half a frame later, and a page at the default 10 frames a second costs 20 turns a
// second instead of 100, most of which would only split the same samples into smaller blocks (each turn
// costs a wake, a socket read and a pass over the session's nodes).
constexpr int kTurnsPerFrame = 2;
// After a turn that brought nothing the sleep doubles from the first to the longest interval, so that an
// idle session costs next to nothing; any data or browser command brings back the full pace.
constexpr std::chrono::milliseconds kFirstIdleInterval{50};
constexpr std::chrono::milliseconds kLongestIdleInterval{4000};
// Waits between attempts to reach a lost data server: the first, then doubling up to the last.
constexpr std::chrono::milliseconds kFirstReconnectDelay{500};
constexpr std::chrono::milliseconds kLongestReconnectDelay{5000};
// The update thread asks its data server for an answer at most once per interval (the session's turns
// may be further apart); once an answer is later than the connection's limit the page shows the server
// as not answering, until one comes.
constexpr std::chrono::milliseconds kAnswerCheckInterval{1000};
// While the answer is late the thread looks for it this often, however idle the session: a data server
// that was held (stopped and continued) is followed again as soon as it answers.
constexpr std::chrono::milliseconds kLateAnswerRecheck{200};
// A session that stops while it records waits this long for its last files to be written (the server
// waits 15 s for all its sessions to end).
constexpr std::chrono::milliseconds kRecordingFinishLimit{8000};
// Texts waiting for the user's next poll answer.
constexpr std::size_t kMaxUserMessages = 8;
constexpr std::size_t kMaxUserMessageLength = 1024;
// A text the page sends for the server's log ("/local/logentrytransfer"), in bytes.
constexpr std::size_t kMaxBrowserLogEntryLength = 4096;
// The request buffer length the page may choose ("/local/buffersize", seconds): the session keeps that
// much polled data in memory.
constexpr int64_t kMinBufferSeconds = 1;
constexpr int64_t kMaxBufferSeconds = 300;
// The target frame rate the page may choose ("/local/targetframerate", frames a second): how often the page
// polls for new data. Below the least a session's news waits seconds; above the most the page polls faster
// than a screen draws.
constexpr double kMinTargetFrameRate = 0.5;
constexpr double kMaxTargetFrameRate = 60.0;
constexpr double kDefaultTargetFrameRate = 10.0;
// Heap arenas of the whole server. The C library gives a thread that finds the arenas busy one of its own,
// up to eight per core: with a few threads per session, memory freed by an ended session stays spread over
// dozens of arenas that no other session allocates from. Session threads allocate little once they run.
constexpr int kHeapArenas = 4;
// Heap blocks from this size up are mapped apart: the C library's own highest bound, kept fixed (see
// heap::mapBlocksFrom). The blocks a fast stream's intake grows and frees (several MiB) stay in the arenas,
// where they cost no fresh pages: a bound of 128 KiB held 64 streaming sessions at 254 MB instead of 277 MB
// but halved the intake from a blasting data server.
constexpr std::size_t kHeapMappedBlockBytes = std::size_t{32} << 20;
// How often the update thread reads the machine's memory load for the recording's memory guard.
constexpr std::chrono::milliseconds kMemoryLoadInterval{1000};

}  // namespace kelvor::session_limits
