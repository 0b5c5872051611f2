/*
 * Seeds one 64-bit Mersenne Twister on the first call, from the microseconds gone by in the
 * current UTC day, and takes later draws from the same sequence.
 */
#include "client/EchoValue.hpp"

#include <chrono>
#include <mutex>
#include <optional>
#include <random>

namespace kelvor {

uint32_t drawEchoValue() {
    static std::mutex mutex;
    static std::optional<std::mt19937_64> generator;
    // Held over the seeding too, since both it and a draw change the generator's state.
    const std::lock_guard lock(mutex);
    if (!generator) {
        constexpr int64_t microsecondsPerDay = 86'400'000'000;
        const int64_t sinceEpoch = std::chrono::duration_cast<std::chrono::microseconds>(
                                       std::chrono::system_clock::now().time_since_epoch())
                                       .count();
        generator.emplace(uint64_t(sinceEpoch % microsecondsPerDay));
    }
    return std::uniform_int_distribution<uint32_t>()(*generator);
}

}  // namespace kelvor
