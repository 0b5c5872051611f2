/*
 * Builds the named signal maps of a module wave, every vector already samplecount points long, and
 * logs lookups that find no signal.
 */
#include "node/ModuleWaveHeader.hpp"

#include <limits>

#include "base/Logging.hpp"

namespace kelvor {

namespace detail {

void logSignalNotFound(const std::string& name) {
    QO_LOG(logging::error) << "Signal '" << name << "' not found.";
}

DoubleSignalMap makeDoubleSignals(const std::vector<std::string>& names, uint64_t samplecount) {
    DoubleSignalMap signals;
    for (const auto& name : names) {
        // A name listed twice is filled again, so the map still holds one entry for it.
        signals[name].assign(samplecount, std::numeric_limits<double>::quiet_NaN());
    }
    return signals;
}

UintSignalMap makeUintSignals(const std::vector<std::string>& names, uint64_t samplecount) {
    UintSignalMap signals;
    for (const auto& name : names) {
        signals[name].assign(samplecount, 0);
    }
    return signals;
}

}  // namespace detail

}  // namespace kelvor
