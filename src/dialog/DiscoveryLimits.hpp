#pragma once

#include "base/BoundedMarkup.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace kelvor {

// The discovery protocol's constants and the caps on what an answer may make this server hold.
struct DiscoveryLimits {
    static constexpr const char* requestType = "qo-discovery-request";
    static constexpr const char* answerType = "qo-discovery-answer";
    static constexpr std::uint32_t protocolVersion = 3;
    static constexpr const char* multicastGroup = "239.253.1.1";
    static constexpr const char* loopbackDestination = "127.0.0.1";
    static constexpr std::uint16_t discoveryPort = 8017;
    static constexpr std::size_t maxAnswerBytes = 4096;
    // An answer and the data server's list of its devices are flat: an object of objects.
    static constexpr MarkupBounds answerBounds{maxAnswerBytes, 8};
    static constexpr MarkupBounds deviceListBounds{16u << 20, 8};

    // Answers are untrusted: per cycle at most this many server and device entries, each text cut.
    static constexpr std::size_t maxServersPerCycle = 1024;
    static constexpr std::size_t maxDevicesPerCycle = 8192;
    static constexpr std::size_t maxTextBytes = 256;

    static constexpr std::chrono::milliseconds cycleTimeout{2000};
    static constexpr std::chrono::milliseconds cyclePause{1500};
    static constexpr std::chrono::milliseconds turnSleep{100};
    // After this many failed cycles in a row the published list is cleared.
    static constexpr int maxFailedCycles = 3;
};

}  // namespace kelvor
