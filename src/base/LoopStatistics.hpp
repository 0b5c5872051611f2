#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace kelvor::impl {

// Pass times of a worker loop, reported to the log every interval while enabled.
struct LoopStatistics {
    explicit LoopStatistics(std::string loopName) : name(std::move(loopName)) {}

    // One pass begins at nowUs, microseconds since local midnight.
    void tick(uint64_t nowUs);
    // The report of the current interval; nothing when no pass was counted.
    void logLoopStatistics() const;

    std::string name;
    std::string text;
    std::atomic<bool> enabled{false};
    uint32_t intervalUs = 20000000;
    uint64_t lastTickUs = 0;
    uint64_t totalLoops = 0;
    uint32_t loops = 0;
    uint32_t maxUs = 0;
    uint32_t sumUs = 0;
    uint32_t minUs = 0xFFFFFFFE;
    uint64_t maxAtUs = 0;
};

// Microseconds since local midnight.
uint64_t localTimeOfDayUs();

}  // namespace kelvor::impl
