#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kelvor {

// Faults a test arms over the control channel, kept by the session they apply to (or by the server
// until the next session is accepted).
struct SimFaults {
    std::optional<std::uint16_t> replyType;   // the next reply goes out with this type
    std::optional<std::uint16_t> replyError;  // the next request is answered with this result code
    bool dropReply = false;                   // the next request gets no reply
    bool refuseVector = false;                // the next vector block is refused
    std::set<std::string> invertPaths;        // the next sample of these paths goes back in time
    std::size_t chunkBytes = 0;               // every write in pieces of at most this many bytes
    std::chrono::milliseconds chunkPause{0};
    std::vector<std::size_t> splitOffsets;  // the next write is cut at these offsets
    std::chrono::milliseconds splitPause{0};
    bool stalled = false;  // output is held back
};

// The request faults taken for the request being answered.
struct SimRequestFaults {
    std::optional<std::uint16_t> replyType;
    bool drop = false;
};

}  // namespace kelvor
