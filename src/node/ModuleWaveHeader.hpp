#pragma once

#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <type_traits>
#include <vector>

namespace kelvor {

using DoubleSignalMap = std::map<std::string, std::vector<double>>;
using UintSignalMap = std::map<std::string, std::vector<uint64_t>>;

namespace detail {
void logSignalNotFound(const std::string& name);
// Signals of the given names, samplecount points each: NaN for doubles, 0 for integers.
DoubleSignalMap makeDoubleSignals(const std::vector<std::string>& names, uint64_t samplecount);
UintSignalMap makeUintSignals(const std::vector<std::string>& names, uint64_t samplecount);
}  // namespace detail

// Header shared by the module result waves: named signals of samplecount points each.
struct ModuleWaveHeader {
    // Handed out for names a wave lacks, so callers can always index up to samplecount.
    mutable std::vector<double> missingSignal;
    mutable std::vector<uint64_t> missingUintSignal;
    uint64_t timestamp = 0;
    uint64_t samplecount = 0;
    uint8_t flags = 0;
    uint8_t sampleformat = 0;

protected:
    // The named signal of a map of this wave, or the NaN (zero) filled stand-in after logging.
    template <typename Map,
              typename Vector = std::remove_cvref_t<decltype(std::declval<Map&>().begin()->second)>>
    std::conditional_t<std::is_const_v<Map>, const Vector&, Vector&> lookupSignal(
        Map& signals, const std::string& name) const {
        auto found = signals.find(name);
        if (found != signals.end()) {
            return found->second;
        }
        detail::logSignalNotFound(name);
        if constexpr (std::is_same_v<Vector, std::vector<double>>) {
            missingSignal.resize(samplecount, std::numeric_limits<double>::quiet_NaN());
            return missingSignal;
        } else {
            missingUintSignal.resize(samplecount, 0);
            return missingUintSignal;
        }
    }
};

}  // namespace kelvor
