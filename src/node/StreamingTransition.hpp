#pragma once

#include <cstdint>
#include <string>

namespace kelvor {

// One switch of the streaming state, recorded by the browser session and consumed when its node tree
// is cut into the pieces that were recorded while streaming was on.
struct StreamingTransition {
    uint64_t timestamp = 0;
    bool streaming = false;
    // Carries the current (on) state into a batch without a switch of its own.
    bool carriedOver = false;
    int32_t fileFormat = 0;
    std::string csvDelimiter;
    std::string locale;
    std::string streamingDrive;
};

}  // namespace kelvor
