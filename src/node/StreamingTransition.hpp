#pragma once

#include <cstdint>
#include <string>

namespace kelvor {

// One switch of the streaming state, recorded by the browser session and consumed when its node tree
// is cut into the pieces that were recorded while streaming was on.
struct StreamingTransition {
    // The connection's data time stamp when the switch was seen.
    uint64_t timeStamp = 0;
    // True: streaming switched on; false: switched off.
    bool start = false;
    // Carries the current (on) state into a buffer period without a switch of its own.
    bool continuation = false;
    int32_t fileFormat = 0;
    std::string csvDelimiter;
    std::string locale;
    std::string streamingDrive;
    // When the session saw the switch, in steady-clock nanoseconds; 0 when unknown. The times of a
    // recording's two switches are its window, which its samples must fill.
    int64_t seenAt = 0;
};

}  // namespace kelvor
