#pragma once

#include <cstdint>
#include <limits>
#include <string>

#include "node/Data.hpp"

namespace kelvor::detail {

// Where the element types differ in the node operations.

// The device time stamp: the first field of every element type; strings have none.
template <typename T>
uint64_t elementTimestamp(const T& element) {
    return element.timestamp;
}
inline uint64_t elementTimestamp(const std::string&) {
    return 0;
}

// setLastTimestamp on the newest element.
template <typename T>
void stampElement(T& element, uint64_t ts) {
    element.timestamp = ts;
}
inline void stampElement(qoScopeWave& wave, uint64_t ts) {
    wave.timestamp = ts;
    wave.firstSampleTimestamp = ts;
    wave.triggertimestamp = ts;
}
inline void stampElement(std::string&, uint64_t) {}

template <typename T>
double lastDoubleOf(const T&) {
    return std::numeric_limits<double>::quiet_NaN();
}
inline double lastDoubleOf(const CoreDouble& sample) {
    return sample.value;
}
inline double lastDoubleOf(const CoreInteger& sample) {
    return static_cast<double>(sample.value);
}

// updateLastValue: a vector node's last value is its block assembler, so only the time stamp moves.
template <typename T>
void keepAsLastValue(T& lastValue, const T& newest) {
    lastValue = newest;
}
inline void keepAsLastValue(CoreVectorData& lastValue, const CoreVectorData& newest) {
    lastValue.timestamp = newest.timestamp;
}

template <typename T>
inline constexpr bool isModuleWave =
    std::is_same_v<T, CoreSweeperWave> || std::is_same_v<T, CoreSpectrumWave> ||
    std::is_same_v<T, CoreAdvisorWave>;

// Element types that take no event data and no samples from other nodes.
template <typename T>
inline constexpr bool takesNoEvents = isModuleWave<T> || std::is_same_v<T, qoWaveProperty>;

}  // namespace kelvor::detail
